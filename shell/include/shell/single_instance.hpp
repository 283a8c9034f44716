#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/builder.hpp"

namespace shell {

// A later launch, as the running copy hears it.
struct LaterLaunch {
  std::vector<std::string> arguments;  // program path first
  std::string working_directory;
  // The desktop's startup identity for the launch (a Wayland activation
  // token, an X11 startup id), or empty. A desktop that prevents focus
  // stealing gives the focus to the window focused with it
  // (Window::focus(startup_id)); it serves once.
  std::string startup_id;
};

// Called in the running copy once per later launch, off the main thread.
using SecondLaunch = std::function<void(const AppHandle& app, LaterLaunch launch)>;

// One running copy per application identifier. A copy that starts while
// another of the same user runs hands its launch to it and ends with status 0
// before any display is opened; otherwise it listens for later launches until
// the application ends.
Facility single_instance(SecondLaunch on_second_launch);

}  // namespace shell
