#pragma once

// The opener facility: pages open external URLs with the desktop's default
// handlers. With link interception on, a page script sends clicks on links to
// other sites (a "_blank" target, or Ctrl or Shift held) to the desktop
// instead of loading them in the web view.

#include "shell/builder.hpp"

namespace shell {

struct OpenerOptions {
  bool intercept_links = true;
};

Facility opener_facility(OpenerOptions options = {});

}  // namespace shell
