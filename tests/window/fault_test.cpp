// Start-up navigation while the live origin misbehaves, through a front that
// passes connections on to the stand-in once the origin is up again.
#include <gtest/gtest.h>

#include "app_driver.hpp"
#include "fault_origin.hpp"
#include "navigation_steps.hpp"
#include "test_ports.hpp"

namespace {

constexpr int BACKEND_PORT = 47851;

// What the window shows: the view's address; its document's address, state,
// title and whether the offline card is up; and the address the start-up
// recorded once the origin answered its probe ("" before).
nlohmann::json shows(Driver& d) {
  const auto view = d.state("main");
  const auto page = d.eval("main",
                           "const card = document.getElementById('offline');"
                           "return [location.href, document.readyState, document.title,"
                           "        !!card && !card.hidden]");
  return {view ? view->url : "no state", page ? *page : nlohmann::json(page.error().message),
          recorded(d).value_or("")};
}

// The origin misbehaves until the program has met the fault (`met` holds for
// what the window shows), then stays up: the main window ends on the
// stand-in's own page, whole.
void ends_on_the_live_page(FaultOrigin::Mode fault,
                           const std::function<bool(const nlohmann::json&)>& met) {
  StandIn backend({BACKEND_PORT});
  ASSERT_TRUE(backend.listening());
  FaultOrigin origin(LIVE_PORT, BACKEND_PORT, {QV_TEST_CERT, QV_TEST_KEY},
                     {QV_TEST_CERT, QV_TEST_KEY});
  origin.set_mode(fault);
  const nlohmann::json live{LIVE, "complete", "Live stand-in", false};
  nlohmann::json shown;
  const auto ran = run_app(
      [&](Driver& d) {
        const auto seen = [&] {
          return "origin accepted " + std::to_string(origin.accepted()) +
                 " connections; the view's address and its page: " + shown.dump();
        };
        EXPECT_TRUE(d.wait_until([&] { return origin.accepted() > 0 && met(shown = shows(d)); },
                                 15s, seen));
        origin.set_mode(FaultOrigin::Mode::up);
        EXPECT_TRUE(d.wait_until([&] { return (shown = shows(d))[1] == live; }, 15s, seen));
      },
      as_shipped);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_FALSE(origin.listening_failed());
  EXPECT_EQ(shown[1], live);
}

// Resets: the bootstrap page's own check fails and it shows its card.
TEST(StartupUnderFaults, ConnectionResetsThenTheOriginStaysUp) {
  ends_on_the_live_page(FaultOrigin::Mode::reset, [](const nlohmann::json& shown) {
    return shown[1].is_array() && shown[1][0] == BOOTSTRAP && shown[1][3] == true;
  });
}

// An answer that stalls after its head passes the probe; the page's load then
// fails, and the window must not stay on a dead bootstrap page. The origin
// comes up once the probe has passed and the view is loading the live page,
// which cannot finish.
TEST(StartupUnderFaults, StallAfterTheHeadThenTheOriginStaysUp) {
  ends_on_the_live_page(FaultOrigin::Mode::stall_after_headers, [](const nlohmann::json& shown) {
    return shown[2] == LIVE && shown[0].get<std::string>().starts_with(LIVE);
  });
}

}  // namespace
