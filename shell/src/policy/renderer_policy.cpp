#include "policy/renderer_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace shell::detail {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Names that renderers drawing on the CPU put in GL_RENDERER. "llvm" alone is
// not one of them: hardware drivers name the LLVM they compile shaders with.
constexpr std::array SOFTWARE_NAMES = {
    "llvmpipe",                 // Mesa's default software rasteriser
    "softpipe",                 // Mesa's reference rasteriser
    "lavapipe",                 // Mesa's software Vulkan, under a GL-on-Vulkan layer
    "swrast",                   // Mesa's older software driver
    "software rasterizer",      // what Mesa's swrast reports
    "swiftshader",              // CPU Vulkan / GL ES
    "basic render driver",      // a GL-on-Direct3D layer over the CPU fallback adapter
    "gdi generic",              // the fallback of one desktop system
    "apple software renderer",  // the fallback of another
};

}  // namespace

Result<RenderWish> parse_render_wish(std::string_view text) {
  if (text.empty() || text == "auto") return RenderWish::automatic;
  if (text == "light") return RenderWish::light;
  if (text == "full") return RenderWish::full;
  return fail(std::string(RENDERER_VARIABLE) + "=\"" + std::string(text) +
              "\" is not light, full or auto; deciding from the machine");
}

bool is_software_renderer(std::string_view gl_renderer) {
  const auto name = lower(gl_renderer);
  return std::ranges::any_of(SOFTWARE_NAMES,
                             [&](std::string_view s) { return name.find(s) != std::string::npos; });
}

RenderDecision decide_render_path(RenderWish wish, std::optional<std::string_view> gl_renderer) {
  switch (wish) {
    case RenderWish::light:
      return {RenderPath::light, std::string(RENDERER_VARIABLE) + "=light"};
    case RenderWish::full:
      return {RenderPath::full, std::string(RENDERER_VARIABLE) + "=full"};
    case RenderWish::automatic:
      break;
  }
  if (!gl_renderer || gl_renderer->empty()) return {RenderPath::full, "no GL renderer reported"};
  if (is_software_renderer(*gl_renderer))
    return {RenderPath::light, "software GL: " + std::string(*gl_renderer)};
  return {RenderPath::full, "GPU: " + std::string(*gl_renderer)};
}

}  // namespace shell::detail
