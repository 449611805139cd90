// RenderingDevice's uniform sets (checked against the shader's declared layout, with the
// engine's texts), the compute-list state machine, submit's run of the recorded dispatches
// through the registered kernels, textures with their checks and readback, and samplers.
#include <algorithm>
#include <optional>

#include "base/prints.h"
#include "base/text.h"
#include "classdb/class_info.h"
#include "classdb/classdb.h"
#include "classdb/instantiate.h"
#include "classdb/native_builder.h"
#include "object/object_value.h"
#include "rendering/classes.h"
#include "rendering/rd_helpers.h"
#include "rendering/render_state.h"
#include "rendering/rendering_device.h"
#include "variant/convert.h"
#include "variant/rep.h"

namespace qjhost::detail {

namespace {

constexpr const char *kFile = kRenderingDeviceFile;
constexpr std::int64_t kComputeList = 4;  // ID_TYPE_COMPUTE_LIST
// Single bits tested with a mask, so they combine: usage 9 is 1 + 8 and allows sampling and
// storage, but not reading the texture back, which needs 128.
constexpr std::int64_t kUsageSampling = 1, kUsageStorage = 8, kUsageCanCopyFrom = 128;

// The position in the list is the uniform type's number, the same numbers check_binding switches
// on. Values outside 0 to 9 give "Unknown", so an odd type from a script can still be printed in
// an error.
const char *uniform_type_name(std::int64_t type) {
  static constexpr const char *names[] = {"Sampler",        "CombinedSampler", "Texture",
                                          "Image",          "TextureBuffer",   "SamplerTextureBuffer",
                                          "ImageBuffer",    "UniformBuffer",   "StorageBuffer",
                                          "InputAttachment"};
  return type >= 0 && type < 10 ? names[type] : "Unknown";
}

// Returns a copy, so the state mutex is released before the caller runs the kernel or walks its
// sets. Registering the token again meanwhile does not disturb a copy in use.
std::optional<rendering::ComputeKernel> kernel_of(const std::string &token) {
  std::lock_guard lock(render_state().mutex);
  auto it = render_state().kernels.find(token);
  if (it == render_state().kernels.end()) return std::nullopt;
  return it->second;
}

// The bytes one pixel of a DataFormat takes; none for block-compressed and multi-plane formats.
std::optional<std::uint64_t> pixel_bytes(std::int64_t f) {
  struct Range {
    std::int64_t first, last;
    std::uint64_t bytes;
  };
  // Both ends of a range are included, and the ranges follow each other without a gap from 0 to
  // 129. Format 36 falls in {36, 68, 4} and takes 4 bytes; format 130 or a negative one matches
  // nothing and gives no size.
  static constexpr Range ranges[] = {
      {0, 0, 1},      {1, 7, 2},      {8, 14, 1},     {15, 21, 2},    {22, 35, 3},
      {36, 68, 4},    {69, 75, 2},    {76, 82, 4},    {83, 89, 6},    {90, 96, 8},
      {97, 99, 4},    {100, 102, 8},  {103, 105, 12}, {106, 108, 16}, {109, 111, 8},
      {112, 114, 16}, {115, 117, 24}, {118, 120, 32}, {121, 122, 4},  {123, 123, 2},
      {124, 125, 4},  {126, 126, 1},  {127, 127, 3},  {128, 128, 4},  {129, 129, 5},
  };
  for (const Range &r : ranges)
    if (f >= r.first && f <= r.last) return r.bytes;
  return std::nullopt;
}

// The bytes one layer holds: its whole mip chain times its depth.
std::uint64_t layer_bytes(const TextureShape &t, std::uint64_t pixel) {
  std::uint64_t total = 0;
  std::int64_t w = t.width, h = t.height, dep = t.depth;
  for (std::int64_t level = 0; level < t.mipmaps; ++level) {
    total += static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * static_cast<std::uint64_t>(dep) *
             pixel;
    w = std::max<std::int64_t>(1, w / 2);
    h = std::max<std::int64_t>(1, h / 2);
    dep = std::max<std::int64_t>(1, dep / 2);
  }
  return total;
}

// Copies the format object's fields as they are. The ranges are checked by texture_create, which
// also resets the sizes a texture type does not use.
TextureShape shape_of(const FieldsObject &format) {
  using namespace texture_format;
  TextureShape t;
  t.format = to_int(format.field(kFormat));
  t.width = to_int(format.field(kWidth));
  t.height = to_int(format.field(kHeight));
  t.depth = to_int(format.field(kDepth));
  t.array_layers = to_int(format.field(kArrayLayers));
  t.mipmaps = to_int(format.field(kMipmaps));
  t.texture_type = to_int(format.field(kTextureType));
  t.samples = to_int(format.field(kSamples));
  t.usage_bits = to_int(format.field(kUsageBits));
  return t;
}

// Checks in a fixed order and reports the first failure, so an input with several faults gives one
// error: objects, then data slices, then shape, then slice count and sizes. The stored shape is
// the adjusted one, and the bytes are all layers one after another.
Value texture_create(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  constexpr const char *m = "texture_create";
  auto *format = dynamic_cast<FieldsObject *>(value_object(c.arg(0)));
  auto *view = dynamic_cast<FieldsObject *>(value_object(c.arg(1)));
  // Several helper classes share FieldsObject, so the cast alone would let another one through;
  // the class comparison makes sure the field indices used by shape_of mean what they should.
  if (format == nullptr || format->class_info() != classdb::find(Name("RDTextureFormat")))
    return fail_rid(d, "Condition \"p_format.is_null()\" is true. Returning: RID()", m);
  if (view == nullptr) return fail_rid(d, "Condition \"p_view.is_null()\" is true. Returning: RID()", m);
  const Value data = c.arg(2);
  std::vector<std::vector<std::uint8_t>> slices;
  // Runs before the shape is read, so an empty slice is refused whatever the format says. An empty
  // data array leaves slices empty, which later means a zero-filled texture.
  for (std::size_t i = 0; i < data.size(); ++i) {
    slices.push_back(data.at(i).as_bytes());
    if (slices.back().empty())
      return fail_rid(d, "Condition \"byte_slice.is_empty()\" is true. Returning: RID()", m);
  }
  TextureShape t = shape_of(*format);
  if (t.texture_type < 0 || t.texture_type >= 7)
    return fail_rid(
        d,
        cat("Index format.texture_type = ", t.texture_type, " is out of bounds (RDD::TEXTURE_TYPE_MAX = 7)."),
        m);
  if (t.width < 1) return fail_rid(d, "Width must be equal or greater than 1 for all textures", m);
  // Types 0 and 4 are the ones without a height; their height is reset to 1 below instead of being
  // checked.
  const bool has_height = t.texture_type != 0 && t.texture_type != 4;
  if (has_height && t.height < 1)
    return fail_rid(d, "Height must be equal or greater than 1 for 2D and 3D textures", m);
  if (t.texture_type == 2 && t.depth < 1)
    return fail_rid(d, "Depth must be equal or greater than 1 for 3D textures", m);
  // Unused sizes are set to 1 because layer_bytes multiplies by height and depth. A 2D texture
  // given a depth of 5 would otherwise ask for five times the data.
  if (!has_height) t.height = 1;
  if (t.texture_type != 2) t.depth = 1;
  if (t.mipmaps < 1) return fail_rid(d, "Condition \"format.mipmaps < 1\" is true. Returning: RID()", m);
  const bool layered = t.texture_type >= 3;
  if (layered && t.array_layers < 1)
    return fail_rid(d, "Number of layers must be equal or greater than 1 for arrays and cubemaps.", m);
  // Unlayered types hold one layer whatever the caller passed. Together with the check above this
  // keeps array_layers at 1 or more, which texture_get_data relies on when it divides by it.
  if (!layered) t.array_layers = 1;
  if (t.usage_bits == 0) return fail_rid(d, "No usage bits specified (at least one is needed)", m);
  std::vector<std::uint8_t> bytes;
  const std::optional<std::uint64_t> pixel = pixel_bytes(t.format);
  // Zero when the pixel size is unknown. In that case supplied slices are taken at any length, and
  // a texture without data holds no bytes.
  const std::uint64_t per_layer = pixel ? layer_bytes(t, *pixel) : 0;
  if (!slices.empty()) {
    // One slice per layer is required, so a texture that is not layered takes exactly one.
    if (slices.size() != static_cast<std::size_t>(t.array_layers))
      return fail_rid(d,
                      cat("Default supplied data for image format is of invalid length (", slices.size(),
                          "), should be (", t.array_layers, ")."),
                      m);
    for (std::size_t i = 0; i < slices.size(); ++i) {
      if (pixel && slices[i].size() != per_layer)
        return fail_rid(d,
                        cat("Data for slice index ", i, " (mapped to layer ", i,
                            ") differs in size (supplied: ", slices[i].size(),
                            ") than what is required by the format (", per_layer, ")."),
                        m);
      bytes.insert(bytes.end(), slices[i].begin(), slices[i].end());
    }
  } else {
    // For 2 layers of 8 by 8 with one mipmap and 4-byte pixels, per_layer is 256 and the texture
    // starts as 512 zero bytes.
    bytes.assign(per_layer * static_cast<std::uint64_t>(t.array_layers), 0);
  }
  DeviceResource r;
  r.type = RidType::Texture;
  r.texture = t;
  r.bytes = std::move(bytes);
  return add_logged(d, std::move(r), m);
}

// Reads one layer, its whole mip chain included. Recorded dispatches run before the lookup, since
// find copies the bytes and a copy made earlier would lack what those dispatches write. Each
// failure returns empty bytes after its error.
Value texture_get_data(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  const std::uint64_t rid = rid_arg(c.arg(0));
  d.log("texture_get_data", rid);
  if (!d.guard("texture_get_data")) return Value::packed_bytes({});
  d.run_recorded();  // it flushes and stalls
  const std::optional<DeviceResource> tex = d.find(rid);
  if (!tex || tex->type != RidType::Texture) {
    QJH_ERROR("Parameter \"tex\" is null.", "texture_get_data", kFile);
    return Value::packed_bytes({});
  }
  if ((tex->texture.usage_bits & kUsageCanCopyFrom) == 0) {
    QJH_ERROR(
        "Texture requires the `RenderingDevice.TEXTURE_USAGE_CAN_COPY_FROM_BIT` to be set to be retrieved.",
        "texture_get_data", kFile);
    return Value::packed_bytes({});
  }
  const std::int64_t layer = to_int(c.arg(1));
  if (layer < 0 || layer >= tex->texture.array_layers) {
    QJH_ERROR("Condition \"p_layer >= tex->layers\" is true. Returning: Vector<uint8_t>()",
              "texture_get_data", kFile);
    return Value::packed_bytes({});
  }
  // The layers lie one after another, so each is an equal share: 512 bytes in 2 layers make 256
  // each, and layer 1 starts at byte 256.
  const std::size_t size = tex->bytes.size() / static_cast<std::size_t>(tex->texture.array_layers);
  return Value::packed_bytes(std::span(tex->bytes).subspan(static_cast<std::size_t>(layer) * size, size));
}

// Builds a new format object from the stored shape, so a script that changes it does not change
// the texture. The values are those texture_create settled on: a height given for type 0 reads
// back as 1. A RID that is not a texture gives a null object.
Value texture_get_format(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  const std::optional<DeviceResource> tex = d.find(rid_arg(c.arg(0)));
  if (!tex || tex->type != RidType::Texture) {
    QJH_ERROR("Parameter \"tex\" is null.", "texture_get_format", kFile);
    return object_value(nullptr);
  }
  Value out = instantiate(Name("RDTextureFormat"));
  auto *f = dynamic_cast<FieldsObject *>(value_object(out));
  using namespace texture_format;
  const TextureShape &t = tex->texture;
  const std::pair<std::size_t, std::int64_t> fields[] = {{kFormat, t.format},
                                                         {kWidth, t.width},
                                                         {kHeight, t.height},
                                                         {kDepth, t.depth},
                                                         {kArrayLayers, t.array_layers},
                                                         {kMipmaps, t.mipmaps},
                                                         {kTextureType, t.texture_type},
                                                         {kSamples, t.samples},
                                                         {kUsageBits, t.usage_bits}};
  for (const auto &[index, value] : fields) f->set_field(index, Value(value));
  return out;
}

// The state object has to be there, but its settings are not kept. A sampler here is just a RID of
// the right type for uniform sets to refer to.
Value sampler_create(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  if (dynamic_cast<FieldsObject *>(value_object(c.arg(0))) == nullptr)
    return fail_rid(d, "Condition \"p_state.is_null()\" is true. Returning: RID()", "sampler_create");
  DeviceResource r;
  r.type = RidType::Sampler;
  return add_logged(d, std::move(r), "sampler_create");
}

// The checks of one declared binding against the uniform supplied for it; the error text, if any.
std::optional<std::string> check_binding(const RenderingDeviceObject &d, const rendering::KernelBinding &b,
                                         const SetBinding &u) {
  const auto n = u.ids.size();
  // Each lookup takes the device's mutex and copies the resource, so check_binding must not be
  // called with that mutex held.
  const auto at = [&](std::size_t i) { return d.find(u.ids[i]); };
  // The caller has already matched the supplied type with the declared one, so this switch follows
  // what the shader expects as well. The ID count is checked first in each case, because at()
  // indexes the list without a bounds check.
  switch (u.uniform_type) {
    case 8: {
      if (n != 1)
        return cat("Storage buffer supplied (binding: ", b.binding, ") must provide one ID (", n,
                   " provided).");
      const auto buffer = at(0);
      if (!buffer || buffer->type != RidType::StorageBuffer)
        return cat("Storage buffer supplied (binding: ", b.binding, ") is invalid.");
      // A storage buffer must match the declared size exactly, and a declared size of 0 accepts
      // any. With a block size of 16, a 32-byte buffer is refused here.
      if (b.block_size > 0 && buffer->bytes.size() != b.block_size)
        return cat("Storage buffer supplied (binding: ", b.binding, ") size (", buffer->bytes.size(),
                   ") does not match size of shader uniform: (", b.block_size, ").");
      return std::nullopt;
    }
    case 7: {
      if (n != 1)
        return cat("Uniform buffer supplied (binding: ", b.binding, ") must provide one ID (", n,
                   " provided).");
      const auto buffer = at(0);
      if (!buffer || buffer->type != RidType::UniformBuffer)
        return cat("Uniform buffer supplied (binding: ", b.binding, ") is invalid.");
      // Uniform buffers may be larger than the block but not smaller: with a block size of 16, 32
      // bytes pass and 8 do not.
      if (buffer->bytes.size() < b.block_size)
        return cat("Uniform buffer supplied (binding: ", b.binding, ") size (", buffer->bytes.size(),
                   ") is smaller than size of shader uniform: (", b.block_size, ").");
      return std::nullopt;
    }
    // Images and plain textures share the checks and differ in the usage bit required: storage for
    // an image, sampling for a texture.
    case 3:
    case 2: {
      const bool image = u.uniform_type == 3;
      const char *what = image ? "Image" : "Texture";
      if (n != 1)
        return cat(what, " (binding: ", b.binding,
                   ") should provide one ID referencing a texture (IDs provided: ", n, ").");
      const auto tex = at(0);
      if (!tex || tex->type != RidType::Texture)
        return cat(what, " (binding: ", b.binding, ", index 0) is not a valid texture.");
      if ((tex->texture.usage_bits & (image ? kUsageStorage : kUsageSampling)) == 0)
        return cat(what, " (binding: ", b.binding, ", index 0) needs the ",
                   image ? "TEXTURE_USAGE_STORAGE_BIT" : "TEXTURE_USAGE_SAMPLING_BIT",
                   " usage flag set in order to be used as uniform.");
      return std::nullopt;
    }
    // The order of the two IDs matters: sampler first, texture second. run_recorded takes the last
    // ID as the one whose bytes the kernel gets.
    case 1: {
      if (n != 2)
        return cat("SamplerTexture (binding: ", b.binding,
                   ") should provide two IDs referencing a sampler and then a texture (IDs provided: ", n,
                   ").");
      const auto sampler = at(0);
      if (!sampler || sampler->type != RidType::Sampler)
        return cat("SamplerBuffer (binding: ", b.binding, ", index 1) is not a valid sampler.");
      const auto tex = at(1);
      if (!tex || tex->type != RidType::Texture)
        return cat("Texture (binding: ", b.binding, ", index 1) is not a valid texture.");
      if ((tex->texture.usage_bits & kUsageSampling) == 0)
        return cat(
            "Texture (binding: ", b.binding,
            ", index 1) needs the TEXTURE_USAGE_SAMPLING_BIT usage flag set in order to be used as uniform.");
      return std::nullopt;
    }
    case 0: {
      if (n != 1)
        return cat("Sampler (binding: ", b.binding,
                   ") should provide one ID referencing a sampler (IDs provided: ", n, ").");
      const auto sampler = at(0);
      if (!sampler || sampler->type != RidType::Sampler)
        return cat("Sampler (binding: ", b.binding, ", index 0) is not a valid sampler.");
      return std::nullopt;
    }
    case 9:
      return cat("InputAttachment (binding: ", b.binding,
                 ") supplied for compute shader (this is not allowed).");
    // Types 4, 5 and 6, the texel buffer kinds, as well as any unknown number, pass without a look
    // at their IDs.
    default:
      return std::nullopt;
  }
}

// Matches the supplied uniforms against the layout the shader's kernel declares for this set
// index, and stores one binding for each declared one. The layout comes from the registered
// kernel, as the shader resource holds no more than its token. A shader without a compute stage
// has no layout and ends in the "not used by shader" error.
Value uniform_set_create(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  constexpr const char *m = "uniform_set_create";
  const Value uniforms = c.arg(0);
  struct Supplied {
    std::int64_t binding, type;
    std::vector<std::uint64_t> ids;
  };
  std::vector<Supplied> supplied;
  for (std::size_t i = 0; i < uniforms.size(); ++i) {
    auto *u = dynamic_cast<UniformObject *>(value_object(uniforms.at(i)));
    if (u == nullptr) return fail_rid(d, "Condition \"uniform.is_null()\" is true. Returning: RID()", m);
    // Copies binding, type and IDs out of the script's object, so changing that object afterwards
    // does not affect the set.
    supplied.push_back({u->binding(), u->uniform_type(), u->ids()});
  }
  if (supplied.empty())
    return fail_rid(d, "Condition \"p_uniforms.is_empty()\" is true. Returning: RID()", m);
  const std::uint64_t shader_rid = rid_arg(c.arg(1));
  const std::optional<DeviceResource> shader = d.find(shader_rid);
  if (!shader || shader->type != RidType::Shader) return fail_rid(d, "Parameter \"shader\" is null.", m);
  const std::int64_t set_index = to_int(c.arg(2));
  const std::optional<rendering::ComputeKernel> kernel =
      shader->is_compute ? kernel_of(shader->kernel) : std::nullopt;
  // Points into the local kernel copy, which therefore has to live until the bindings have been
  // copied out.
  const rendering::KernelSet *layout = nullptr;
  if (kernel) {
    for (const rendering::KernelSet &s : kernel->sets)
      if (static_cast<std::int64_t>(s.set) == set_index && !s.bindings.empty()) layout = &s;
  }
  if (layout == nullptr) return fail_rid(d, cat("Desired set (", set_index, ") not used by shader."), m);
  DeviceResource set;
  set.type = RidType::UniformSet;
  set.set_index = static_cast<std::uint32_t>(set_index);
  std::vector<rendering::KernelBinding> declared = layout->bindings;
  // Sorted so that the lowest failing binding is the one reported, whatever order the kernel was
  // registered with. If bindings 0 and 2 are both missing, the error names 0.
  std::sort(declared.begin(), declared.end(),
            [](const auto &a, const auto &b) { return a.binding < b.binding; });
  for (const rendering::KernelBinding &b : declared) {
    // The first uniform supplied for a binding counts; later ones are ignored.
    auto found = std::find_if(supplied.begin(), supplied.end(), [&](const Supplied &s) {
      return s.binding == static_cast<std::int64_t>(b.binding);
    });
    if (found == supplied.end())
      return fail_rid(
          d,
          cat("All the shader bindings for the given set must be covered by the uniforms provided. Binding (",
              b.binding, "), set (", set_index, ") was not provided."),
          m);
    // Compared before check_binding runs, since that function picks its checks by the supplied
    // type and would otherwise accept a valid buffer where the shader wants an image.
    if (found->type != b.uniform_type)
      return fail_rid(
          d,
          cat("Mismatch uniform type for binding (", b.binding, "), set (", set_index, "). Expected '",
              uniform_type_name(b.uniform_type), "', supplied: '", uniform_type_name(found->type), "'."),
          m);
    const SetBinding bound{found->type, found->ids};
    if (std::optional<std::string> error = check_binding(d, b, bound)) return fail_rid(d, *error, m);
    set.bindings[b.binding] = bound;
  }
  // The set depends on its shader and on every RID supplied, the ignored uniforms' too.
  std::vector<std::uint64_t> depends_on{shader_rid};
  // Being listed here means the set goes when any of these is freed, so a set does not outlive a
  // buffer it uses. IDs this device does not know are dropped by add.
  for (const Supplied &s : supplied) depends_on.insert(depends_on.end(), s.ids.begin(), s.ids.end());
  return add_logged(d, std::move(set), m, depends_on);
}

// The checks every compute_list_* call but begin makes first; false after the error.
bool list_ok(RenderingDeviceObject &d, std::int64_t list, const char *function) {
  if (!d.guard(function)) return false;
  if (list != kComputeList) {
    QJH_ERROR("Condition \"p_list != ID_TYPE_COMPUTE_LIST\" is true.", function, kFile);
    return false;
  }
  if (!d.list_open) {
    QJH_ERROR("Parameter \"compute_list\" is null.", function, kFile);
    return false;
  }
  return true;
}

// Opens the device's single list and returns the constant handle, or -1 when refused; list_ok
// turns -1 down in later calls.
Value compute_list_begin(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  d.log("compute_list_begin", 0);
  if (!d.guard("compute_list_begin")) return Value(-1);
  if (d.list_open) {
    QJH_ERROR("Only one draw/compute list can be active at the same time.", "compute_list_begin", kFile);
    return Value(-1);
  }
  d.list_open = true;
  // Bindings do not carry over from the previous list, so each list has to bind its pipeline and
  // sets before it dispatches.
  d.bound_pipeline = 0;
  d.bound_sets.clear();
  return Value(kComputeList);
}

// Keeps the RID rather than the pipeline itself. A refused bind leaves the earlier pipeline bound,
// and dispatch looks the RID up again because it can be freed in between.
Value bind_pipeline(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  const std::uint64_t rid = rid_arg(c.arg(1));
  d.log("compute_list_bind_compute_pipeline", rid);
  if (!list_ok(d, to_int(c.arg(0)), "compute_list_bind_compute_pipeline")) return Value();
  if (!d.owns(rid, RidType::Compute)) {
    QJH_ERROR("Parameter \"pipeline\" is null.", "compute_list_bind_compute_pipeline", kFile);
    return Value();
  }
  d.bound_pipeline = rid;
  return Value();
}

Value bind_uniform_set(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  const std::uint64_t rid = rid_arg(c.arg(1));
  d.log("compute_list_bind_uniform_set", rid);
  if (!list_ok(d, to_int(c.arg(0)), "compute_list_bind_uniform_set")) return Value();
  if (!d.owns(rid, RidType::UniformSet)) {
    QJH_ERROR("Parameter \"uniform_set\" is null.", "compute_list_bind_uniform_set", kFile);
    return Value();
  }
  // Binding again at the same index replaces the set for later dispatches. Whether the set suits
  // the pipeline's kernel is not compared here.
  d.bound_sets[static_cast<std::uint32_t>(to_int(c.arg(2)))] = rid;
  return Value();
}

// Checks everything now but runs nothing: the dispatch joins the recorded list and waits for
// run_recorded. A failed check records nothing and leaves the list open with its bindings, so the
// caller can dispatch again.
Value dispatch(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  constexpr const char *m = "compute_list_dispatch";
  d.log(m, 0);
  if (!list_ok(d, to_int(c.arg(0)), m)) return Value();
  const std::int64_t groups[3] = {to_int(c.arg(1)), to_int(c.arg(2)), to_int(c.arg(3))};
  const char axes[3] = {'X', 'Y', 'Z'};
  // The debug build's checks: zero counts X, Z, then Y; then the limits X, Y, Z.
  for (int axis : {0, 2, 1}) {
    if (groups[axis] == 0) {
      QJH_ERROR(cat("Dispatch amount of ", axes[axis], " compute groups (0) is zero."), m, kFile);
      return Value();
    }
  }
  for (int axis = 0; axis < 3; ++axis) {
    // The cast makes a negative count large, so the limit check catches it: -1 becomes 4294967295,
    // above the default X limit of 2147483647.
    const auto count = static_cast<std::uint32_t>(groups[axis]);
    // 28, 29 and 30 are the X, Y and Z limits. With the defaults, 65536 groups pass on X but are
    // refused on Y and Z, where 65535 is the most.
    const std::int64_t limit = device_limit(28 + axis);
    if (count > static_cast<std::uint64_t>(limit)) {
      QJH_ERROR(cat("Dispatch amount of ", axes[axis], " compute groups (", count,
                    ") is larger than device limit (", limit, ")"),
                m, kFile);
      return Value();
    }
  }
  // Nothing bound leaves bound_pipeline at 0, which find does not know, so that case and a
  // pipeline freed since the bind end in the same error.
  const std::optional<DeviceResource> pipeline = d.find(d.bound_pipeline);
  if (!pipeline || pipeline->type != RidType::Compute) {
    QJH_ERROR("No compute pipeline was set before attempting to draw.", m, kFile);
    return Value();
  }
  // Each set the kernel declares with bindings must be bound and still alive. A kernel no longer
  // found skips this check; the dispatch is still recorded, and run_recorded passes over it if the
  // token is still unknown then.
  if (const std::optional<rendering::ComputeKernel> kernel = kernel_of(pipeline->kernel)) {
    for (const rendering::KernelSet &s : kernel->sets) {
      auto bound = d.bound_sets.find(s.set);
      if (s.bindings.empty()) continue;
      if (bound == d.bound_sets.end() || !d.owns(bound->second, RidType::UniformSet)) {
        QJH_ERROR(cat("Uniforms were never supplied for set (", s.set,
                      ") at the time of drawing, which are required by the pipeline."),
                  m, kFile);
        return Value();
      }
    }
  }
  RenderingDeviceObject::Dispatch recorded;
  recorded.kernel = pipeline->kernel;
  // A copy of the bindings as they stand now, so binding another set later in the same list does
  // not alter a dispatch already recorded.
  recorded.sets = d.bound_sets;
  for (int axis = 0; axis < 3; ++axis) recorded.groups[axis] = static_cast<std::uint32_t>(groups[axis]);
  d.recorded.push_back(std::move(recorded));
  return Value();
}

Value compute_list_end(NativeCall &c) {
  RenderingDeviceObject &d = device_of(c);
  d.log("compute_list_end", 0);
  if (!d.guard("compute_list_end")) return Value();
  if (!d.list_open) {
    QJH_ERROR("Parameter \"compute_list\" is null.", "compute_list_end", kFile);
    return Value();
  }
  // Closes the list without running it; the recorded dispatches stay queued for the next submit or
  // readback.
  d.list_open = false;
  return Value();
}

}  // namespace

// Runs the queued dispatches in order on the calling thread. Each one's results are written back
// before the next copies its inputs, so a later dispatch sees what an earlier one wrote. Must be
// called on the render thread, as the recorded list has no lock.
void RenderingDeviceObject::run_recorded() {
  // Empties the queue before anything runs, so each dispatch runs once even though submit and both
  // readbacks call this.
  std::vector<Dispatch> work = std::exchange(recorded, {});
  for (const Dispatch &dispatch : work) {
    const std::optional<rendering::ComputeKernel> kernel = kernel_of(dispatch.kernel);
    // A token with no registered kernel, or a kernel with no function to run, is skipped silently
    // and changes no bytes.
    if (!kernel || !kernel->run) continue;
    // The bytes of every bound buffer and image, copied out, handed to the kernel, written back.
    std::map<std::uint64_t, std::vector<std::uint8_t>> contents;
    rendering::KernelDispatch call;
    call.groups = dispatch.groups;
    {
      std::lock_guard lock(mutex_);
      for (const auto &[index, set_rid] : dispatch.sets) {
        auto set = resources_.find(set_rid);
        // Sets and resources freed since the dispatch was recorded are passed over, so the kernel
        // then finds no buffer for those bindings.
        if (set == resources_.end()) continue;
        for (const auto &[binding, uniform] : set->second.bindings) {
          if (uniform.ids.empty()) continue;
          const std::uint64_t target = uniform.ids.back();  // the texture of a sampler pair
          auto resource = resources_.find(target);
          if (resource == resources_.end()) continue;
          // emplace keeps the first copy when a resource is bound twice, so both bindings point at
          // the same bytes and see each other's writes. The pointer taken below stays valid as
          // more entries are added, since a std::map does not move its elements.
          contents.emplace(target, resource->second.bytes);
          call.buffers[{index, binding}] = &contents[target];
        }
      }
    }
    // Called with no lock held, so a kernel may take its time, or call something that needs the
    // device's table, without a deadlock.
    kernel->run(call);
    std::lock_guard lock(mutex_);
    for (auto &[rid, bytes] : contents) {
      auto resource = resources_.find(rid);
      // A resource freed while the kernel ran is not brought back, and a vector the kernel resized
      // is dropped, so a resource keeps the size it was created with.
      if (resource != resources_.end() && resource->second.bytes.size() == bytes.size())
        resource->second.bytes = std::move(bytes);
    }
  }
}

void define_rendering_device_compute_methods(ClassInfo &cls) {
  // The list handle is the first argument of the three calls that work inside a list, which is why
  // their handlers read their own arguments from index 1 on.
  const ArgDef list{"compute_list", QGD_TYPE_INT};
  NativeClassBuilder(cls)
      .method("uniform_set_create", &uniform_set_create,
              {{"uniforms", QGD_TYPE_ARRAY, "", 0, QGD_HINT_ARRAY_TYPE, "RDUniform"},
               {"shader", QGD_TYPE_RID},
               {"shader_set", QGD_TYPE_INT}},
              QGD_TYPE_RID)
      .method("compute_list_begin", &compute_list_begin, {}, QGD_TYPE_INT)
      .method("compute_list_bind_compute_pipeline", &bind_pipeline,
              {list, {"compute_pipeline", QGD_TYPE_RID}})
      .method("compute_list_bind_uniform_set", &bind_uniform_set,
              {list, {"uniform_set", QGD_TYPE_RID}, {"set_index", QGD_TYPE_INT}})
      .method("compute_list_dispatch", &dispatch,
              {list, {"x_groups", QGD_TYPE_INT}, {"y_groups", QGD_TYPE_INT}, {"z_groups", QGD_TYPE_INT}})
      .method("compute_list_end", &compute_list_end)
      .method("texture_create", &texture_create,
              {{"format", QGD_TYPE_OBJECT, "RDTextureFormat", 0, QGD_HINT_RESOURCE_TYPE, "RDTextureFormat"},
               {"view", QGD_TYPE_OBJECT, "RDTextureView", 0, QGD_HINT_RESOURCE_TYPE, "RDTextureView"},
               {"data", QGD_TYPE_ARRAY, "", 0, QGD_HINT_ARRAY_TYPE, "PackedByteArray"}},
              QGD_TYPE_RID, {Value::typed_array(QGD_TYPE_PACKED_BYTE_ARRAY)})
      .method("texture_get_data", &texture_get_data, {{"texture", QGD_TYPE_RID}, {"layer", QGD_TYPE_INT}},
              QGD_TYPE_PACKED_BYTE_ARRAY)
      .method(
          "texture_is_valid",
          [](NativeCall &c) {
            // Like the other validity queries it skips the guard, so any thread may ask; the call
            // is logged with the RID asked about, whatever the answer.
            const std::uint64_t rid = rid_arg(c.arg(0));
            device_of(c).log("texture_is_valid", rid);
            return Value(device_of(c).owns(rid, RidType::Texture));
          },
          {{"texture", QGD_TYPE_RID}}, QGD_TYPE_BOOL)
      .method("texture_get_format", &texture_get_format, {{"texture", QGD_TYPE_RID}},
              Ret::object("RDTextureFormat"))
      .method("sampler_create", &sampler_create,
              {{"state", QGD_TYPE_OBJECT, "RDSamplerState", 0, QGD_HINT_RESOURCE_TYPE, "RDSamplerState"}},
              QGD_TYPE_RID);
  // Index -1 stands for the return value, where the calls in rendering_device.cpp give an
  // argument's position.
  tune(cls, "texture_get_format", -1, {"RDTextureFormat", QGD_HINT_RESOURCE_TYPE, "RDTextureFormat"});
}

}  // namespace qjhost::detail
