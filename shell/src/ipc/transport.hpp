#pragma once

// The rules of the call transport, whatever carries it: who called, how large
// a body may be, and the one reply envelope. The backend only translates its
// messages to and from these.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/page_call.hpp"
#include "shell/command.hpp"
#include "shell/permissions.hpp"

namespace shell::detail {

struct AppCore;

// {"ok":true,"value":...} or {"ok":false,"error":{"kind":...,"message":...}}.
std::string envelope(const CommandResult& result);

// Answers every request exactly once, on every path: `done` runs on the main
// thread, now or when a row that answers later has its answer. Never throws.
void answer_call(const std::shared_ptr<AppCore>& core, CallRequest request,
                 std::function<void(CallReply)> done) noexcept;

}  // namespace shell::detail
