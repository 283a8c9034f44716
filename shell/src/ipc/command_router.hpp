#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "shell/command.hpp"
#include "shell/permissions.hpp"

namespace shell::detail {

struct AppCore;
class PageStream;

// Calls one page may have waiting for a later answer; more are refused.
inline constexpr std::size_t MAX_PENDING_CALLS = 64;

// Routes one call, whose body is {"command":"<name>","args":{...}}: checks the
// caller against the permission table before anything else, then runs the
// catalogue's row. `done` gets the one answer, now or, for a row that answers
// later, on the main thread before the row's deadline. A handler that throws
// is answered as "failed".
void route_command(const std::shared_ptr<AppCore>& core, const CallSite& site,
                   std::string_view body, std::function<std::shared_ptr<PageStream>()> open_stream,
                   std::function<void(CommandResult)> done);

}  // namespace shell::detail
