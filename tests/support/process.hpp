#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "waits.hpp"

using namespace std::chrono_literals;

struct ProcessOutcome {
  std::optional<int> exit_status;  // nothing if it did not exit in time (it was killed)
  std::string standard_error;
};

// This process's environment with `env` added to (or, for an empty value,
// removed from) it, as "NAME=value" entries.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& env);

// Runs `argv` with `env` added to (or, for an empty value, removed from) this
// process's environment. `while_running` gets the child's pid once it started.
ProcessOutcome run_process(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env,
                           const std::function<void(pid_t)>& while_running = {},
                           std::chrono::milliseconds timeout = 30s);

// Ids of the top-level X windows titled exactly `title` that belong to `pid`.
std::vector<std::string> windows_of(pid_t pid, const std::string& title);

// Waits until the process shows a window titled `title`: its id, or, once
// `timeout` has passed, what was seen of the process and its windows.
std::expected<std::string, std::string> wait_for_window(pid_t pid,
                                                        std::chrono::milliseconds timeout = 20s,
                                                        const std::string& title = "Quorvale");

// Whether the process still runs, and its named windows with their titles:
// what a wait on its windows reports.
std::string describe_windows_of(pid_t pid);

// Share of the X window's pixels, read back from the X server as a client
// sees them, within 2 of `rgb` in each channel; nothing when unreadable.
std::optional<double> colour_share(const std::string& window, const std::array<int, 3>& rgb);

// True once the child has ended (it is left for run_process to reap).
bool has_ended(pid_t pid);

// Asks the window manager to minimise the X window, again every second until
// `minimised` holds: a request made before the manager has taken the window
// on is lost.
testing::AssertionResult minimise(const std::string& x_window,
                                  const std::function<bool()>& minimised,
                                  std::chrono::milliseconds timeout = 10s);

// What a shell command prints on its standard output, whole.
std::string output_of(const std::string& command);

// What xprop prints for one property of an X window, or "" when it is unset.
std::string x_property(const std::string& x_window, const std::string& property);
