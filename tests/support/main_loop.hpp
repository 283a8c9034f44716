#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

// Runs the default main context (the "main thread" the shell posts to) on
// this thread until `done` holds or `timeout` passes.
inline bool run_main_loop_until(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}
