#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/permissions.hpp"

namespace shell::detail {

struct AppCore;

// Answers one page call, whose body is {"command":"<name>","args":{...}}:
// checks the caller against the permission table, dispatches, and returns the
// JSON envelope the page interface expects:
// {"ok":true,"value":...} or {"ok":false,"error":{"kind":...,"message":...}}.
// Every call gets an answer, whatever happens.
std::string route_command(const std::shared_ptr<AppCore>& core, const CallSite& site,
                          std::string_view body);

}  // namespace shell::detail
