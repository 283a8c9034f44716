/*
 * Lists and withdraws remembered answers for the application. A withdrawal changes the core's
 * answers first, then hands the resulting text to the backend to save.
 */
#include "shell/site_permissions.hpp"

#include "backend/site_permissions.hpp"
#include "policy/power_answers.hpp"

namespace shell {

std::vector<RememberedPermission> remembered_permissions(const AppHandle&) {
  std::vector<RememberedPermission> out;
  for (const auto& r : detail::remembered_powers())
    out.push_back({r.origin, std::string(detail::power_key(r.kind)), r.allowed});
  return out;
}

bool forget_permission(const AppHandle&, const std::string& origin, const std::string& kind) {
  const auto power = detail::power_from_key(kind);
  // An unknown kind or an origin without an answer returns false before anything is saved.
  if (!power || !detail::remembered_power(origin, *power)) return false;
  detail::backend::save_power_answers(detail::forget_power(origin, *power));
  return true;
}

void forget_all_permissions(const AppHandle&) {
  detail::backend::save_power_answers(detail::forget_all_powers());
}

void show_site_permissions(const AppHandle&) { detail::backend::show_site_permissions(); }

}  // namespace shell
