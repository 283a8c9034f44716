#include "attempts.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;

// A sequence that a newer one retired must never become current again, even
// once the newer one has ended and the window's entry is gone.
TEST(Attempts, ARetiredSequenceStaysRetired) {
  qv::Attempts state;
  const auto first = qv::begin_attempts(state, "main", "https://a/");
  const auto second = qv::begin_attempts(state, "main", "https://a/");
  EXPECT_FALSE(qv::is_current(state, "main", first));
  EXPECT_TRUE(qv::is_current(state, "main", second));
  qv::end_attempts(state, "main", first);  // retired: ends nothing
  EXPECT_TRUE(qv::is_current(state, "main", second));
  qv::end_attempts(state, "main", second);
  EXPECT_FALSE(qv::is_current(state, "main", second));
  const auto third = qv::begin_attempts(state, "main", "https://a/");
  EXPECT_FALSE(qv::is_current(state, "main", first));
  EXPECT_FALSE(qv::is_current(state, "main", second));
  EXPECT_TRUE(qv::is_current(state, "main", third));
}

TEST(Attempts, WindowsHaveSequencesOfTheirOwn) {
  qv::Attempts state;
  const auto main = qv::begin_attempts(state, "main", "https://a/");
  const auto view = qv::begin_attempts(state, "view-1", "https://a/deeper");
  EXPECT_TRUE(qv::is_current(state, "main", main));
  EXPECT_TRUE(qv::is_current(state, "view-1", view));
  EXPECT_FALSE(qv::is_current(state, "view-1", main));
  EXPECT_EQ(qv::attempt_target(state, "view-1"), "https://a/deeper");
  EXPECT_EQ(qv::attempt_target(state, "view-2"), std::nullopt);
}

// A failure noted before any sequence gives no target; a later sequence
// keeps the failed address for its wait.
TEST(Attempts, AFailedAddressOutlivesTheSequenceThatBegins) {
  qv::Attempts state;
  qv::note_failed_load(state, "main", "https://sign-in/");
  EXPECT_EQ(qv::attempt_target(state, "main"), std::nullopt);
  (void)qv::begin_attempts(state, "main", "https://a/");
  EXPECT_EQ(qv::last_failed_load(state, "main"), "https://sign-in/");
  EXPECT_EQ(qv::last_failed_load(state, "view-1"), std::nullopt);
}

TEST(Attempts, WaitsDoubleFromThreeSecondsToThirty) {
  std::vector<long> waits;
  for (auto wait = qv::FIRST_BACKOFF; waits.size() < 7; wait = qv::next_backoff(wait))
    waits.push_back(wait.count());
  EXPECT_EQ(waits, (std::vector<long>{3000, 6000, 12000, 24000, 30000, 30000, 30000}));
}

}  // namespace
