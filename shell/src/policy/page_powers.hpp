#pragma once

// What a page may have from the desktop beyond the program's own operations:
// notifications, the launcher badge, devices and the like. The one rule every
// backend's requests are answered by (the engines' defaults differ by kind):
// the backend names the kind and the requesting frame's origin, asks its
// delegate (which holds the remembered answers) and does what the answer says.

#include <string>
#include <string_view>
#include <vector>

#include "shell/permissions.hpp"

namespace shell::detail {

struct PowerAnswers;

enum class PagePower {
  notifications,
  badge,
  camera,
  microphone,
  display_capture,
  location,
  clipboard_read,
  other,  // pointer lock, storage access, media keys, device lists, ...
};

enum class PowerAnswer {
  grant,   // at once, without asking
  ask,     // the user decides (a prompt, or an answer remembered from one)
  refuse,  // at once, without asking
};

// Origins the table admits as remote callers get notifications and the badge
// outright (the user installed the service's own program; the desktop's
// per-application notification switch is theirs), and are asked about the
// devices and clipboard reads (until they answer: an answer remembered from a
// prompt stands, `remembered`, policy/power_answers.hpp); everything else,
// and every other origin (a foreign frame, our asset origin), is refused.
PowerAnswer decide_page_power(const PermissionTable& table, const PowerAnswers& remembered,
                              std::string_view origin, PagePower kind);

// The admitted remote origins that have one concrete address
// ("https://host[:port]"), for engines that take their grants before the first
// page loads. Patterns with any port are left to decide_page_power at request time.
std::vector<std::string> origins_granted_up_front(const PermissionTable& table);

// The kind's name as the prompt and the remembered answers show it.
std::string_view power_name(PagePower kind);

}  // namespace shell::detail
