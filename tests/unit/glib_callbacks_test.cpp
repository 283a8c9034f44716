// Our closures behind GLib callbacks: an exception stops at the C boundary
// and is logged, and every closure is freed once GLib lets it go.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/glib/gobject_ptr.hpp"
#include "platform/glib/guard.hpp"
#include "platform/glib/signal.hpp"
#include "row_name.hpp"

namespace {

using shell::glib::adopt;
using shell::glib::connect;
using shell::glib::guarded;
using shell::glib::run_once;

// Collects the criticals logged while it lives.
class CriticalLog : public ::testing::Test {
 protected:
  // The null domain covers only messages logged without a domain of their own, so criticals under
  // a named domain, such as GLib's own, are not collected here.
  void SetUp() override {
    handler_ = g_log_set_handler(
        nullptr, G_LOG_LEVEL_CRITICAL,
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
          // GLib passes the fixture back as the last argument. The text is copied into a string
          // because it need not outlive the log call.
          static_cast<CriticalLog*>(self)->messages.emplace_back(message);
        },
        this);
  }
  // The handler holds a bare pointer to this fixture, so it has to be removed before the fixture
  // is destroyed. The domain must be the same null it was set with.
  void TearDown() override { g_log_remove_handler(nullptr, handler_); }

  std::vector<std::string> messages;

 private:
  guint handler_ = 0;
};

// Counts its live copies, to show when a closure is freed.
struct Counted {
  explicit Counted(int* live) : live(live) { ++*live; }
  // Declaring a copy constructor leaves the type without a move constructor, so moving a closure
  // copies this and counts up. The count returns to 1 once the temporaries are gone.
  Counted(const Counted& other) : live(other.live) { ++*live; }
  ~Counted() { --*live; }
  int* live;
};

using GuardTest = CriticalLog;

struct GuardRow {
  const char* name;
  std::function<int()> fn;
  int expected;
  const char* logged;  // null: nothing logged
};

// The fallback passed to the guard is -1, so 7 can only come from the function itself. A thrown
// int carries no message of its own, so that row looks for the general wording instead.
const GuardRow guard_rows[] = {
    {"returns", [] { return 7; }, 7, nullptr},
    {"std exception", []() -> int { throw std::runtime_error("boom"); }, -1, "boom"},
    {"anything else", []() -> int { throw 42; }, -1, "exception stopped"},
};

class GuardedCallback : public CriticalLog, public ::testing::WithParamInterface<GuardRow> {};

TEST_P(GuardedCallback, AnswersItsFallbackAndIsLoggedWhenItThrows) {
  const auto& c = GetParam();
  EXPECT_EQ(guarded("the test", -1, c.fn), c.expected);
  if (!c.logged) {
    EXPECT_TRUE(messages.empty());
    return;
  }
  // This has to be an ASSERT: the lines below index the first message, which must exist.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("the test"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find(c.logged), std::string::npos) << messages[0];
}

INSTANTIATE_TEST_SUITE_P(Rows, GuardedCallback, ::testing::ValuesIn(guard_rows), test::RowName{});

TEST_F(GuardTest, VoidCallbackReportsWhetherItRanToItsEnd) {
  int ran = 0;
  EXPECT_TRUE(guarded("the test", [&] { ++ran; }));
  EXPECT_FALSE(guarded("the test", [&] {
    ++ran;
    throw std::logic_error("half way");
  }));
  // Both bodies were entered, so the false above means the second one was cut short, not that it
  // was skipped.
  EXPECT_EQ(ran, 2);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("half way"), std::string::npos);
}

using SignalTest = CriticalLog;

TEST_F(SignalTest, HandlerRunsWithItsCapturesAndIsFreedWithItsObject) {
  int live = 0;
  int calls = 0;
  {
    auto cancellable = adopt(g_cancellable_new());
    // The handler captures the object as a bare pointer. A captured reference would form a cycle,
    // the object keeping the closure and the closure the object, and neither would be freed.
    connect<void(GCancellable*)>(
        cancellable.get(), "cancelled",
        [counted = Counted(&live), &calls, c = cancellable.get()](GCancellable* sender) {
          EXPECT_EQ(sender, c);
          ++calls;
        });
    EXPECT_EQ(live, 1);
    // Cancelling emits the signal within this call, so the count can be checked straight
    // afterwards without a main loop.
    g_cancellable_cancel(cancellable.get());
    EXPECT_EQ(calls, 1);
  }
  EXPECT_EQ(live, 0);
}

TEST_F(SignalTest, DisconnectingFreesTheHandler) {
  int live = 0;
  auto cancellable = adopt(g_cancellable_new());
  const gulong id = connect<void(GCancellable*)>(cancellable.get(), "cancelled",
                                                 [counted = Counted(&live)](GCancellable*) {});
  EXPECT_EQ(live, 1);
  // The object is still alive here, so the closure must be freed by the disconnection itself and
  // not by the object's end.
  g_signal_handler_disconnect(cancellable.get(), id);
  EXPECT_EQ(live, 0);
}

TEST_F(SignalTest, ThrowingHandlerIsStoppedAndTheNextOneStillRuns) {
  auto cancellable = adopt(g_cancellable_new());
  bool second = false;
  // Handlers run in the order they were connected, so the throwing one comes first and the second
  // can only run if the emission survives it.
  connect<void(GCancellable*)>(cancellable.get(), "cancelled",
                               [](GCancellable*) { throw std::runtime_error("handler failed"); });
  connect<void(GCancellable*)>(cancellable.get(), "cancelled",
                               [&](GCancellable*) { second = true; });
  g_cancellable_cancel(cancellable.get());
  EXPECT_TRUE(second);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("handler failed"), std::string::npos);
}

using RunOnceTest = CriticalLog;

struct RunOnceRow {
  const char* name;
  bool throws;
};

class RunOnceTask : public CriticalLog, public ::testing::WithParamInterface<RunOnceRow> {};

TEST_P(RunOnceTask, RunsOnceAndIsFreedEvenWhenItThrows) {
  const auto& c = GetParam();
  // A context of the test's own keeps other sources out, so the iterations below dispatch nothing
  // but this task.
  GMainContext* context = g_main_context_new();
  int live = 0;
  int runs = 0;
  run_once(g_idle_source_new(), context, [counted = Counted(&live), &runs, throws = c.throws] {
    ++runs;
    if (throws) throw std::runtime_error("task failed");
  });
  EXPECT_EQ(live, 1);
  // FALSE means an iteration does not block when nothing is ready. The extra rounds would run the
  // task again if its source stayed attached after the first.
  for (int i = 0; i < 5; ++i) g_main_context_iteration(context, FALSE);
  EXPECT_EQ(runs, 1);
  // Checked before the context is released, so the closure must have gone with its finished
  // source.
  EXPECT_EQ(live, 0);
  EXPECT_EQ(messages.size(), c.throws ? 1u : 0u);
  g_main_context_unref(context);
}

INSTANTIATE_TEST_SUITE_P(Rows, RunOnceTask,
                         ::testing::Values(RunOnceRow{"returns", false},
                                           RunOnceRow{"throws", true}),
                         test::RowName{});

TEST_F(RunOnceTest, TaskNeverRunIsFreedWithItsContext) {
  int live = 0;
  GMainContext* context = g_main_context_new();
  // The timeout is a minute and the context is never iterated, so the task cannot run. Only the
  // end of the context, which destroys its sources, can free the closure.
  run_once(g_timeout_source_new(60'000), context, [counted = Counted(&live)] {});
  EXPECT_EQ(live, 1);
  g_main_context_unref(context);
  EXPECT_EQ(live, 0);
}

}  // namespace
