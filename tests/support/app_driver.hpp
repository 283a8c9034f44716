#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/builder.hpp"

using namespace std::chrono_literals;

// Drives a running application from a worker thread. Every call posts to the
// main thread and waits for the answer with a timeout, so the event loop is
// never blocked.
class Driver {
 public:
  explicit Driver(shell::AppHandle app) : app(std::move(app)) {}

  shell::AppHandle app;

  // Runs `body` as an async function in the window's top frame.
  shell::Result<nlohmann::json> eval(const std::string& label, const std::string& body,
                                     std::chrono::milliseconds timeout = 10s);
  std::optional<shell::WindowState> state(const std::string& label,
                                          std::chrono::milliseconds timeout = 5s);
  // Polls `done` until it holds or `timeout` passes. A wait that fails says
  // what it last saw: `seen` (when given), every window's address and page,
  // and each observer's account (the stand-in's requests).
  testing::AssertionResult wait_until(const std::function<bool()>& done,
                                      std::chrono::milliseconds timeout = 15s,
                                      const std::function<std::string()>& seen = {});
  // Waits until the window shows a fully loaded page whose address starts with `prefix`.
  testing::AssertionResult wait_for_page(const std::string& label, const std::string& prefix,
                                         std::chrono::milliseconds timeout = 15s);
  // Each window's label, title, view address, whether it is shown, minimised
  // and focused, its size, and its document's own address and state: what a
  // failed wait reports.
  std::string describe_windows();
  // Creates a 640 x 480 window "Quorvale" on the main thread, as the shell
  // requires, and waits for its page.
  testing::AssertionResult open_window(const std::string& label, const std::string& url);
  // Calls `op` through the page interface of the window's page: what it
  // answered, as {"value": …} or {"error": kind}.
  nlohmann::json invoke(const std::string& label, const std::string& op,
                        const nlohmann::json& args);
};

// Runs `task` on the main thread and waits (10 s at most) until it has run.
bool on_main(const shell::AppHandle& app, std::function<void()> task);

// Runs `f` on the main thread and gives its value; nothing after 5 s.
template <class F>
auto on_main_value(Driver& d, F f) -> std::optional<decltype(f())> {
  auto done = std::make_shared<std::promise<decltype(f())>>();
  auto answer = done->get_future();
  d.app.run_on_main([done, f] { done->set_value(f()); });
  if (answer.wait_for(5s) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

// The answer `Driver::invoke` gives for a call that failed with `kind`.
inline nlohmann::json invoke_error(const char* kind) { return {{"error", kind}}; }

// For run_app's adjust_builder: the program assembled as it is, but with a
// setup step that stops short of start-up navigation, for tests whose windows
// must stay where they are put.
void without_startup_navigation(shell::Builder& builder);
// For run_app's adjust_builder: the program assembled exactly as it ships.
inline void as_shipped(shell::Builder&) {}

// Runs the real application in this process, assembled and configured as the
// program is (then changed by the adjust functions, if given), with `body` on
// a worker thread. The application quits when `body` returns; this returns
// when it has ended. Unless a test asks for the program as shipped, start-up
// navigation stays off: it moves the main window, which most tests put
// somewhere on purpose.
shell::Result<void> run_app(
    const std::function<void(Driver&)>& body,
    const std::function<void(shell::Builder&)>& adjust_builder = without_startup_navigation,
    const std::function<void(shell::Context&)>& adjust_context = {},
    // The first launch's command line as the deep-link facility sees it
    // (program path first); this process's own when not given.
    const std::optional<std::vector<std::string>>& launch_arguments = std::nullopt);
