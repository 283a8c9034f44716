#pragma once

// A window's web process as the engine reports it, and what the program can
// do about it. The shell only reports and carries out; what to do when a page
// crashes, hangs or grows too big is the program's to decide.

#include <functional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace shell {

enum class PageProcessChange {
  crashed,           // it ended by itself (a crash, the kernel's out-of-memory killer, kill -9)
  exceeded_memory,   // the engine stopped it above the page memory ceiling
  ended_by_program,  // end_page_process, or the program's own teardown
  unresponsive,      // the engine no longer hears from it
  responsive,        // it answers again
};

struct PageProcessEvent {
  std::string window;  // the label of the window
  PageProcessChange change;
  std::string url;  // what the view showed (a dead view forgets it)
};

using PageProcessHandler = std::function<void(const AppHandle& app, const PageProcessEvent& event)>;

// Adds a handler (any thread) that hears, on the main thread, of every change
// of any window's web process.
void on_page_process(const AppHandle& app, PageProcessHandler handler);

// Any thread: ends the window's web process at once, hung or not. The window
// keeps its last frame until its next load, which starts a fresh process.
void end_page_process(const Window& window);

// A notice over the top of a window's page, made by the program's window
// (not by a page, so a dead or hung page cannot hide it). A window has one
// such notice at a time: a new one replaces it. `chosen` hears, on the main
// thread, the label of the button pressed; pressing one hides the notice.
struct PageNotice {
  std::string text;
  std::vector<std::string> buttons;
};
void show_page_notice(const Window& window, PageNotice notice,
                      std::function<void(const std::string& button)> chosen = {});
void hide_page_notice(const Window& window);

}  // namespace shell
