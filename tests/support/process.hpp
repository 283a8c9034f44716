#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

struct ProcessOutcome {
  std::optional<int> exit_status;  // nothing if it did not exit in time (it was killed)
  std::string standard_error;
};

// Runs `argv` with `env` added to (or, for an empty value, removed from) this
// process's environment. `while_running` gets the child's pid once it started.
ProcessOutcome run_process(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env,
                           const std::function<void(pid_t)>& while_running = {},
                           std::chrono::milliseconds timeout = 30s);

// Ids of the top-level X windows titled exactly `title` that belong to `pid`.
std::vector<std::string> windows_of(pid_t pid, const std::string& title);

// Waits until the process shows a window titled `title`; its id, or nothing
// once `timeout` has passed.
std::optional<std::string> wait_for_window(pid_t pid, std::chrono::milliseconds timeout = 20s,
                                           const std::string& title = "Quorvale");

// True once the child has ended (it is left for run_process to reap).
bool has_ended(pid_t pid);
