#pragma once

// The one way our code runs from a GLib callback: an exception stops here,
// is logged, and the callback answers with a safe value. An exception that
// unwound through GLib's C frames would leave its state broken (or end the
// process).

#include <glib.h>

#include <exception>
#include <type_traits>
#include <utility>

namespace shell::glib {

// Logs the exception being handled, at `where`.
inline void log_stopped_exception(const char* where) noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    g_critical("%s: exception stopped at the C boundary: %s", where, e.what());
  } catch (...) {
    g_critical("%s: exception stopped at the C boundary", where);
  }
}

// Runs `fn` and returns what it returns; if it throws, logs `where` and what
// was thrown, and returns `fallback`.
template <class F, class R = std::invoke_result_t<F&>>
requires(!std::is_void_v<R>) R guarded(const char* where, std::type_identity_t<R> fallback, F&& fn)
noexcept {
  try {
    return fn();
  } catch (...) {
    log_stopped_exception(where);
    return fallback;
  }
}

// Runs `fn`; whether it ran to its end (false: it threw, and that was logged).
template <class F>
requires std::is_void_v<std::invoke_result_t<F&>>
bool guarded(const char* where, F&& fn) noexcept {
  try {
    fn();
    return true;
  } catch (...) {
    log_stopped_exception(where);
    return false;
  }
}

}  // namespace shell::glib
