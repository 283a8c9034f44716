#pragma once

// The catalogue of page operations: every call a page can make is one row,
// checked against the permission table before its handler runs.

#include <functional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/command.hpp"

namespace shell::detail {

struct Operation {
  std::string name;        // what pages call, "<area>.<operation>", e.g. "window.title"
  std::string permission;  // what a capability grants, "<area>:<group>", e.g. "window:read"
  // Runs on the main thread, only for admitted callers.
  std::function<CommandResult(const AppHandle&, const Invocation&)> handler;
};

using Operations = std::vector<Operation>;

}  // namespace shell::detail
