#pragma once

// The seam between the portable runtime and the platform's event loop that
// carries it (platform/glib/runtime_loop.cpp on Linux).

#include <chrono>
#include <functional>

namespace shell::detail::runtime {

// Runs `work` on the runtime thread after the current event there; any thread.
void post(std::function<void()> work);
// The same, no earlier than `delay` from now.
void post_after(std::chrono::milliseconds delay, std::function<void()> work);

}  // namespace shell::detail::runtime
