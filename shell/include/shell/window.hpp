#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/error.hpp"
#include "shell/runtime.hpp"

namespace shell {

// What a window shows right now; read on the main thread.
struct WindowState {
  std::string title;
  int width = 0;  // inner size in logical pixels
  int height = 0;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  std::string url;  // the web view's current address
};

// A step of a window's page zoom (AppHandle::change_zoom).
enum class ZoomChange { in, out, reset };

// How a load the program asked for came out.
enum class LoadOutcome {
  finished,         // the view's loading ended: a page loaded, or the load was refused
  network_failure,  // the network failed it; the view keeps what it showed before
  window_gone,
};

// A load the network failed; the view keeps what it showed.
struct FailedLoad {
  std::string window;  // the label of the window
  std::string url;     // the address that failed, after any redirects
  // The page's own (a link, a form, location.replace), not the program's.
  bool by_page = false;
};

// A cheap handle to a web-view window, named by its label. Safe to copy and to
// use from any thread: requests are posted to the main thread and are
// fire-and-forget; a window that has gone away ignores them.
class Window {
 public:
  explicit Window(std::string label) : label_(std::move(label)) {}

  const std::string& label() const { return label_; }

  void show() const;
  void unminimize() const;
  // Raises the window and asks for the input focus. `startup_id` is a
  // launch's startup identity (LaterLaunch), which a desktop that prevents
  // focus stealing needs before it gives the focus; without one the toolkit
  // asks on its own, which such a desktop may refuse.
  void focus(std::string startup_id = {}) const;
  void close() const;
  void navigate(std::string url) const;

  // The web inspector of the window's web view.
  void open_inspector() const;
  void close_inspector() const;

  // The questions below are answers: a task awaits one (co_await
  // window.is_minimized()) and resumes on the runtime; other code hands one a
  // callback with deliver(), called on the main thread. Each is asked on the
  // main thread.

  // An error when the window is gone.
  Answer<Result<bool>> is_inspector_open() const;
  Answer<Result<bool>> is_minimized() const;

  // For tasks: co_await window.load(url) navigates like navigate() and
  // answers once the view's loading settles. A load that a later one replaces
  // (the program's or the page's own) is followed to the end of that one.
  Answer<LoadOutcome> load(std::string url) const;

  // Nothing when the window is gone.
  Answer<std::optional<WindowState>> query() const;
  // Runs `script` as the body of an async function in the top frame and
  // answers its result (awaited) as JSON.
  Answer<Result<nlohmann::json>> evaluate(std::string script) const;

 private:
  std::string label_;
};

}  // namespace shell
