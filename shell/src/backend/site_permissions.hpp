#pragma once

// Where the remembered prompt answers live, and the window that lists them.

#include <string>

namespace shell::detail::backend {

// Writes the answers' file with `text`, whole or not at all, off the main
// thread. Returns at once.
void save_power_answers(std::string text);
// Shows the window of remembered answers (policy/power_answers.hpp). Main thread.
void show_site_permissions();

}  // namespace shell::detail::backend
