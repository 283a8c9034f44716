#pragma once

// The count on the program's launcher icon (a dock's or task bar's), as the
// desktop's launcher-entry signal carries it. Returns at once; whether a dock
// listens is not known.

#include <cstdint>
#include <optional>

namespace shell::detail::backend {

// Shows `count` on the launcher icon; nullopt takes it away. Main thread.
void show_launcher_count(std::optional<std::int64_t> count);

}  // namespace shell::detail::backend
