// Start-up navigation while the live origin misbehaves, through a front that
// passes connections on to the stand-in once the origin is up again.
#include <gtest/gtest.h>

#include "app_driver.hpp"
#include "constants.hpp"
#include "fault_origin.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

constexpr int BACKEND_PORT = 47851;

// The origin misbehaves for a few probes, then stays up: the main window ends
// on the stand-in's own page, whole.
void ends_on_the_live_page(FaultOrigin::Mode fault) {
  StandIn backend({BACKEND_PORT});
  ASSERT_TRUE(backend.listening());
  FaultOrigin origin(LIVE_PORT, BACKEND_PORT, {QV_TEST_CERT, QV_TEST_KEY},
                     {QV_TEST_CERT, QV_TEST_KEY});
  origin.set_mode(fault);
  const nlohmann::json live{std::string(qv::LIVE_ORIGIN_SLASH), "complete", "Live stand-in"};
  nlohmann::json shown;
  const auto ran = run_app(
      [&](Driver& d) {
        std::this_thread::sleep_for(4s);
        EXPECT_GT(origin.accepted(), 0);
        origin.set_mode(FaultOrigin::Mode::up);
        d.wait_until(
            [&] {
              const auto page =
                  d.eval("main", "return [location.href, document.readyState, document.title]");
              shown = page ? *page : nlohmann::json(page.error().message);
              return shown == live;
            },
            15s);
      },
      as_shipped);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_FALSE(origin.listening_failed());
  EXPECT_EQ(shown, live);
}

TEST(StartupUnderFaults, ConnectionResetsThenTheOriginStaysUp) {
  ends_on_the_live_page(FaultOrigin::Mode::reset);
}

// An answer that stalls after its head passes the probe; the page's load then
// fails, and the window must not stay on a dead bootstrap page.
TEST(StartupUnderFaults, StallAfterTheHeadThenTheOriginStaysUp) {
  ends_on_the_live_page(FaultOrigin::Mode::stall_after_headers);
}

}  // namespace
