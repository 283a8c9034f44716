// The application context a release build compiles in, checked from the test
// build: the same code, linked with the embedded files of the release hosts
// and no test certificate (see tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include "app_context.hpp"
#include "embedded.hpp"
#include "produced_context.hpp"

namespace {

using ReleaseSettings = ProducedContext;

// A release build trusts no certificate beyond the system's store.
TEST_F(ReleaseSettings, TrustsOnlyTheSystemStore) {
  EXPECT_TRUE(qv::embedded::extra_trust_pem().empty());
  EXPECT_FALSE(ctx.extra_trust.has_value());
}

TEST_F(ReleaseSettings, OpensOnTheLiveWebApplication) {
  ASSERT_EQ(ctx.windows.size(), 1u);
  EXPECT_EQ(ctx.windows[0].url, "https://" QV_RELEASE_LIVE_HOST "/");
  const auto page = ctx.assets.get("/bootstrap.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->find("\"https://" QV_RELEASE_LIVE_HOST "/\""), std::string::npos);
}

struct Caller {
  const char* name;
  const char* origin;
  bool admitted;
};

class ReleaseCallers : public ReleaseSettings, public ::testing::WithParamInterface<Caller> {};

// The page command is admitted for the release origins, and for nothing the
// test build's stand-in uses.
TEST_P(ReleaseCallers, PageCommand) {
  const auto& c = GetParam();
  EXPECT_EQ(shell::admits(ctx.permissions, "set_current_url", {c.origin, "main", "main"}),
            c.admitted)
      << c.origin;
}

INSTANTIATE_TEST_SUITE_P(
    Origins, ReleaseCallers,
    ::testing::Values(Caller{"LiveOrigin", "https://" QV_RELEASE_LIVE_HOST, true},
                      Caller{"BaseOrigin", "https://" QV_RELEASE_BASE_HOST, true},
                      Caller{"StandIn", "https://127.0.0.1:47843", false},
                      Caller{"StandInBase", "https://127.0.0.2", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
