// The compute resource methods: buffers, images, textures and samplers made on the calling lane's
// device, wrapped in an RDUniform and owned by the job; and their readback.
#include <limits>
#include <span>
#include <vector>

#include "gdx/format.h"
#include "gdx/print.h"
#include "job/class.h"
#include "job/compute_run.h"
#include "render/device.h"
#include "trace/sink.h"

namespace qj {

namespace {

// RenderingDevice.UniformType, TextureType, TextureUsageBits and DataFormat values.
constexpr std::int64_t kUniformImage = 3, kUniformSamplerWithTexture = 1, kUniformBuffer = 7,
                       kStorageBuffer = 8;
constexpr std::int64_t kTexture2D = 1, kTexture3D = 2;
// Bit flags that are OR-ed together. A 2D storage image gets 8 | 64 | 128 | 256 = 456 and a
// sampled 2D texture 1 | 64 | 128 | 256 = 449.
constexpr std::int64_t kUsageSampling = 1, kUsageStorage = 8, kUsageCanUpdate = 64, kUsageCopyFrom = 128,
                       kUsageCopyTo = 256;
constexpr std::int64_t kDataFormatRgba8 = 36, kDataFormatMax = 232;
// Image.Format: 0 to 46 are formats, FORMAT_MAX is 47.
constexpr std::int64_t kImageFormatMax = 47;

// One texture request, its fields in the order the callers' brace lists fill them. `format` is a
// DataFormat number, not an Image.Format.
struct Texture {
  std::int64_t type, width, height, depth, format, usage;
  gdx::PackedByteArray data;
};

// Builds the format and view objects and asks the device for the texture. The result is an empty
// Rid when either object could not be instantiated.
gdx::Rid create_texture(const gdx::Object &device, const Texture &t) {
  const gdx::Variant format_value = gdx::instantiate(GDX_NAME("RDTextureFormat"));
  const gdx::Variant view = gdx::instantiate(GDX_NAME("RDTextureView"));
  const gdx::Object format = format_value.to_object();
  if (format.is_null() || view.to_object().is_null()) return {};
  format.call(GDX_NAME("set_texture_type"), t.type);
  format.call(GDX_NAME("set_width"), t.width);
  format.call(GDX_NAME("set_height"), t.height);
  format.call(GDX_NAME("set_depth"), t.depth);
  format.call(GDX_NAME("set_format"), t.format);
  format.call(GDX_NAME("set_usage_bits"), t.usage);
  // texture_create takes an Array[PackedByteArray] with one entry per array layer. 2D and 3D
  // textures have a single layer, so there is one entry; for a 3D texture it holds the depth
  // slices back to back.
  gdx::Array data = gdx::Array::typed(QGD_TYPE_PACKED_BYTE_ARRAY);
  data.push_back(t.data);
  return rid_of(device.call(GDX_NAME("texture_create"), format_value, view, data));
}

// The format narrowed as a 32-bit DataFormat; none (after the conversion error) when it is not one.
std::optional<std::int64_t> data_format(std::int64_t format) {
  // An out-of-range value on either side becomes the 32-bit maximum instead of wrapping.
  // 4294967332 (2^32 + 36) would wrap to 36 and pass as RGBA8; here it becomes 2147483647 and the
  // next check refuses it.
  const std::int64_t narrowed =
      format > std::numeric_limits<std::int32_t>::max() || format < std::numeric_limits<std::int32_t>::min()
          ? std::numeric_limits<std::int32_t>::max()
          : format;
  if (narrowed < 0 || narrowed >= kDataFormatMax) {
    GDX_ERROR("invalid DataFormat variant");
    return std::nullopt;
  }
  return narrowed;
}

// The uniform's last id: the texture of a sampled texture's [sampler, texture].
gdx::Rid uniform_rid(const UniformHandle &uniform) {
  // A null uniform and one without ids both give an empty Rid, which the readback methods catch
  // with is_valid() before they touch the device.
  if (uniform.is_null()) return {};
  const gdx::Array ids = uniform.object().call(GDX_NAME("get_ids")).to_array();
  if (ids.empty()) return {};
  return rid_of(ids[ids.size() - 1]);
}

}  // namespace

// The lane check every resource method makes first: the calling thread's lane device, or none
// after the error.
static gdx::Object lane_device(const Job &job, const char *method) {
  gdx::Object device = LaneDevice::current();
  if (device.is_null())
    GDX_ERROR(gdx::format("Job: '{}' can only call {}() on its render lane.", job.id_name(), method));
  return device;
}

// Wraps the RIDs in a new uniform of the type and records them as the job's.
static UniformHandle track_uniform(const Job &job, std::int64_t type, std::vector<gdx::Rid> rids,
                                   bool texture_last) {
  const gdx::Variant value = gdx::instantiate(GDX_NAME("RDUniform"));
  const gdx::Object uniform = value.to_object();
  if (uniform.is_null()) return {};
  uniform.call(GDX_NAME("set_uniform_type"), type);
  // The ids are added in the order of `rids`, and that order matters: uniform_rid() later reads
  // the last one back as the resource.
  for (const gdx::Rid &rid : rids) uniform.call(GDX_NAME("add_id"), rid);
  {
    // The render slot's mutex covers just the list updates. The uniform is filled before it is
    // taken and track_rids() runs after it is released, so no engine call happens under the lock.
    std::lock_guard lock(job.render_slot().mutex);
    ComputeState &state = job.render_slot().compute;
    state.owned.insert(state.owned.end(), rids.begin(), rids.end());
    // With `texture_last` set, `rids` must not be empty and must end with the texture, since
    // back() is taken as the texture here and for the lane's record below.
    if (texture_last) state.textures.push_back(rids.back());
  }
  KnownRids known;
  if (texture_last) known.textures.push_back(rids.back());
  LaneDevice::track_rids(rids, known);
  return UniformHandle::from_variant(value);
}

// The shared body of both buffer methods, which differ in the device method named by `create` and
// in the uniform type. `method` is the script-facing name used in the lane error.
static UniformHandle buffer_uniform(const Job &job, const char *method, const char *create, std::int64_t type,
                                    const gdx::PackedByteArray &buffer) {
  const gdx::Object device = lane_device(job, method);
  if (device.is_null()) return {};
  // The device takes the size in bytes first, then the initial contents; both come from the same
  // array, so they agree.
  const gdx::Rid rid = rid_of(device.call(gdx::StringName(create), buffer.size(), buffer));
  return track_uniform(job, type, {rid}, false);
}

UniformHandle Job::provide_storage_buffer(gdx::PackedByteArray buffer) const {
  return buffer_uniform(*this, "_provide_storage_buffer", "storage_buffer_create", kStorageBuffer, buffer);
}

UniformHandle Job::provide_uniform_buffer(gdx::PackedByteArray buffer) const {
  return buffer_uniform(*this, "_provide_uniform_buffer", "uniform_buffer_create", kUniformBuffer, buffer);
}

// Uploads the image's bytes as they are: `format` tells the device how to read them and nothing is
// converted, so it has to match the image's own pixel layout. `refused` reports a rejected format
// apart from the returned Rid, so the caller can stop before wrapping anything.
static gdx::Rid create_2d_texture(const gdx::Object &device, const ImageHandle &img, std::int64_t format,
                                  std::int64_t base_usage, bool &refused) {
  const gdx::Object image = img.object();
  const std::int64_t width = image.call(GDX_NAME("get_width")).to_int();
  const std::int64_t height = image.call(GDX_NAME("get_height")).to_int();
  const std::optional<std::int64_t> data = data_format(format);
  refused = !data;
  if (!data) return {};
  const gdx::PackedByteArray bytes =
      image.call(GDX_NAME("get_data")).try_as<gdx::PackedByteArray>().value_or(gdx::PackedByteArray());
  return create_texture(device, Texture{kTexture2D, width, height, 1, *data,
                                        base_usage | kUsageCanUpdate | kUsageCopyFrom | kUsageCopyTo, bytes});
}

UniformHandle Job::provide_uniform_image_2d(ImageHandle img, std::int64_t format) const {
  const gdx::Object device = lane_device(*this, "_provide_uniform_image_2d");
  // The lane check comes first, so a call from the wrong thread is reported even when the image is
  // null. A null image on the right lane returns a null uniform without an error.
  if (device.is_null() || img.is_null()) return {};
  bool refused = false;
  const gdx::Rid texture = create_2d_texture(device, img, format, kUsageStorage, refused);
  if (refused) return {};
  return track_uniform(*this, kUniformImage, {texture}, true);
}

UniformHandle Job::provide_uniform_texture_2d(ImageHandle img, std::int64_t format) const {
  const gdx::Object device = lane_device(*this, "_provide_uniform_texture_2d");
  if (device.is_null() || img.is_null()) return {};
  bool refused = false;
  const gdx::Rid texture = create_2d_texture(device, img, format, kUsageSampling, refused);
  if (refused) return {};
  // The sampler state is passed with its default settings. It is made after the texture, so a
  // refused format leaves no sampler behind.
  const gdx::Variant state = gdx::instantiate(GDX_NAME("RDSamplerState"));
  const gdx::Rid sampler = rid_of(device.call(GDX_NAME("sampler_create"), state));
  // Sampler first, texture last: the engine expects this order for a combined uniform, and
  // uniform_rid() and track_uniform() rely on it to find the texture.
  return track_uniform(*this, kUniformSamplerWithTexture, {sampler, texture}, true);
}

UniformHandle Job::provide_uniform_texture_3d(ImageTexture3DHandle img) const {
  const gdx::Object device = lane_device(*this, "_provide_uniform_texture_3d");
  if (device.is_null() || img.is_null()) return {};
  const gdx::Object texture = img.object();
  // get_data blocks off the main thread until the main thread flushes: nothing of the job is
  // held here.
  const gdx::Array layers = texture.call(GDX_NAME("get_data")).to_array();
  // The slices are joined in layer order into one block. For 2 x 2 x 3 in RGBA8, each slice is 2 *
  // 2 * 4 = 16 bytes and the block is 48.
  std::vector<std::uint8_t> bytes;
  for (std::int64_t i = 0; i < layers.size(); ++i) {
    const gdx::Object layer = layers[i].to_object();
    if (layer.is_null()) continue;
    const gdx::PackedByteArray data =
        layer.call(GDX_NAME("get_data")).try_as<gdx::PackedByteArray>().value_or(gdx::PackedByteArray());
    bytes.insert(bytes.end(), data.data(), data.data() + data.size());
  }
  const std::int64_t width = texture.call(GDX_NAME("get_width")).to_int();
  const std::int64_t height = texture.call(GDX_NAME("get_height")).to_int();
  const std::int64_t depth = texture.call(GDX_NAME("get_depth")).to_int();
  // The data format is fixed to RGBA8 here, unlike the 2D methods, which take it from the caller.
  // The usage is 8 | 64 = 72, and the result is bound as a storage image without a sampler.
  const gdx::Rid rid = create_texture(
      device, Texture{kTexture3D, width, height, depth, kDataFormatRgba8, kUsageStorage | kUsageCanUpdate,
                      gdx::PackedByteArray::from_bytes(bytes.data(), bytes.size())});
  return track_uniform(*this, kUniformImage, {rid}, true);
}

// Unlike the provide methods, this returns an empty array without printing an error when the
// thread has no lane device or the uniform has no valid id.
gdx::PackedByteArray Job::read_buffer(UniformHandle uniform) const {
  const gdx::Rid rid = uniform_rid(uniform);
  const gdx::Object device = LaneDevice::current();
  if (!rid.is_valid() || device.is_null()) return {};
  const std::int64_t span = Trace::begin(self(), "readback", JobTraceKind::WORK, id().as_int());
  // Offset 0 and size 0 ask for the whole buffer.
  gdx::PackedByteArray out = device.call(GDX_NAME("buffer_get_data"), rid, 0, 0)
                                 .try_as<gdx::PackedByteArray>()
                                 .value_or(gdx::PackedByteArray());
  Trace::end(span);
  return out;
}

ImageHandle Job::read_image(UniformHandle uniform, std::int32_t width, std::int32_t height,
                            std::int64_t format) const {
  // This is an Image.Format (0 to 46), a different numbering from the DataFormat given when the
  // texture was made. It is checked before anything is read from the device.
  if (format < 0 || format >= kImageFormatMax) {
    GDX_ERROR("Job: _read_image() was given an unknown Image.Format.");
    return {};
  }
  const gdx::Rid rid = uniform_rid(uniform);
  const gdx::Object device = LaneDevice::current();
  if (!rid.is_valid() || device.is_null()) return {};
  // The span opens after the early returns, so none of them leaves it open, and it closes after
  // the Image is built, so that time is counted as readback too.
  const std::int64_t span = Trace::begin(self(), "readback", JobTraceKind::WORK, id().as_int());
  const gdx::PackedByteArray bytes = device.call(GDX_NAME("texture_get_data"), rid, 0)
                                         .try_as<gdx::PackedByteArray>()
                                         .value_or(gdx::PackedByteArray());
  ImageHandle image;
  if (!bytes.empty()) {
    const gdx::Object class_db = gdx::singleton(GDX_NAME("ClassDB"));
    // The static method is called through ClassDB. The `false` says the bytes hold no mipmaps, so
    // their count must fit width, height and format exactly.
    image = ImageHandle::from_variant(class_db.call(GDX_NAME("class_call_static"), GDX_NAME("Image"),
                                                    GDX_NAME("create_from_data"), width, height, false,
                                                    format, bytes));
    // The engine never returns null here: a refusal is an empty image, which is no result.
    if (!image.is_null() && image.object().call(GDX_NAME("is_empty")).to_bool()) image = ImageHandle();
  }
  Trace::end(span);
  return image;
}

// Submits and waits on the lane's device, blocking the calling thread. ComputeRun::run() makes the
// same call between its dispatch and _compute, so results of the job's own dispatch are ready
// there without calling this.
void Job::sync() const {
  const gdx::Object device = lane_device(*this, "sync");
  if (!device.is_null()) ComputeRun::sync(self(), device);
}

}  // namespace qj
