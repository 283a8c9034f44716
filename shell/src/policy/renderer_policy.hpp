#pragma once

// Whether to draw the light way (no GL in the toolkit, no hardware
// acceleration in web views). Decided once at start, from the user's wish and
// the GL renderer the machine reports.

#include <optional>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace shell::detail {

enum class RenderPath { full, light };

// What the user asked for through the environment: nothing (decide from the
// machine), or one path whatever the machine.
enum class RenderWish { automatic, light, full };

// The environment variable a user sets to force a path.
inline constexpr const char* RENDERER_VARIABLE = "QV_RENDERER";

// "light", "full", "auto" or empty (automatic); anything else is an error.
Result<RenderWish> parse_render_wish(std::string_view text);

// True when a GL_RENDERER string names a renderer that draws on the CPU.
bool is_software_renderer(std::string_view gl_renderer);

struct RenderDecision {
  RenderPath path = RenderPath::full;
  std::string reason;  // for a person reading logs
};

// A wish wins. Otherwise the light path only for a software renderer; an
// unknown renderer (no probe answer) keeps the full path, so that a machine
// with a GPU never loses it by accident.
RenderDecision decide_render_path(RenderWish wish, std::optional<std::string_view> gl_renderer);

}  // namespace shell::detail
