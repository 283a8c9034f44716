/*
 * Polls a condition on the calling thread and turns a timeout into a test failure that carries the
 * latest observations.
 */
#include "waits.hpp"

#include <thread>

#include "observations.hpp"

testing::AssertionResult wait_for(const std::function<bool()>& done,
                                  std::chrono::milliseconds timeout,
                                  const std::function<std::string()>& seen,
                                  std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // With a timeout of zero the loop is skipped, yet the condition is still tried once below.
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return testing::AssertionSuccess();
    std::this_thread::sleep_for(every);
  }
  // Once more at the deadline: a poll that slept past it may have missed the change.
  if (done()) return testing::AssertionSuccess();
  auto failure = testing::AssertionFailure();
  failure << "not so after " << timeout.count() << " ms; last seen:\n";
  // Called only on failure, so `seen` may be slow, such as one that runs shell commands.
  if (seen) failure << "  " << seen() << "\n";
  failure << describe_observers();
  return failure;
}
