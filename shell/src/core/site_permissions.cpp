#include "shell/site_permissions.hpp"

#include "backend/site_permissions.hpp"
#include "core/app_core.hpp"
#include "policy/power_answers.hpp"

namespace shell {

using detail::CoreAccess;

std::vector<RememberedPermission> remembered_permissions(const AppHandle& app) {
  std::vector<RememberedPermission> out;
  for (const auto& r : detail::remembered_powers(CoreAccess::of(app).power_answers))
    out.push_back({r.origin, std::string(detail::power_key(r.kind)), r.allowed});
  return out;
}

bool forget_permission(const AppHandle& app, const std::string& origin, const std::string& kind) {
  auto& answers = CoreAccess::of(app).power_answers;
  const auto power = detail::power_from_key(kind);
  if (!power || !detail::remembered_power(answers, origin, *power)) return false;
  detail::backend::save_power_answers(detail::forget_power(answers, origin, *power));
  return true;
}

void forget_all_permissions(const AppHandle& app) {
  detail::backend::save_power_answers(detail::forget_all_powers(CoreAccess::of(app).power_answers));
}

void show_site_permissions(const AppHandle&) { detail::backend::show_site_permissions(); }

}  // namespace shell
