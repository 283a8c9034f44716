#pragma once

// The runtime thread's event loop, which carries the portable runtime's tasks
// and timers and the HTTP client's exchanges.

#include <chrono>
#include <functional>

namespace shell::detail::backend {

// Runs `work` on the runtime thread after the current event there; any thread.
void post_runtime(std::function<void()> work);
// The same, no earlier than `delay` from now.
void post_runtime_after(std::chrono::milliseconds delay, std::function<void()> work);

}  // namespace shell::detail::backend
