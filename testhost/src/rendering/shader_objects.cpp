/*
 * Stores shader bytecode and compile errors per stage, and groups such objects under version
 * names, for scripts to set and read back. Script calls arrive in handlers that check the stage
 * index or the object argument first, then work on the target's state under that object's own
 * mutex. The C++ stage setters do no range check themselves and rely on the handlers for it.
 * Registration at the end ties the handlers to the two classes and adds per-stage properties that
 * lead to the same stage accessors.
 */
#include "rendering/shader_objects.h"

#include "base/prints.h"
#include "base/text.h"
#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "object/object_value.h"
#include "rendering/classes.h"
#include "variant/array_store.h"
#include "variant/convert.h"

namespace qjhost::detail {

namespace {

constexpr const char *kSpirvFile = "servers/rendering/rendering_device_binds.h";
constexpr std::uint32_t kConst = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_CONST;

// The engine's index check on a stage argument (the value printed as an unsigned 32-bit).
bool stage_in_range(std::int64_t stage, const char *function) {
  // Tested on the full 64-bit value, before callers narrow it to int. An argument of 4294967296 is
  // refused here; narrowed first, it would pass as stage 0.
  if (stage >= 0 && stage < kStageCount) return true;
  // The cast shapes the printed number only: a stage of -1 is reported as 4294967295.
  QJH_ERROR(cat("Index p_stage = ", static_cast<std::uint32_t>(stage),
                " is out of bounds (RD::SHADER_STAGE_MAX = ", kStageCount, ")."),
            function, kSpirvFile);
  return false;
}

ShaderSpirvObject &spirv(NativeCall &c) {
  return c.self_as<ShaderSpirvObject>();
}

ShaderFileObject &file(NativeCall &c) {
  return c.self_as<ShaderFileObject>();
}

Value set_bytecode(NativeCall &c) {
  // The cast fails for a null argument and for an object of another class alike, so both get the
  // same message and leave the versions untouched.
  if (!dynamic_cast<ShaderSpirvObject *>(value_object(c.arg(0)))) {
    QJH_ERROR("Condition \"p_bytecode.is_null()\" is true.", "set_bytecode", kSpirvFile);
    return Value();
  }
  ShaderFileObject &f = file(c);
  std::lock_guard lock(f.mutex);
  // Adds the name if it is new and replaces the object held under it otherwise. The key is the
  // text from to_str, the same conversion get_spirv uses for its lookup.
  f.versions[to_str(c.arg(1)).text()] = c.arg(0);
  return Value();
}

// Copies the stored Value out under the lock and decides afterwards, so neither the error report
// nor the return runs with the file's mutex held. An unknown version yields a null object.
Value get_spirv(NativeCall &c) {
  ShaderFileObject &f = file(c);
  Value found;
  bool has = false;
  {
    std::lock_guard lock(f.mutex);
    auto it = f.versions.find(to_str(c.arg(0)).text());
    if (it != f.versions.end()) {
      found = it->second;
      has = true;
    }
  }
  if (!has) {
    QJH_ERROR("Condition \"!versions.has(p_version)\" is true. Returning: Ref<RDShaderSPIRV>()", "get_spirv",
              kSpirvFile);
    return object_value(nullptr);
  }
  return found;
}

Value get_version_list(NativeCall &c) {
  ShaderFileObject &f = file(c);
  Value out = Value::typed_array(QGD_TYPE_STRING_NAME);
  // Held for the whole loop, so the list is a consistent snapshot; a version added later does not
  // show up in an array already returned.
  std::lock_guard lock(f.mutex);
  for (const auto &[name, spirv] : f.versions) out.push_back(Value::string_name(name));
  return out;
}

}  // namespace

ShaderSpirvObject::ShaderSpirvObject() : ResourceObject(classdb::find(Name("RDShaderSPIRV"))) {}

// Returns a copy of the whole set, so callers can index it with the lock already released. Reading
// a single stage therefore still copies the data of the others.
ShaderStages ShaderSpirvObject::stages() const {
  std::lock_guard lock(mutex_);
  return stages_;
}

// The stage must already lie in 0 to kStageCount - 1: a negative one would turn into a huge index
// in the cast. The bytes come in by value and are moved into place, which keeps the time under the
// lock short.
void ShaderSpirvObject::set_bytecode(int stage, std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  stages_.bytecode[static_cast<std::size_t>(stage)] = std::move(bytes);
}

// Has the same precondition on stage as set_bytecode. Errors and bytecode are separate slots, so
// storing one leaves the other as it was.
void ShaderSpirvObject::set_error(int stage, std::string error) {
  std::lock_guard lock(mutex_);
  stages_.errors[static_cast<std::size_t>(stage)] = std::move(error);
}

ShaderFileObject::ShaderFileObject() : ResourceObject(classdb::find(Name("RDShaderFile"))) {}

void define_shader_classes() {
  ClassInfo &spirv_cls = classdb::define_native(
      "RDShaderSPIRV", "Resource", []() -> Object * { return new ShaderSpirvObject(); }, true);
  NativeClassBuilder(spirv_cls)
      .method(
          "set_stage_bytecode",
          [](NativeCall &c) {
            const std::int64_t stage = to_int(c.arg(0));
            // A bad index is reported and nothing is stored; the script gets nil back either way.
            if (stage_in_range(stage, "set_stage_bytecode"))
              spirv(c).set_bytecode(static_cast<int>(stage), c.arg(1).as_bytes());
            return Value();
          },
          {{"stage", QGD_TYPE_INT, "RenderingDevice.ShaderStage"}, {"bytecode", QGD_TYPE_PACKED_BYTE_ARRAY}})
      .method(
          "get_stage_bytecode",
          [](NativeCall &c) {
            const std::int64_t stage = to_int(c.arg(0));
            // A bad index gives an empty byte array after the report, so the script still receives
            // the registered type.
            if (!stage_in_range(stage, "get_stage_bytecode")) return Value::packed_bytes({});
            // The copy made by stages() is a temporary that lives until this full expression ends,
            // which covers the packed_bytes call.
            return Value::packed_bytes(spirv(c).stages().bytecode[static_cast<std::size_t>(stage)]);
          },
          {{"stage", QGD_TYPE_INT, "RenderingDevice.ShaderStage"}}, QGD_TYPE_PACKED_BYTE_ARRAY, {}, kConst)
      .method("set_stage_compile_error",
              [](NativeCall &c) {
                const std::int64_t stage = to_int(c.arg(0));
                if (stage_in_range(stage, "set_stage_compile_error"))
                  spirv(c).set_error(static_cast<int>(stage), to_str(c.arg(1)).text());
                return Value();
              },
              {{"stage", QGD_TYPE_INT, "RenderingDevice.ShaderStage"}, {"compile_error", QGD_TYPE_STRING}})
      .method(
          "get_stage_compile_error",
          [](NativeCall &c) {
            const std::int64_t stage = to_int(c.arg(0));
            if (!stage_in_range(stage, "get_stage_compile_error")) return Value("");
            return Value(spirv(c).stages().errors[static_cast<std::size_t>(stage)]);
          },
          {{"stage", QGD_TYPE_INT, "RenderingDevice.ShaderStage"}}, QGD_TYPE_STRING, {}, kConst);

  ClassInfo &file_cls = classdb::define_native(
      "RDShaderFile", "Resource", []() -> Object * { return new ShaderFileObject(); }, true);
  NativeClassBuilder(file_cls)
      .method("set_bytecode", &set_bytecode,
              {{"bytecode", QGD_TYPE_OBJECT, "RDShaderSPIRV"}, {"version", QGD_TYPE_STRING_NAME}},
              QGD_TYPE_NIL, {Value::string_name("")})
      .method("get_spirv", &get_spirv, {{"version", QGD_TYPE_STRING_NAME}}, QGD_TYPE_OBJECT,
              {Value::string_name("")}, kConst)
      .method("get_version_list", &get_version_list, {}, QGD_TYPE_ARRAY, {}, kConst)
      .method("set_base_error",
              [](NativeCall &c) {
                // The base error shares the mutex that guards the versions, and the handlers take
                // it directly because they access the field itself.
                std::lock_guard lock(file(c).mutex);
                file(c).base_error = to_str(c.arg(0)).text();
                return Value();
              },
              {{"error", QGD_TYPE_STRING}})
      .method(
          "get_base_error",
          [](NativeCall &c) {
            std::lock_guard lock(file(c).mutex);
            return Value(file(c).base_error);
          },
          {}, QGD_TYPE_STRING, {}, kConst);
  // The per-stage properties a script sets (bytecode_compute = ...), through the indexed accessors.
  static constexpr const char *kStageNames[kStageCount] = {"vertex", "fragment", "tesselation_control",
                                                           "tesselation_evaluation", "compute"};
  // Builds one property for each prefix and stage. Prefix "bytecode_" with stage 4 becomes
  // bytecode_compute, with index 4 and the get_stage_bytecode and set_stage_bytecode accessors.
  for (const char *prefix : {"bytecode_", "compile_error_"}) {
    // The first letter alone picks the type and the accessors, so a further prefix not starting
    // with 'b' would be treated as a compile error property.
    const bool bytecode = prefix[0] == 'b';
    // The loop number serves as both the position in kStageNames and the index given to the
    // accessors, so the order of the names must follow the stage numbers.
    for (int stage = 0; stage < kStageCount; ++stage) {
      PropertyDecl p;
      p.info.type = bytecode ? QGD_TYPE_PACKED_BYTE_ARRAY : QGD_TYPE_STRING;
      p.info.name = Name(std::string(prefix) + kStageNames[stage]);
      p.setter = Name(bytecode ? "set_stage_bytecode" : "set_stage_compile_error");
      p.getter = Name(bytecode ? "get_stage_bytecode" : "get_stage_compile_error");
      p.index = stage;
      spirv_cls.properties.push_back(p);
    }
  }
  tune(file_cls, "set_bytecode", 0, {{}, QGD_HINT_RESOURCE_TYPE, "RDShaderSPIRV"});
  tune(file_cls, "get_spirv", -1, {"RDShaderSPIRV", QGD_HINT_RESOURCE_TYPE, "RDShaderSPIRV"});
  tune(file_cls, "get_version_list", -1, {{}, QGD_HINT_ARRAY_TYPE, "StringName"});
  // All four accessors take the stage as argument 0, so one loop can mark it as an enum for each
  // of them.
  for (const char *method :
       {"set_stage_bytecode", "get_stage_bytecode", "set_stage_compile_error", "get_stage_compile_error"})
    tune(spirv_cls, method, 0, {{}, QGD_HINT_NONE, {}, kEnumUsage});
}

}  // namespace qjhost::detail
