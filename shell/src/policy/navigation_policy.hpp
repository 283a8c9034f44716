#pragma once

// What a web view may do when something asks it to load a page or to open a
// new window. One function decides; each backend only translates its
// engine's requests into a NavigationRequest and carries out the verdict.

#include <string>

#include "shell/permissions.hpp"

namespace shell::detail {

enum class NavigationKind {
  navigation,  // load into the view that asked (a link, a form, script, redirect, history)
  new_window,  // a target="_blank" link or form, window.open()
};

enum class Initiator {
  app,      // the program itself (a window's start address, Window::navigate)
  page,     // anything else: the page, the user acting in it, a server redirect
  history,  // back or forward to an entry the view showed before
};

struct NavigationRequest {
  NavigationKind kind = NavigationKind::navigation;
  std::string url;       // where to
  std::string page_url;  // the page shown by the view that asks ("" before its first page)
  Initiator initiator = Initiator::page;
  bool user_gesture = false;  // a click or key press of the user started it
  std::string new_window;     // label a new window would get (new_window requests)
};

enum class NavigationVerdict {
  refuse,            // nothing happens
  load,              // the view loads it
  open_view_window,  // a new window of the app loads it
  open_outside,      // the desktop's default handler opens it; the view stays
};

NavigationVerdict decide_navigation(const NavigationRequest& request, const PermissionTable& table);

std::string_view to_string(NavigationVerdict verdict);

}  // namespace shell::detail
