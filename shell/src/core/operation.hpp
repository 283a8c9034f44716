#pragma once

// The catalogue of page operations: every call a page can make is one row,
// checked against the permission table before its handler runs.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/reply.hpp"
#include "shell/app.hpp"
#include "shell/command.hpp"

namespace shell::detail {

// A row whose answer comes later (from the desktop, a worker): its handler
// starts the work and answers through the Reply, so the main thread never
// waits for it. Past the deadline the call is answered "failed", naming what
// did not answer; an answer after that is dropped.
struct Deferred {
  std::chrono::milliseconds deadline;
  std::string awaited;  // e.g. "the desktop's tray"
  std::function<void(const AppHandle&, const Invocation&, Reply)> handler;
};

struct Operation {
  std::string name;        // what pages call, "<area>.<operation>", e.g. "window.title"
  std::string permission;  // what a capability grants, "<area>:<group>", e.g. "window:read"
  // Runs on the main thread, only for admitted callers.
  std::function<CommandResult(const AppHandle&, const Invocation&)> handler;
  std::optional<Deferred> deferred = std::nullopt;  // instead of `handler`
};

using Operations = std::vector<Operation>;

// Every row served, keyed by name (ops/catalogue.hpp builds it).
using Catalogue = std::map<std::string, Operation, std::less<>>;

}  // namespace shell::detail
