// The engine classes the rendering simulation adds, in definition order: one list, so that the
// comparison with the real engine's ClassDB covers each of them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "qgd_interface.h"

namespace qjhost::detail {

inline constexpr std::array<std::string_view, 11> kRenderingClasses{
    "ProjectSettings", "RDUniform",       "RDTextureFormat", "RDTextureView", "RDSamplerState", "Image",
    "RenderingServer", "RenderingDevice", "RDShaderSPIRV",   "RDShaderFile",  "ImageTexture3D",
};

struct ClassInfo;

// The builder types arguments and returns by variant type (and class) only; these add what the
// engine reports besides: an enum or bit-field usage, a resource or typed-array hint.
inline constexpr std::uint32_t kEnumUsage = QGD_USAGE_DEFAULT | QGD_USAGE_CLASS_IS_ENUM;
inline constexpr std::uint32_t kBitfieldUsage = QGD_USAGE_DEFAULT | 512u;  // PROPERTY_USAGE_CLASS_IS_BITFIELD
struct InfoTune {
  std::string_view class_name;  // empty: unchanged
  std::uint32_t hint = QGD_HINT_NONE;
  std::string_view hint_string;
  std::uint32_t usage = QGD_USAGE_DEFAULT;
};
// arg -1 is the return value.
void tune(ClassInfo &cls, std::string_view method, int arg, const InfoTune &info);
void set_return_class(ClassInfo &cls, std::string_view method, std::string_view class_name);

// Defines them (called once from the native class list, after Resource).
void define_rendering_classes();

}  // namespace qjhost::detail
