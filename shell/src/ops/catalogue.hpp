#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/operation.hpp"
#include "shell/command.hpp"
#include "shell/error.hpp"
#include "shell/permissions.hpp"

namespace shell::detail {

// One function per area, each in ops/<area>.cpp.
Operations app_operations();
Operations event_operations();
Operations http_operations();
Operations window_operations();
Operations webview_operations();
Operations opener_operations();
Operations resources_operations();
Operations path_operations();
Operations image_operations();
Operations deep_link_operations();
Operations menu_operations();
Operations tray_operations();
Operations badge_operations();

// Every row the shell serves, from all areas.
Operations shell_operations();

// The shell's rows and the application's commands, keyed by name. A name
// served twice is an error.
Result<Catalogue> build_catalogue(std::vector<Command> app_commands);

}  // namespace shell::detail
