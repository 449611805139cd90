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

// Defines them (called once from the native class list, after Resource).
void define_rendering_classes();

}  // namespace qjhost::detail
