// The engine classes the rendering simulation adds, in definition order: one list, so that the
// comparison with the real engine's ClassDB covers each of them.
#pragma once

#include <array>
#include <string_view>

namespace qjhost::detail {

inline constexpr std::array<std::string_view, 6> kRenderingClasses{
    "ProjectSettings", "RenderingServer", "RenderingDevice",
    "RDShaderSPIRV",   "RDShaderFile",    "ImageTexture3D",
};

struct ClassInfo;

// The builder types a return by variant type only; this names the class of a returned object.
void set_return_class(ClassInfo &cls, std::string_view method, std::string_view class_name);

// Defines them (called once from the native class list, after Resource).
void define_rendering_classes();

}  // namespace qjhost::detail
