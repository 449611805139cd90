/*
 * Implements the Image class: a table of format sizes, the input checks, the stored pixels and the
 * script-facing methods. The two static creators and set_data collect their arguments into an
 * ImageData, pass it through valid() and store it only when that returns true. The getters go the
 * other way, through read(), which works on a copy taken under the object's mutex. A format number
 * is an index into both the size table and the list of constant names, so the two must stay in the
 * same order.
 */
#include "rendering/image.h"

#include <array>
#include <string>

#include "base/prints.h"
#include "base/text.h"
#include "classdb/classdb.h"
#include "classdb/native_builder.h"
#include "object/object_value.h"
#include "rendering/classes.h"
#include "variant/convert.h"

namespace qjhost::detail {

namespace {

constexpr const char *kFile = "core/io/image.cpp";
constexpr std::uint32_t kConst = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_CONST;
// The limits are 2^24 for a side and 2^28 for the pixel count, so two sides that pass the first
// limit can still fail the second. 16384x16384 is exactly 2^28 and passes; 16385x16384 does not.
constexpr std::int64_t kMaxSide = 16777216;
constexpr std::int64_t kMaxPixels = 268435456;

// A row has either pixel_bytes or the two block fields set. image_data_size() takes pixel_bytes >
// 0 as the sign of an uncompressed format and otherwise divides by block, so a row with both at 0
// would divide by zero.
struct FormatInfo {
  const char *name;
  int pixel_bytes;  // uncompressed formats; 0 for block formats
  int block;        // block side in pixels (block formats)
  int block_bytes;
};

// The engine's format names (as its size error prints them) and sizes.
constexpr std::array<FormatInfo, kImageFormatMax> kFormats{{
    {"Lum8", 1, 0, 0},
    {"LumAlpha8", 2, 0, 0},
    {"Red8", 1, 0, 0},
    {"RedGreen", 2, 0, 0},
    {"RGB8", 3, 0, 0},
    {"RGBA8", 4, 0, 0},
    {"RGBA4444", 2, 0, 0},
    {"RGBA5551", 2, 0, 0},
    {"RFloat", 4, 0, 0},
    {"RGFloat", 8, 0, 0},
    {"RGBFloat", 12, 0, 0},
    {"RGBAFloat", 16, 0, 0},
    {"RHalf", 2, 0, 0},
    {"RGHalf", 4, 0, 0},
    {"RGBHalf", 6, 0, 0},
    {"RGBAHalf", 8, 0, 0},
    {"RGBE9995", 4, 0, 0},
    {"DXT1 RGB8", 0, 4, 8},
    {"DXT3 RGBA8", 0, 4, 16},
    {"DXT5 RGBA8", 0, 4, 16},
    {"RGTC Red8", 0, 4, 8},
    {"RGTC RedGreen8", 0, 4, 16},
    {"BPTC_RGBA", 0, 4, 16},
    {"BPTC_RGBF", 0, 4, 16},
    {"BPTC_RGBFU", 0, 4, 16},
    {"ETC", 0, 4, 8},
    {"ETC2_R11", 0, 4, 8},
    {"ETC2_R11S", 0, 4, 8},
    {"ETC2_RG11", 0, 4, 16},
    {"ETC2_RG11S", 0, 4, 16},
    {"ETC2_RGB8", 0, 4, 8},
    {"ETC2_RGBA8", 0, 4, 16},
    {"ETC2_RGB8A1", 0, 4, 8},
    {"ETC2_RA_AS_RG", 0, 4, 16},
    {"FORMAT_DXT5_RA_AS_RG", 0, 4, 16},
    {"ASTC_4x4", 0, 4, 16},
    {"ASTC_4x4_HDR", 0, 4, 16},
    {"ASTC_8x8", 0, 8, 16},
    {"ASTC_8x8_HDR", 0, 8, 64},
    {"R16", 2, 0, 0},
    {"RG16", 4, 0, 0},
    {"RGB16", 6, 0, 0},
    {"RGBA16", 8, 0, 0},
    {"R16Int", 2, 0, 0},
    {"RG16Int", 4, 0, 0},
    {"RGB16Int", 6, 0, 0},
    {"RGBA16Int", 8, 0, 0},
}};

// The engine's checks of create_from_data and set_data, in its order; false after the error.
bool valid(const ImageData &d, const char *function) {
  // Width is checked fully before height, and the first failure returns, so a 0x0 image reports
  // the width only and the caller sees one error.
  const char *axis[] = {"width", "height"};
  const std::int64_t sides[] = {d.width, d.height};
  for (int i = 0; i < 2; ++i) {
    if (sides[i] <= 0) {
      QJH_ERROR(
          cat("The Image ", axis[i], " specified (", sides[i], " pixels) must be greater than 0 pixels."),
          function, kFile);
      return false;
    }
    if (sides[i] > kMaxSide) {
      QJH_ERROR(cat("The Image ", axis[i], " specified (", sides[i], " pixels) cannot be greater than ",
                    kMaxSide, " pixels."),
                function, kFile);
      return false;
    }
  }
  // The product cannot overflow here: both sides are already known to be at most 2^24, so it is at
  // most 2^48. Moving this above the loop would lose that.
  if (d.width * d.height > kMaxPixels) {
    QJH_ERROR("Too many pixels for Image. Maximum is 16777216x16777216 = 268435456 pixels.", function, kFile);
    return false;
  }
  // Must come before the size check, which dereferences the optional from image_data_size() and
  // indexes kFormats with the format. With the format in range and both sides positive, the
  // optional has a value.
  if (d.format < 0 || d.format >= kImageFormatMax) {
    QJH_ERROR(cat("The Image format specified (", d.format, ") is out of range. See Image's Format enum."),
              function, kFile);
    return false;
  }
  // Mipmap chains are not simulated: an image with mipmaps needs the base level only.
  const std::uint64_t expected = *image_data_size(d.width, d.height, d.format);
  // The size must match exactly; longer data fails as well as shorter. A 2x2 RGBA8 image needs 2 *
  // 2 * 4 = 16 bytes. For block formats, whose pixel_bytes is 0, the message prints 1 as the third
  // factor.
  if (d.bytes.size() != expected) {
    const FormatInfo &f = kFormats[static_cast<std::size_t>(d.format)];
    QJH_ERROR(cat("Expected Image data size of ", d.width, "x", d.height, "x",
                  f.pixel_bytes > 0 ? f.pixel_bytes : 1, " (", f.name, " without mipmaps) = ", expected,
                  " bytes, got ", d.bytes.size(), " bytes instead."),
              function, kFile);
    return false;
  }
  return true;
}

// For methods with a receiver only; the static creators build their own ImageObject instead.
ImageObject &image(NativeCall &c) {
  return c.self_as<ImageObject>();
}

// The indexes follow the argument order that create_from_data and set_data both declare below:
// width, height, use_mipmaps, format, data. A change to either declaration must be made here too.
ImageData data_args(NativeCall &c) {
  ImageData d;
  d.width = to_int(c.arg(0));
  d.height = to_int(c.arg(1));
  d.mipmaps = to_bool(c.arg(2));
  d.format = to_int(c.arg(3));
  d.bytes = c.arg(4).as_bytes();
  return d;
}

// The result value is made before the checks, and both outcomes return it. When valid() fails, the
// object keeps its default ImageData: 0x0, format 0 and no bytes.
Value create_from_data(NativeCall &c) {
  auto *out = new ImageObject();
  Value held = object_value(out);
  ImageData d = data_args(c);
  if (valid(d, "initialize_data")) out->set_data(std::move(d));
  return held;
}

// Fills the bytes with zeros to the length valid() expects, so good input passes its size check.
// For a side of 0 or less or an unknown format the bytes stay empty, and valid() stops at that
// check before it compares sizes.
Value empty_image(NativeCall &c) {
  auto *out = new ImageObject();
  Value held = object_value(out);
  ImageData d;
  d.width = to_int(c.arg(0));
  d.height = to_int(c.arg(1));
  d.mipmaps = to_bool(c.arg(2));
  d.format = to_int(c.arg(3));
  const std::optional<std::uint64_t> size = image_data_size(d.width, d.height, d.format);
  if (size && d.width > 0 && d.height > 0) d.bytes.assign(*size, 0);
  if (valid(d, "initialize_data")) out->set_data(std::move(d));
  return held;
}

// The field function gets a copy of the whole image, pixels included, and runs after the lock is
// released. Even get_width copies the bytes, but a getter cannot see a half-finished set_data.
template <class F>
Value read(NativeCall &c, F field) {
  return field(image(c).data());
}

}  // namespace

// Gives no value for a negative side as well, while a side of 0 gives 0 bytes. Callers must test
// the result unless they have checked the sides and the format first, as valid() does.
std::optional<std::uint64_t> image_data_size(std::int64_t width, std::int64_t height, std::int64_t format) {
  if (format < 0 || format >= kImageFormatMax || width < 0 || height < 0) return std::nullopt;
  const FormatInfo &f = kFormats[static_cast<std::size_t>(format)];
  const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
  if (f.pixel_bytes > 0) return w * h * static_cast<std::uint64_t>(f.pixel_bytes);
  const auto b = static_cast<std::uint64_t>(f.block);
  // Partial blocks count as whole ones, so both sides round up. A 5x5 DXT1 image has (5 + 3) / 4 =
  // 2 blocks a side, so it takes 2 * 2 * 8 = 32 bytes.
  return ((w + b - 1) / b) * ((h + b - 1) / b) * static_cast<std::uint64_t>(f.block_bytes);
}

// The name must match the one define_image_class() registers, because the class info is looked up
// again for each new object.
ImageObject::ImageObject() : ResourceObject(classdb::find(Name("Image"))) {}

ImageData ImageObject::data() const {
  // This is the class's own mutex_, which hides the private one ResourceObject keeps for the path.
  // The two locks are independent.
  std::lock_guard lock(mutex_);
  return data_;
}

// Replaces all fields under one lock, so width, format and bytes stay consistent with each other.
// It checks nothing itself; the script methods in this file run valid() first.
bool ImageObject::set_data(ImageData data) {
  std::lock_guard lock(mutex_);
  data_ = std::move(data);
  return true;
}

void define_image_class() {
  ClassInfo &cls = classdb::define_native(
      "Image", "Resource", []() -> Object * { return new ImageObject(); }, true);
  const ArgDef format_arg = enum_arg("format", "Image.Format");
  constexpr std::uint32_t kStatic = QGD_METHOD_FLAG_NORMAL | QGD_METHOD_FLAG_STATIC;
  NativeClassBuilder(cls)
      .method(
          "get_width",
          [](NativeCall &c) { return read(c, [](const ImageData &d) { return Value(d.width); }); }, {},
          QGD_TYPE_INT, {}, kConst)
      .method(
          "get_height",
          [](NativeCall &c) { return read(c, [](const ImageData &d) { return Value(d.height); }); }, {},
          QGD_TYPE_INT, {}, kConst)
      .method(
          "has_mipmaps",
          [](NativeCall &c) { return read(c, [](const ImageData &d) { return Value(d.mipmaps); }); }, {},
          QGD_TYPE_BOOL, {}, kConst)
      .method(
          "get_format",
          [](NativeCall &c) { return read(c, [](const ImageData &d) { return Value(d.format); }); }, {},
          Ret::enumeration("Image.Format"), {}, kConst)
      .method(
          "get_data",
          [](NativeCall &c) {
            return read(c, [](const ImageData &d) { return Value::packed_bytes(d.bytes); });
          },
          {}, QGD_TYPE_PACKED_BYTE_ARRAY, {}, kConst)
      .method(
          "get_data_size",
          [](NativeCall &c) {
            return read(c,
                        [](const ImageData &d) { return Value(static_cast<std::int64_t>(d.bytes.size())); });
          },
          {}, QGD_TYPE_INT, {}, kConst)
      .method("create_empty", &empty_image,
              {{"width", QGD_TYPE_INT}, {"height", QGD_TYPE_INT}, {"use_mipmaps", QGD_TYPE_BOOL}, format_arg},
              Ret::object("Image"), {}, kStatic)
      .method("create_from_data", &create_from_data,
              {{"width", QGD_TYPE_INT},
               {"height", QGD_TYPE_INT},
               {"use_mipmaps", QGD_TYPE_BOOL},
               format_arg,
               {"data", QGD_TYPE_PACKED_BYTE_ARRAY}},
              Ret::object("Image"), {}, kStatic)
      .method("set_data",
              [](NativeCall &c) {
                ImageData d = data_args(c);
                // On bad input the error names set_data, the old image stays in place, and the
                // script still gets a null value back.
                if (valid(d, "set_data")) image(c).set_data(std::move(d));
                return Value();
              },
              {{"width", QGD_TYPE_INT},
               {"height", QGD_TYPE_INT},
               {"use_mipmaps", QGD_TYPE_BOOL},
               format_arg,
               {"data", QGD_TYPE_PACKED_BYTE_ARRAY}})
      .method(
          "is_empty",
          [](NativeCall &c) { return read(c, [](const ImageData &d) { return Value(d.bytes.empty()); }); },
          {}, QGD_TYPE_BOOL, {}, kConst);
  // Has to follow the declarations above, since tune() searches the methods the class already has.
  // Index -1 picks the return info, which gets the Image resource hint.
  for (const char *m : {"create_empty", "create_from_data"})
    tune(cls, m, -1, {"Image", QGD_HINT_RESOURCE_TYPE, "Image"});
  // The script constants share kMaxSide with valid(), so the published limits and the enforced
  // ones cannot drift apart.
  NativeClassBuilder(cls).constant("", "MAX_WIDTH", kMaxSide).constant("", "MAX_HEIGHT", kMaxSide);
  // The position in this list is the value of the constant, and the same number selects the row in
  // kFormats. The list needs kImageFormatMax entries, or the loop below reads past its end.
  static constexpr const char *kNames[] = {
      "L8",           "LA8",        "R8",           "RG8",           "RGB8",          "RGBA8",
      "RGBA4444",     "RGB565",     "RF",           "RGF",           "RGBF",          "RGBAF",
      "RH",           "RGH",        "RGBH",         "RGBAH",         "RGBE9995",      "DXT1",
      "DXT3",         "DXT5",       "RGTC_R",       "RGTC_RG",       "BPTC_RGBA",     "BPTC_RGBF",
      "BPTC_RGBFU",   "ETC",        "ETC2_R11",     "ETC2_R11S",     "ETC2_RG11",     "ETC2_RG11S",
      "ETC2_RGB8",    "ETC2_RGBA8", "ETC2_RGB8A1",  "ETC2_RA_AS_RG", "DXT5_RA_AS_RG", "ASTC_4x4",
      "ASTC_4x4_HDR", "ASTC_8x8",   "ASTC_8x8_HDR", "R16",           "RG16",          "RGB16",
      "RGBA16",       "R16I",       "RG16I",        "RGB16I",        "RGBA16I"};
  for (std::int64_t i = 0; i < kImageFormatMax; ++i)
    NativeClassBuilder(cls).constant("Format", std::string("FORMAT_") + kNames[i], i);
  NativeClassBuilder(cls).constant("Format", "FORMAT_MAX", kImageFormatMax);
}

}  // namespace qjhost::detail
