// The host's rendering simulation as the engine behaves: ProjectSettings, Resource paths,
// RenderingServer's devices, the strict RenderingDevice and the shader resources.
#include <atomic>
#include <thread>

#include "host_test_support.h"
#include "qjhost/rendering.h"

namespace {

using qjhost::Value;
namespace rendering = qjhost::rendering;
using host_test::eventually;
using host_test::print_texts;

// Each test gets its own Engine, while the mode, kernels, faults and counters are reached through
// free functions in the rendering namespace. The helpers fetch the singleton anew on each call.
class RenderingHostTest : public ::testing::Test {
 protected:
  Value settings() { return engine.singleton("ProjectSettings"); }
  Value server() { return engine.singleton("RenderingServer"); }
  Value local_device() { return engine.call_ok(server(), "create_local_rendering_device"); }
  Value compute_spirv(const char *token) {
    const Value spirv = engine.instantiate("RDShaderSPIRV");
    // Stage 4 is the compute stage and the bytecode carries the kernel's name. The name is not
    // checked here: an unregistered one is accepted and refused later, when a shader is made from
    // it.
    engine.call_ok(spirv, "set_stage_bytecode",
                   {Value(4), Value::packed_bytes(rendering::kernel_bytecode(token))});
    return spirv;
  }
  qjhost::Engine engine;
};

TEST_F(RenderingHostTest, ProjectSettingsAnswerAsTheEngineDoes) {
  EXPECT_FALSE(engine.call_ok(settings(), "has_setting", {Value("a/b")}).as_bool());
  EXPECT_TRUE(engine.call_ok(settings(), "get_setting", {Value("a/b")}).is_nil());
  EXPECT_EQ(engine.call_ok(settings(), "get_setting", {Value("a/b"), Value(7)}).as_int(), 7);
  // Reading a missing setting is not an error, with or without a default.
  EXPECT_TRUE(engine.prints().empty());

  engine.call_ok(settings(), "set_setting", {Value("a/b"), Value(3)});
  // The stored 3 wins over the default of 7 passed in the call.
  EXPECT_EQ(engine.call_ok(settings(), "get_setting", {Value("a/b"), Value(7)}).as_int(), 3);
  engine.call_ok(settings(), "set_setting", {Value("a/b"), Value()});
  EXPECT_FALSE(engine.call_ok(settings(), "has_setting", {Value("a/b")}).as_bool()) << "null erases";

  // The setting was erased just above, which is why this is refused: an initial value can be given
  // only to a setting that exists.
  engine.call_ok(settings(), "set_initial_value", {Value("a/b"), Value(1)});
  EXPECT_EQ(print_texts(engine, "Request for nonexistent project setting: 'a/b'.").size(), 1u);
}

TEST_F(RenderingHostTest, AddPropertyInfoChecksItsDictionaryAndStoresTheEngineShape) {
  struct Case {
    std::vector<std::pair<const char *, Value>> info;
    const char *text;
  };
  // x/y must exist before the table runs, or the rows meant to fail on type and usage would stop
  // at the missing setting instead. x/z is never set, for the row that checks exactly that.
  engine.call_ok(settings(), "set_setting", {Value("x/y"), Value(1)});
  const std::vector<Case> cases{
      {{{"type", Value(2)}}, "Property info is missing \"name\" field."},
      {{{"name", Value("x/y")}}, "Property info is missing \"type\" field."},
      {{{"name", Value("x/z")}, {"type", Value(2)}}, "Condition \"!props.has(pinfo.name)\" is true."},
      {{{"name", Value("x/y")}, {"type", Value(99)}},
       "Index pinfo.type = 99 is out of bounds (Variant::VARIANT_MAX = 39)."},
      {{{"name", Value("x/y")}, {"type", Value(2)}, {"usage", Value(0)}},
       "\"usage\" is not supported in add_property_info()."},
  };
  for (const Case &c : cases) {
    // Each row expects exactly one matching print, so those of the row before have to go.
    engine.clear_prints();
    Value info = Value::dictionary();
    for (const auto &[key, value] : c.info) info.set(Value(key), value);
    engine.call_ok(settings(), "add_property_info", {info});
    EXPECT_EQ(print_texts(engine, c.text).size(), 1u) << c.text;
  }
  Value info = Value::dictionary();
  info.set(Value("name"), Value("x/y"));
  info.set(Value("type"), Value(2));
  info.set(Value("hint"), Value(2));
  info.set(Value("hint_string"), Value("A:1"));
  engine.call_ok(settings(), "add_property_info", {info});
  // Fields that were not passed are filled in: class_name comes out empty and usage as 6. Passing
  // usage is refused, as the last row above shows.
  EXPECT_EQ(rendering::property_info("x/y").to_string(),
            "{ \"name\": \"x/y\", \"class_name\": &\"\", \"type\": 2, \"hint\": 2, \"hint_string\": \"A:1\", "
            "\"usage\": 6 }");
}

TEST_F(RenderingHostTest, ResourcePathsStartEmpty) {
  const Value file = engine.instantiate("RDShaderFile");
  EXPECT_EQ(engine.call_ok(file, "get_path").as_string(), "");
  // Set as a property and read back through the method, so the two must share one value.
  engine.set(file, "resource_path", Value("res://x.glsl"));
  EXPECT_EQ(engine.call_ok(file, "get_path").as_string(), "res://x.glsl");
}

TEST_F(RenderingHostTest, HeadlessHasNoDevicesAndDeviceModeMakesLocalOnes) {
  // These two checks need the starting headless mode and so must come before set_mode(). The calls
  // themselves succeed; an object id of 0 is how the missing device shows.
  EXPECT_EQ(engine.call_ok(server(), "get_rendering_device").object_id(), 0u);
  EXPECT_EQ(local_device().object_id(), 0u);
  rendering::set_mode(rendering::Mode::Device);
  EXPECT_NE(engine.call_ok(server(), "get_rendering_device").object_id(), 0u);
  const Value a = local_device();
  const Value b = local_device();
  EXPECT_NE(a.object_id(), b.object_id());
  EXPECT_EQ(rendering::counters().live_devices(), 2u);
  // Devices are not reference counted. Dropping the Value would leave them alive, so a test has to
  // free them itself.
  engine.free(a);
  engine.free(b);
  // Makes creation fail even in Device mode. The caller then sees the same id of 0 as in headless
  // mode, and no device is added to the live count.
  rendering::faults().local_device_fails = true;
  EXPECT_EQ(local_device().object_id(), 0u);
  EXPECT_EQ(rendering::counters().live_devices(), 0u);
}

TEST_F(RenderingHostTest, GuardedCallsOffTheRenderThreadAreRefusedAndCounted) {
  rendering::set_mode(rendering::Mode::Device);
  const Value device = local_device();
  const Value buffer = engine.call_ok(device, "storage_buffer_create", {Value(4)});
  // The device was made on the test thread, which may use it, so any other thread is refused. Each
  // refused call prints once and adds one to guard_violations.
  std::thread other([&] {
    engine.call(device, "free_rid", {buffer});
    engine.call(device, "buffer_get_data", {buffer});
  });
  other.join();
  EXPECT_EQ(
      print_texts(engine, "This function (free_rid) can only be called from the render thread. ").size(), 1u);
  EXPECT_EQ(print_texts(engine, "This function (buffer_get_data) can only be called from the render thread. ")
                .size(),
            1u);
  EXPECT_EQ(rendering::counters().guard_violations, 2u);
  // The refused free_rid had no effect: the 4 bytes can still be read from the right thread.
  EXPECT_EQ(engine.call_ok(device, "buffer_get_data", {buffer}).as_bytes().size(), 4u)
      << "the buffer is still there";
  // Deleting a device is guarded too. It is reported under the name finalize and brings the count
  // from 2 to 3.
  std::thread destroyer([&] { engine.free(device); });
  destroyer.join();
  EXPECT_EQ(
      print_texts(engine, "This function (finalize) can only be called from the render thread. ").size(), 1u);
  EXPECT_EQ(rendering::counters().guard_violations, 3u);
}

TEST_F(RenderingHostTest, RidsAreUniqueAcrossDevicesFreedOnceAndTakeTheirDependents) {
  rendering::set_mode(rendering::Mode::Device);
  rendering::register_kernel("k", {});
  const Value a = local_device();
  const Value b = local_device();
  const Value in_a = engine.call_ok(a, "storage_buffer_create", {Value(4)});
  const Value in_b = engine.call_ok(b, "storage_buffer_create", {Value(4)});
  EXPECT_NE(in_a.to_string(), in_b.to_string());
  // Because RIDs are unique across devices, a RID used on the wrong device is reported as invalid
  // and cannot hit some other resource there.
  engine.call_ok(b, "free_rid", {in_a});
  EXPECT_EQ(print_texts(engine, "Attempted to free invalid ID: ").size(), 1u) << "another device's RID";
  engine.call_ok(a, "free_rid", {in_a});
  engine.call_ok(a, "free_rid", {in_a});
  // One invalid free comes from device b above and one from the second free on a. The first free
  // on a was valid.
  EXPECT_EQ(rendering::counters().invalid_frees, 2u);

  const Value shader = engine.call_ok(a, "shader_create_from_spirv", {compute_spirv("k")});
  const Value pipeline = engine.call_ok(a, "compute_pipeline_create", {shader});
  EXPECT_TRUE(engine.call_ok(a, "compute_pipeline_is_valid", {pipeline}).as_bool());
  // Freeing the shader takes the pipeline with it, so code holding the pipeline's RID must not use
  // or free it afterwards.
  engine.call_ok(a, "free_rid", {shader});
  EXPECT_FALSE(engine.call_ok(a, "compute_pipeline_is_valid", {pipeline}).as_bool())
      << "freed with its shader";
  engine.free(a);
  engine.free(b);
  // Device a has nothing left by the time it is freed, so the single report is for in_b, which was
  // never freed.
  EXPECT_EQ(print_texts(engine, "1 RID of type \"StorageBuffer\" was leaked.").size(), 1u) << "b's buffer";
}

TEST_F(RenderingHostTest, LeaksAreReportedPerTypeInTheEnginesOrder) {
  rendering::set_mode(rendering::Mode::Device);
  rendering::register_kernel("k", {});
  const Value device = local_device();
  const Value shader = engine.call_ok(device, "shader_create_from_spirv", {compute_spirv("k")});
  engine.call_ok(device, "compute_pipeline_create", {shader});
  engine.call_ok(device, "uniform_buffer_create", {Value(16)});
  engine.call_ok(device, "uniform_buffer_create", {Value(16)});
  // From here on, the list holds just what freeing the device prints.
  engine.clear_prints();
  engine.free(device);
  std::vector<std::string> texts;
  for (const qjhost::Print &p : engine.prints()) texts.push_back(p.text());
  // The order goes by type and not by creation: the shader was made first but is reported last.
  // Two buffers share one line, with the plural wording.
  EXPECT_EQ(texts, (std::vector<std::string>{"1 RID of type \"Compute\" was leaked.",
                                             "2 RIDs of type \"UniformBuffer\" were leaked.",
                                             "1 RID of type \"Shader\" was leaked."}));
}

TEST_F(RenderingHostTest, ShadersComeFromRegisteredKernelsOrAVertexStage) {
  rendering::set_mode(rendering::Mode::Device);
  rendering::register_kernel("k", {});
  const Value device = local_device();
  engine.call(device, "shader_create_from_spirv", {Value()});
  EXPECT_EQ(print_texts(engine, "Condition \"p_spirv.is_null()\" is true. Returning: RID()").size(), 1u);
  // The bytecode is not empty as passed in. With no kernel registered under that name it ends up
  // as empty, and the result is the null RID.
  EXPECT_EQ(engine.call_ok(device, "shader_create_from_spirv", {compute_spirv("unknown")}).to_string(),
            "RID(0)");
  EXPECT_EQ(print_texts(engine, "Condition \"bytecode.is_empty()\" is true. Returning: RID()").size(), 1u);

  // The kernel is registered and its bytecode is good, so the compile error set on the stage is
  // the one reason for the refusal.
  const Value errored = compute_spirv("k");
  engine.call_ok(errored, "set_stage_compile_error", {Value(4), Value("boom")});
  engine.call_ok(device, "shader_create_from_spirv", {errored});
  EXPECT_EQ(print_texts(engine, "Can't create a shader from an errored bytecode.").size(), 1u);

  // Stage 0 is the vertex stage. Such a shader is created without complaint and is turned down
  // only when a compute pipeline is made from it.
  const Value vertex = engine.instantiate("RDShaderSPIRV");
  engine.call_ok(vertex, "set_stage_bytecode", {Value(0), Value::packed_bytes(rendering::vertex_bytecode())});
  const Value shader = engine.call_ok(device, "shader_create_from_spirv", {vertex});
  EXPECT_NE(shader.to_string(), "RID(0)");
  EXPECT_EQ(engine.call_ok(device, "compute_pipeline_create", {shader}).to_string(), "RID(0)");
  EXPECT_EQ(print_texts(engine, "Non-compute shaders can't be used in compute pipelines").size(), 1u);
  engine.call_ok(device, "free_rid", {shader});
  engine.free(device);
}

TEST_F(RenderingHostTest, ShaderFilesHoldSpirvByVersion) {
  const Value file = engine.instantiate("RDShaderFile");
  // The missing version comes back as a null object and not as nil, so the second half of the
  // condition runs as well. Both calls print, hence the two matches below.
  EXPECT_TRUE(engine.call_ok(file, "get_spirv").is_nil() ||
              engine.call_ok(file, "get_spirv").object_id() == 0u);
  EXPECT_EQ(
      print_texts(engine, "Condition \"!versions.has(p_version)\" is true. Returning: Ref<RDShaderSPIRV>()")
          .size(),
      2u);
  engine.call_ok(file, "set_bytecode", {Value()});
  EXPECT_EQ(print_texts(engine, "Condition \"p_bytecode.is_null()\" is true.").size(), 1u);
  const Value spirv = compute_spirv("k");
  engine.call_ok(file, "set_bytecode", {spirv});
  // The file hands back the very object it was given, not a copy, as the equal ids show.
  EXPECT_EQ(engine.call_ok(file, "get_spirv").object_id(), spirv.object_id());
  EXPECT_EQ(engine.call_ok(file, "get_version_list").to_string(), "[&\"\"]");
  // 5 is the number of stages, so the valid indexes run from 0 to 4 and this is the first one past
  // the end.
  engine.call(spirv, "get_stage_bytecode", {Value(5)});
  EXPECT_EQ(print_texts(engine, "Index p_stage = 5 is out of bounds (RD::SHADER_STAGE_MAX = 5).").size(), 1u);
}

TEST_F(RenderingHostTest, ATexturesDataOffTheMainThreadWaitsForTheNextFlush) {
  const Value texture = engine.instantiate("ImageTexture3D");
  engine.call_ok(texture, "get_data");
  EXPECT_EQ(print_texts(engine, "Condition \"!texture.is_valid()\" is true.").size(), 1u);
  engine.call_ok(texture, "create", {Value(5), Value(1), Value(1), Value(1), Value(false), Value::array()});
  // Atomic because the test thread polls it while the reader is still running.
  std::atomic<bool> read{false};
  std::thread reader([&] {
    engine.call_ok(texture, "get_data");
    read.store(true);
  });
  // The reader's get_data() waits until this thread flushes, so joining it directly would hang.
  // Each poll runs force_sync first and then looks at the flag. The nil check is true for a call
  // without a result and serves to put the sync in front of the &&.
  EXPECT_TRUE(eventually([&] { return engine.call_ok(server(), "force_sync").is_nil() && read.load(); }));
  reader.join();
}

}  // namespace
