/*
 * Gives the program its view of the remembered permission answers, turning the core's power kinds
 * into text keys and back. These calls run directly on main-thread state, so they belong on that
 * thread.
 */
#include "shell/site_permissions.hpp"

#include "backend/site_permissions.hpp"
#include "core/app_core.hpp"

namespace shell {

using detail::CoreAccess;

std::vector<RememberedPermission> remembered_permissions(const AppHandle& app) {
  std::vector<RememberedPermission> out;
  for (const auto& r : CoreAccess::of(app).powers().list())
    out.push_back({r.origin, std::string(detail::power_key(r.kind)), r.allowed});
  return out;
}

bool forget_permission(const AppHandle& app, const std::string& origin, const std::string& kind) {
  const auto power = detail::power_from_key(kind);
  // An unknown kind gives false, just as a missing answer does, and is never dereferenced.
  return power && CoreAccess::of(app).powers().forget(origin, *power);
}

void forget_all_permissions(const AppHandle& app) { CoreAccess::of(app).powers().forget_all(); }

void show_site_permissions(const AppHandle&) { detail::backend::show_site_permissions(); }

}  // namespace shell
