// The host's compute path as the engine behaves: RDUniform's id quirk, Image.create_from_data's
// checks (it never returns null), uniform sets checked against the shader's layout, the compute
// list's states, and texture readback's usage check.
#include "host_test_support.h"
#include "qjhost/rendering.h"

namespace {

using qjhost::Value;
namespace rendering = qjhost::rendering;
using host_test::print_texts;

// Gives each test its own engine, a local rendering device and a shader built from a kernel with a
// single binding: set 0, binding 0, uniform type 8, 16 bytes. The helpers build uniforms and sets
// to match or contradict that layout.
class ComputeHostTest : public ::testing::Test {
 protected:
  ComputeHostTest() {
    // The mode has to be chosen before the device is created below.
    rendering::set_mode(rendering::Mode::Device);
    rendering::ComputeKernel kernel;
    kernel.sets = {{0, {{0, 8, 16, true}}}};
    // Registration comes before kernel_bytecode("k"), which looks the kernel up by the same name.
    // The bytecode then carries the layout into the shader through the RDShaderSPIRV object.
    rendering::register_kernel("k", kernel);
    device = engine.call_ok(engine.singleton("RenderingServer"), "create_local_rendering_device");
    const Value spirv = engine.instantiate("RDShaderSPIRV");
    engine.set(spirv, "bytecode_compute", Value::packed_bytes(rendering::kernel_bytecode("k")));
    shader = engine.call_ok(device, "shader_create_from_spirv", {spirv});
  }
  // The body runs before any member is destroyed, so the engine is still there to free the device.
  ~ComputeHostTest() override { engine.free(device); }
  // Ids are added one at a time in the given order, which matters because a null id is treated
  // differently in the first place.
  Value uniform(std::int64_t type, std::int64_t binding, std::vector<Value> ids) {
    const Value u = engine.instantiate("RDUniform");
    engine.set(u, "uniform_type", Value(type));
    engine.set(u, "binding", Value(binding));
    for (const Value &id : ids) engine.call_ok(u, "add_id", {id});
    return u;
  }
  Value buffer(std::int64_t size) { return engine.call_ok(device, "storage_buffer_create", {Value(size)}); }
  // Wraps one uniform in an array typed for RDUniform and creates set 0 of the fixture's shader. A
  // mismatch is not reported here, so callers ask uniform_set_is_valid about the result.
  Value set_of(const Value &u) {
    Value uniforms = Value::typed_array(QGD_TYPE_OBJECT, "RDUniform");
    uniforms.push_back(u);
    return engine.call_ok(device, "uniform_set_create", {uniforms, shader, Value(0)});
  }
  // Declared before the two values so that it is destroyed after them.
  qjhost::Engine engine;
  Value device, shader;
};

TEST_F(ComputeHostTest, AFirstNullIdIsNoIdButALaterOneCounts) {
  EXPECT_EQ(engine.call_ok(uniform(8, 0, {Value::rid(0)}), "get_ids").size(), 0u);
  // The leading null leaves no entry, so only 5 is counted. In the opposite order below, the null
  // follows a real id and both count.
  EXPECT_EQ(engine.call_ok(uniform(8, 0, {Value::rid(0), Value::rid(5)}), "get_ids").size(), 1u);
  EXPECT_EQ(engine.call_ok(uniform(8, 0, {Value::rid(5), Value::rid(0)}), "get_ids").size(), 2u);
}

TEST_F(ComputeHostTest, CreateFromDataNeverReturnsNull) {
  struct Case {
    std::int64_t width, height, format, bytes;
    const char *text;
  };
  // The third case needs 2 x 1 pixels of 4 bytes, so 8. In the last, the printed product 1x1x1 is
  // not the size: DXT1 stores blocks of 4x4 pixels in 8 bytes each, so even one pixel needs 8.
  const std::vector<Case> cases = {
      {0, 1, 5, 0, "The Image width specified (0 pixels) must be greater than 0 pixels."},
      {2, 2, 47, 16, "The Image format specified (47) is out of range. See Image's Format enum."},
      {2, 1, 5, 0,
       "Expected Image data size of 2x1x4 (RGBA8 without mipmaps) = 8 bytes, got 0 bytes instead."},
      {1, 1, 17, 1,
       "Expected Image data size of 1x1x1 (DXT1 RGB8 without mipmaps) = 8 bytes, got 1 bytes instead."},
  };
  for (const Case &c : cases) {
    engine.clear_prints();
    const Value image = engine.call_static(
        "Image", "create_from_data",
        {Value(c.width), Value(c.height), Value(false), Value(c.format),
         Value::packed_bytes(std::vector<std::uint8_t>(static_cast<std::size_t>(c.bytes)))});
    // A refused image is still a live object, so a null check cannot detect the failure; is_empty
    // can. The ASSERT protects the method call that follows.
    ASSERT_TRUE(image.object_alive()) << c.text;
    EXPECT_TRUE(engine.call_ok(image, "is_empty").as_bool());
    EXPECT_EQ(print_texts(engine, c.text).size(), 1u) << c.text;
  }
}

TEST_F(ComputeHostTest, AUniformSetIsCheckedAgainstTheShadersLayout) {
  struct Case {
    const char *what;
    Value u;
    const char *text;  // "" for a valid set
  };
  // Each failing case changes one thing in the valid one: binding 1 for 0, type 7 for 8, two
  // buffers for one, or 8 bytes for 16. The uniforms and buffers are created here, before the loop
  // starts clearing prints.
  const std::vector<Case> cases = {
      {"valid", uniform(8, 0, {buffer(16)}), ""},
      {"missing binding", uniform(8, 1, {buffer(16)}),
       "All the shader bindings for the given set must be covered by the uniforms provided. Binding (0), set "
       "(0) "
       "was not provided."},
      {"wrong type", uniform(7, 0, {buffer(16)}),
       "Mismatch uniform type for binding (0), set (0). Expected 'StorageBuffer', supplied: "
       "'UniformBuffer'."},
      {"two ids", uniform(8, 0, {buffer(16), buffer(16)}),
       "Storage buffer supplied (binding: 0) must provide one ID (2 provided)."},
      {"wrong size", uniform(8, 0, {buffer(8)}),
       "Storage buffer supplied (binding: 0) size (8) does not match size of shader uniform: (16)."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    engine.clear_prints();
    const Value set = set_of(c.u);
    EXPECT_EQ(engine.call_ok(device, "uniform_set_is_valid", {set}).as_bool(), c.text[0] == '\0');
    if (c.text[0] != '\0') {
      EXPECT_EQ(print_texts(engine, c.text).size(), 1u);
    }
  }
}

TEST_F(ComputeHostTest, FreeingABufferTakesItsSetsWith) {
  const Value b = buffer(16);
  const Value set = set_of(uniform(8, 0, {b}));
  // Without this check, the false result after the free could come from a set that was never
  // valid.
  ASSERT_TRUE(engine.call_ok(device, "uniform_set_is_valid", {set}).as_bool());
  engine.call_ok(device, "free_rid", {b});
  EXPECT_FALSE(engine.call_ok(device, "uniform_set_is_valid", {set}).as_bool());
}

TEST_F(ComputeHostTest, OneComputeListAtATime) {
  EXPECT_EQ(engine.call_ok(device, "compute_list_begin").as_int(), 4);
  // The refused begin opens nothing and leaves the first list active, so a single end is enough to
  // close it.
  EXPECT_EQ(engine.call_ok(device, "compute_list_begin").as_int(), -1);
  EXPECT_EQ(print_texts(engine, "Only one draw/compute list can be active at the same time.").size(), 1u);
  engine.call_ok(device, "compute_list_end");
  // The first end closed the list silently, so the one error counted below comes from this second
  // call.
  engine.call_ok(device, "compute_list_end");
  EXPECT_EQ(print_texts(engine, "Parameter \"compute_list\" is null.").size(), 1u);
  // Id 4 was valid until the list ended. Prints are not cleared in between, so the count rises
  // from 1 to 2.
  engine.call_ok(device, "compute_list_dispatch", {Value(4), Value(1), Value(1), Value(1)});
  EXPECT_EQ(print_texts(engine, "Parameter \"compute_list\" is null.").size(), 2u);
}

TEST_F(ComputeHostTest, ATextureIsReadBackOnlyWithCanCopyFrom) {
  // The two passes differ only in bit 128, which decides whether the texture can be read back.
  for (const std::int64_t usage : {8, 8 | 128}) {
    engine.clear_prints();
    const Value format = engine.instantiate("RDTextureFormat");
    engine.set(format, "width", Value(2));
    engine.set(format, "format", Value(36));
    engine.set(format, "usage_bits", Value(usage));
    Value data = Value::typed_array(QGD_TYPE_PACKED_BYTE_ARRAY);
    // One array element holds the data of one layer: 2 pixels of 4 bytes, 8 bytes in all.
    data.push_back(Value::packed_bytes(std::vector<std::uint8_t>(8, 7)));
    const Value texture =
        engine.call_ok(device, "texture_create", {format, engine.instantiate("RDTextureView"), data});
    ASSERT_TRUE(engine.call_ok(device, "texture_is_valid", {texture}).as_bool());
    const Value bytes = engine.call_ok(device, "texture_get_data", {texture, Value(0)});
    // Without the bit, the texture is valid but the readback yields an empty array and one error.
    // With it, all 8 bytes return and nothing is printed.
    EXPECT_EQ(bytes.size(), (usage & 128) ? 8u : 0u);
    EXPECT_EQ(print_texts(engine,
                          "Texture requires the `RenderingDevice.TEXTURE_USAGE_CAN_COPY_FROM_BIT` to be set "
                          "to be retrieved.")
                  .size(),
              (usage & 128) ? 0u : 1u);
    engine.call_ok(device, "free_rid", {texture});
  }
}

}  // namespace
