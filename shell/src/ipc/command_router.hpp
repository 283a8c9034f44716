#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "shell/command.hpp"
#include "shell/permissions.hpp"

namespace shell::detail {

struct AppCore;
class PageStream;

// Routes one call, whose body is {"command":"<name>","args":{...}}: checks the
// caller against the permission table before anything else, then runs the
// catalogue's row. A handler that throws is answered as "failed".
CommandResult route_command(const std::shared_ptr<AppCore>& core, const CallSite& site,
                            std::string_view body,
                            std::function<std::shared_ptr<PageStream>()> open_stream = {});

}  // namespace shell::detail
