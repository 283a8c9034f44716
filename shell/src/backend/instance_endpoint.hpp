#pragma once

// The single-instance endpoint: where the running copy listens and a starting
// copy hands its launch over. Only this user's copies may meet there; how the
// platform makes sure of that is its own (platform/linux/instance_endpoint.hpp).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail::backend {

// What one connection may bring: it must end within the deadline and stay
// under the cap, or it is dropped.
struct InstanceLimits {
  std::size_t max_bytes = 0;
  std::chrono::milliseconds deadline{0};
};

class InstanceListener {
 public:
  // Gets the bytes of each connection that was read to its end, and answers
  // whether it takes them: the sender is told when it does.
  using OnMessage = std::function<bool(std::string bytes)>;

  virtual ~InstanceListener() = default;
  // Accepts connections one at a time, away from the main thread. Does
  // nothing once stopped.
  virtual void start(OnMessage on_message) = 0;
  // Stops listening and gives the endpoint up. Safe to call more than once.
  virtual void stop() = 0;
};

enum class ClaimKind {
  handed_over,    // a copy of this user was listening and took the notification
  refused,        // one was listening, read it and did not take it (an older copy)
  listening,      // this copy is now the running copy
  not_listening,  // neither: go on without listening
};

struct InstanceClaim {
  ClaimKind kind = ClaimKind::not_listening;
  std::string reason;                          // for not_listening
  std::shared_ptr<InstanceListener> listener;  // for listening
};

// Hands `notification` to the copy listening at the endpoint named `name`
// (an application-specific file name such as "com_example_si.sock"), or
// becomes the listener when none is. The endpoint is in a folder of this
// user's own, which only this user can reach. Before the toolkit starts.
InstanceClaim claim_instance(std::string_view name, std::string_view notification,
                             InstanceLimits limits);

// Only hands `notification` to a copy listening at the endpoint `name`, with
// the same checks as claim_instance; never listens or removes anything. For a
// program's entry: handed_over or refused, else not_listening (nobody there,
// or nothing this user may reach), which leaves the launch to a full start,
// whose own claim decides.
ClaimKind hand_over_instance(std::string_view name, std::string_view notification);

// This process's command line, program path first.
std::vector<std::string> launch_arguments();
// The value of the environment variable `name` as this process started with
// it, or an empty string: a library may remove one before main() runs (the
// toolkit takes DESKTOP_STARTUP_ID that way).
std::string launch_variable(std::string_view name);
// The current directory, or an empty string when it cannot be read.
std::string working_directory();

}  // namespace shell::detail::backend
