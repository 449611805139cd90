/*
 * Implements the RenderingDevice helper objects and registers them with their methods and
 * properties. RDUniform has hand-written methods over a small id list, stored as one id or as a
 * vector. The other three are described by field tables: define_record() generates a setter, a
 * getter and a property for each table row, and the object holds one Value per row. A row's
 * position links the table, the generated accessors and the stored value, so rows cannot move
 * without changing what an index means.
 */
#include "rendering/rd_helpers.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "object/object_value.h"
#include "rendering/classes.h"
#include "variant/convert.h"
#include "variant/rep.h"

namespace qjhost::detail {

namespace {

constexpr std::uint32_t kConst = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_CONST;

// A value that is not a RID becomes 0, which add_id() then treats like a null id.
std::uint64_t rid_of(const Value &v) {
  return v.type() == QGD_TYPE_RID ? rep(v).u.rid : 0;
}

UniformObject &uniform(NativeCall &c) {
  return c.self_as<UniformObject>();
}

// Takes the uniform's mutex itself, so the caller must not hold it. Starting empty, adding 0, 5,
// 7, 0 leaves first_ at 0, sets it to 5, builds more_ as {5, 7} and then gives {5, 7, 0}: null ids
// are dropped only while the uniform has no id.
void add_id(UniformObject &u, std::uint64_t id) {
  std::lock_guard lock(u.mutex);
  // A non-empty more_ is the full list, including the first id, so new ids go there and first_ is
  // no longer consulted.
  if (!u.more_.empty()) {
    u.more_.push_back(id);
  } else if (u.first_ == 0) {
    u.first_ = id;  // a null first id stays "no id"
  } else {
    u.more_ = {u.first_, id};
  }
}

// Works from the copy that ids() returns, so the mutex is not held while the array is built.
Value ids_value(const UniformObject &u) {
  Value out = Value::typed_array(QGD_TYPE_RID);
  for (std::uint64_t id : u.ids()) out.push_back(Value::rid(id));
  return out;
}

// One property of a record: its name, type, enum (or bit field) class and default.
struct FieldDef {
  const char *name;
  Type type;
  const char *enum_name;  // "" for none
  bool bitfield;
  // Also fixes the stored type: set_field() converts to the type of the value already in the slot,
  // so this must agree with the declared type.
  Value fallback;
};

// The field index is a template argument because a setter or getter receives only the call and has
// no other way to learn which field it serves.
template <std::size_t I>
Value get_field(NativeCall &c) {
  return c.self_as<FieldsObject>().field(I);
}
template <std::size_t I>
Value set_field(NativeCall &c) {
  c.self_as<FieldsObject>().set_field(I, c.arg(0));
  return Value();
}

template <std::size_t... I>
void define_fields(ClassInfo &cls, const std::vector<FieldDef> &fields, std::index_sequence<I...>) {
  NativeClassBuilder b(cls);
  auto one = [&](std::size_t index, NativeFn setter, NativeFn getter) {
    // The fold below runs for all kMaxFields indexes, and those past the table do nothing.
    // RDTextureView has 5 rows, so indexes 0 to 4 define a property and 5 to 15 return here.
    if (index >= fields.size()) return;
    const FieldDef &f = fields[index];
    const std::string name(f.name);
    const std::uint32_t usage = f.enum_name[0] == '\0' ? 0u : (f.bitfield ? kBitfieldUsage : kEnumUsage);
    b.method("set_" + name, setter, {ArgDef{f.name, f.type, f.enum_name, usage}});
    Ret ret(f.type);
    // Only enum and bit-field types replace the return info; for a plain field usage is 0, which
    // would overwrite what Ret set up from the type.
    if (f.enum_name[0] != '\0') {
      ret.info.class_name = Name(f.enum_name);
      ret.info.usage = usage;
    }
    b.method("get_" + name, getter, {}, ret, {}, kConst);
    PropertyDecl p;
    p.info.type = f.type;
    p.info.name = Name(f.name);
    // The property refers to its accessors by name, so these strings must equal the method names
    // declared just above.
    p.setter = Name("set_" + name);
    p.getter = Name("get_" + name);
    cls.properties.push_back(p);
  };
  (one(I, &set_field<I>, &get_field<I>), ...);
}

// An upper limit on the rows of a table: rows beyond it would get no methods or property.
// RDSamplerState comes closest with 15.
constexpr std::size_t kMaxFields = 16;

ClassInfo &define_record(const char *name, std::vector<FieldDef> fields, Object *(*construct)()) {
  ClassInfo &cls = classdb::define_native(name, "RefCounted", construct, true);
  define_fields(cls, fields, std::make_index_sequence<kMaxFields>{});
  return cls;
}

std::vector<Value> defaults_of(const std::vector<FieldDef> &fields) {
  std::vector<Value> out;
  for (const FieldDef &f : fields) out.push_back(f.fallback);
  return out;
}

// The first nine rows must stay in the order of the texture_format enum in the header, which names
// them by index. The table is built on first use, and C++ makes that initialization safe when
// several threads create records at once.
const std::vector<FieldDef> &texture_format_fields() {
  static const std::vector<FieldDef> fields = {
      {"format", QGD_TYPE_INT, "RenderingDevice.DataFormat", false, Value(8)},
      {"width", QGD_TYPE_INT, "", false, Value(1)},
      {"height", QGD_TYPE_INT, "", false, Value(1)},
      {"depth", QGD_TYPE_INT, "", false, Value(1)},
      {"array_layers", QGD_TYPE_INT, "", false, Value(1)},
      {"mipmaps", QGD_TYPE_INT, "", false, Value(1)},
      {"texture_type", QGD_TYPE_INT, "RenderingDevice.TextureType", false, Value(1)},
      {"samples", QGD_TYPE_INT, "RenderingDevice.TextureSamples", false, Value(0)},
      {"usage_bits", QGD_TYPE_INT, "RenderingDevice.TextureUsageBits", true, Value(0)},
      {"is_resolve_buffer", QGD_TYPE_BOOL, "", false, Value(false)},
      {"is_discardable", QGD_TYPE_BOOL, "", false, Value(false)},
  };
  return fields;
}

const std::vector<FieldDef> &texture_view_fields() {
  static const std::vector<FieldDef> fields = {
      {"format_override", QGD_TYPE_INT, "RenderingDevice.DataFormat", false, Value(232)},
      {"swizzle_r", QGD_TYPE_INT, "RenderingDevice.TextureSwizzle", false, Value(3)},
      {"swizzle_g", QGD_TYPE_INT, "RenderingDevice.TextureSwizzle", false, Value(4)},
      {"swizzle_b", QGD_TYPE_INT, "RenderingDevice.TextureSwizzle", false, Value(5)},
      {"swizzle_a", QGD_TYPE_INT, "RenderingDevice.TextureSwizzle", false, Value(6)},
  };
  return fields;
}

const std::vector<FieldDef> &sampler_state_fields() {
  // The max_lod default is the float 1e20f widened to double, which is 100000002004087734272 and
  // not the double nearest to 1e20.
  static const std::vector<FieldDef> fields = {
      {"mag_filter", QGD_TYPE_INT, "RenderingDevice.SamplerFilter", false, Value(0)},
      {"min_filter", QGD_TYPE_INT, "RenderingDevice.SamplerFilter", false, Value(0)},
      {"mip_filter", QGD_TYPE_INT, "RenderingDevice.SamplerFilter", false, Value(0)},
      {"repeat_u", QGD_TYPE_INT, "RenderingDevice.SamplerRepeatMode", false, Value(2)},
      {"repeat_v", QGD_TYPE_INT, "RenderingDevice.SamplerRepeatMode", false, Value(2)},
      {"repeat_w", QGD_TYPE_INT, "RenderingDevice.SamplerRepeatMode", false, Value(2)},
      {"lod_bias", QGD_TYPE_FLOAT, "", false, Value(0.0)},
      {"use_anisotropy", QGD_TYPE_BOOL, "", false, Value(false)},
      {"anisotropy_max", QGD_TYPE_FLOAT, "", false, Value(1.0)},
      {"enable_compare", QGD_TYPE_BOOL, "", false, Value(false)},
      {"compare_op", QGD_TYPE_INT, "RenderingDevice.CompareOperator", false, Value(7)},
      {"min_lod", QGD_TYPE_FLOAT, "", false, Value(0.0)},
      {"max_lod", QGD_TYPE_FLOAT, "", false, Value(static_cast<double>(1e20f))},
      {"border_color", QGD_TYPE_INT, "RenderingDevice.SamplerBorderColor", false, Value(2)},
      {"unnormalized_uvw", QGD_TYPE_BOOL, "", false, Value(false)},
  };
  return fields;
}

// Serves both add_shareable_format and remove_shareable_format, and ignores the argument.
Value shareable_format(NativeCall &) {
  return Value();  // the host's textures have no shareable formats
}

}  // namespace

UniformObject::UniformObject() : RefCounted(classdb::find(Name("RDUniform"))) {}

std::int64_t UniformObject::uniform_type() const {
  std::lock_guard lock(mutex);
  return type_;
}

std::int64_t UniformObject::binding() const {
  std::lock_guard lock(mutex);
  return binding_;
}

// Returns a copy in the order the ids were added. more_ is tested first because first_ keeps its
// old value after the switch to the vector, and returning it alone would lose the later ids.
std::vector<std::uint64_t> UniformObject::ids() const {
  std::lock_guard lock(mutex);
  if (!more_.empty()) return more_;
  if (first_ != 0) return {first_};
  return {};
}

FieldsObject::FieldsObject(const ClassInfo *cls, std::vector<Value> defaults)
    : RefCounted(cls), fields_(std::move(defaults)) {}

// An index past the last field gives an empty Value.
Value FieldsObject::field(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return index < fields_.size() ? fields_[index] : Value();
}

// The slot keeps its type whatever the script passes: writing the int 3 to lod_bias converts it to
// a float first. An index out of range is ignored.
void FieldsObject::set_field(std::size_t index, const Value &value) {
  std::lock_guard lock(mutex_);
  if (index < fields_.size()) fields_[index] = convert(value, fields_[index].type());
}

void define_rd_helper_classes() {
  ClassInfo &u = classdb::define_native(
      "RDUniform", "RefCounted", []() -> Object * { return new UniformObject(); }, true);
  NativeClassBuilder(u)
      .method("set_uniform_type",
              [](NativeCall &c) {
                // The fields are public and written directly here, so the lambda must take the
                // lock itself; the getters lock inside uniform_type() and binding().
                std::lock_guard lock(uniform(c).mutex);
                uniform(c).type_ = to_int(c.arg(0));
                return Value();
              },
              {enum_arg("uniform_type", "RenderingDevice.UniformType")})
      .method(
          "get_uniform_type", [](NativeCall &c) { return Value(uniform(c).uniform_type()); }, {},
          Ret::enumeration("RenderingDevice.UniformType"), {}, kConst)
      .method("set_binding",
              [](NativeCall &c) {
                std::lock_guard lock(uniform(c).mutex);
                uniform(c).binding_ = to_int(c.arg(0));
                return Value();
              },
              {{"binding", QGD_TYPE_INT}})
      .method(
          "get_binding", [](NativeCall &c) { return Value(uniform(c).binding()); }, {}, QGD_TYPE_INT, {},
          kConst)
      .method("add_id",
              [](NativeCall &c) {
                add_id(uniform(c), rid_of(c.arg(0)));
                return Value();
              },
              {{"id", QGD_TYPE_RID}})
      .method("clear_ids",
              [](NativeCall &c) {
                // Both parts have to be reset: with only first_ cleared, ids() would go on
                // returning the old more_.
                std::lock_guard lock(uniform(c).mutex);
                uniform(c).first_ = 0;
                uniform(c).more_.clear();
                return Value();
              })
      .method("_set_ids",
              [](NativeCall &c) {
                UniformObject &self = uniform(c);
                {
                  std::lock_guard lock(self.mutex);
                  self.first_ = 0;
                  self.more_.clear();
                }
                const Value ids = c.arg(0);
                // Goes through add_id() so that an assigned array follows the same null rule as
                // single calls: [0, 5, 0] ends up as {5, 0}.
                for (std::size_t i = 0; i < ids.size(); ++i) add_id(self, rid_of(ids.at(i)));
                return Value();
              },
              {{"ids", QGD_TYPE_ARRAY, "", 0, QGD_HINT_ARRAY_TYPE, "RID"}})
      .method(
          "get_ids", [](NativeCall &c) { return ids_value(uniform(c)); }, {}, Ret::array_of("RID"), {},
          kConst);
  for (const char *name : {"uniform_type", "binding"}) {
    PropertyDecl p;
    p.info.type = QGD_TYPE_INT;
    p.info.name = Name(name);
    p.setter = Name(std::string("set_") + name);
    p.getter = Name(std::string("get_") + name);
    u.properties.push_back(p);
  }
  // Declared apart from the loop above because its accessors do not follow the set_ and get_
  // naming, and because it replaces the default usage flags.
  PropertyDecl ids;
  ids.info.type = QGD_TYPE_ARRAY;
  ids.info.name = Name("_ids");
  ids.info.usage = QGD_USAGE_STORAGE | QGD_USAGE_EDITOR | QGD_USAGE_INTERNAL;
  ids.setter = Name("_set_ids");
  ids.getter = Name("get_ids");
  u.properties.push_back(ids);

  // The lambda has no captures, so it converts to the plain function pointer define_record()
  // takes. It therefore fetches the class and the field table again for each new object, and the
  // name it looks up must match the one registered here.
  ClassInfo &format = define_record("RDTextureFormat", texture_format_fields(), []() -> Object * {
    return new FieldsObject(classdb::find(Name("RDTextureFormat")), defaults_of(texture_format_fields()));
  });
  NativeClassBuilder(format)
      .method("add_shareable_format", &shareable_format, {enum_arg("format", "RenderingDevice.DataFormat")})
      .method("remove_shareable_format", &shareable_format,
              {enum_arg("format", "RenderingDevice.DataFormat")});
  define_record("RDTextureView", texture_view_fields(), []() -> Object * {
    return new FieldsObject(classdb::find(Name("RDTextureView")), defaults_of(texture_view_fields()));
  });
  define_record("RDSamplerState", sampler_state_fields(), []() -> Object * {
    return new FieldsObject(classdb::find(Name("RDSamplerState")), defaults_of(sampler_state_fields()));
  });
}

}  // namespace qjhost::detail
