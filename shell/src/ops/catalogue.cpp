/*
 * Gathers the operations pages can call into one table by name. shell_operations joins the rows of
 * each area in AREAS; build_catalogue adds the program's own commands to them, and
 * permission_catalogue lists the same names by permission.
 */
#include "ops/catalogue.hpp"

#include <array>

namespace shell::detail {
namespace {

// The areas whose rows the shell serves: one line each.
constexpr std::array AREAS = {
    &app_operations,     &event_operations,     &http_operations,      &window_operations,
    &webview_operations, &opener_operations,    &resources_operations, &path_operations,
    &image_operations,   &deep_link_operations, &menu_operations,      &tray_operations,
    &badge_operations,
};

}  // namespace

Operations shell_operations() {
  Operations all;
  for (const auto area : AREAS)
    for (auto& row : area()) all.push_back(std::move(row));
  // Each area's list is built afresh on every call, so its rows can be moved out.
  return all;
}

Result<Catalogue> build_catalogue(std::vector<Command> app_commands) {
  Catalogue catalogue;
  for (auto& row : shell_operations()) {
    // Copied because the row is moved into the catalogue, while the name still serves as key and
    // in the error.
    const std::string name = row.name;
    if (!catalogue.emplace(name, std::move(row)).second)
      return fail("page operation \"" + name + "\" is defined twice");
  }
  // Added after the shell's rows, so a command reusing a shell operation's name fails the build
  // instead of replacing it.
  for (auto& command : app_commands) {
    const std::string name = command.name;
    Operation row{std::move(command.name), std::move(command.permission),
                  std::move(command.handler)};
    if (!catalogue.emplace(name, std::move(row)).second)
      return fail("page operation \"" + name + "\" is defined twice");
  }
  return catalogue;
}

}  // namespace shell::detail

namespace shell {

PermissionCatalogue permission_catalogue(
    const std::vector<std::pair<std::string, std::string>>& app_commands) {
  PermissionCatalogue known;
  for (const auto& row : detail::shell_operations()) known[row.permission].push_back(row.name);
  for (const auto& [name, permission] : app_commands) known[permission].push_back(name);
  return known;
}

}  // namespace shell
