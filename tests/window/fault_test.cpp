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

struct Fault {
  const char* name;
  FaultOrigin::Mode mode;
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class StartupUnderFaults : public ::testing::TestWithParam<Fault> {};

// The origin misbehaves for a few probes, then stays up: the main window ends
// on the stand-in's own page, whole. An answer that stalls after its head
// passes the probe and then fails the page's load; that must not leave the
// window on no page at all.
TEST_P(StartupUnderFaults, EndsOnTheLivePageOnceTheOriginStaysUp) {
  StandIn backend({BACKEND_PORT});
  ASSERT_TRUE(backend.listening());
  FaultOrigin origin(LIVE_PORT, BACKEND_PORT, {QV_TEST_CERT, QV_TEST_KEY},
                     {QV_TEST_CERT, QV_TEST_KEY});
  origin.set_mode(GetParam().mode);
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
              return shown == nlohmann::json{std::string(qv::LIVE_ORIGIN_SLASH), "complete",
                                             "Live stand-in"};
            },
            15s);
      },
      as_shipped);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_FALSE(origin.listening_failed());
  EXPECT_EQ(shown,
            (nlohmann::json{std::string(qv::LIVE_ORIGIN_SLASH), "complete", "Live stand-in"}));
}

INSTANTIATE_TEST_SUITE_P(Faults, StartupUnderFaults,
                         ::testing::Values(Fault{"StallAfterHeaders",
                                                 FaultOrigin::Mode::stall_after_headers},
                                           Fault{"ConnectionReset", FaultOrigin::Mode::reset}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
