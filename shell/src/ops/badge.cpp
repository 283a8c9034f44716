// The "badge" rows: the Badging API's count on the program's launcher icon.
// The page interface gives admitted frames navigator.setAppBadge and
// clearAppBadge on top of them when the engine has none.
#include <cmath>

#include "backend/launcher.hpp"
#include "core/app_core.hpp"
#include "ops/arguments.hpp"
#include "ops/catalogue.hpp"
#include "policy/page_powers.hpp"

namespace shell::detail {
namespace {

constexpr const char* PERMISSION = "badge:default";
// The largest whole number a page's number holds exactly.
constexpr double MAX_COUNT = 9007199254740991.0;

// Beyond the capability, the one rule of page powers: the badge is the
// service's own pages', not our asset pages' nor any other origin's.
std::optional<CommandError> refused(const AppHandle& app, const Invocation& call) {
  if (CoreAccess::of(app).powers().decide(call.origin, PagePower::badge) == PowerAnswer::grant)
    return std::nullopt;
  return CommandError{CommandErrorKind::not_allowed, "this origin may not set the badge"};
}

CommandResult set_badge(const AppHandle& app, const Invocation& call) {
  if (auto no = refused(app, call)) return std::unexpected(*no);
  auto count = number_argument(call, "count");
  if (!count) return std::unexpected(count.error());
  if (*count < 0 || *count > MAX_COUNT || std::trunc(*count) != *count)
    return invalid(call, "count", "expected a whole number from 0");
  // 0 clears, as the Badging API says.
  backend::show_launcher_count(*count == 0 ? std::nullopt
                                           : std::optional(static_cast<std::int64_t>(*count)));
  return nullptr;
}

CommandResult clear_badge(const AppHandle& app, const Invocation& call) {
  if (auto no = refused(app, call)) return std::unexpected(*no);
  backend::show_launcher_count(std::nullopt);
  return nullptr;
}

}  // namespace

Operations badge_operations() {
  return {
      {"badge.set", PERMISSION, set_badge},
      {"badge.clear", PERMISSION, clear_badge},
  };
}

}  // namespace shell::detail
