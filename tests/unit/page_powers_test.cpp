#include "policy/page_powers.hpp"

#include <gtest/gtest.h>

#include "row_name.hpp"
#include "shell/context.hpp"

namespace {

using shell::detail::PagePower;
using shell::detail::PowerAnswer;

// Local pages, the live origin on the default port and development servers on
// any port admitted for one operation; a foreign origin only refused one.
shell::PermissionTable table() {
  shell::PermissionTable t;
  const std::vector<std::string> all = {"*"};
  t.grants["app.name"] = {
      {std::nullopt, all, {}},
      {shell::OriginPattern{"https", "live.example", ""}, all, {}},
      {shell::OriginPattern{"http", "localhost", "*"}, all, {}},
  };
  t.denies["app.name"] = {{shell::OriginPattern{"https", "foreign.example", ""}, all, {}}};
  return t;
}

struct Row {
  const char* name;
  std::string origin;
  PagePower kind;
  PowerAnswer answer;
};

const Row rows[] = {
    {"live notifications", "https://live.example", PagePower::notifications, PowerAnswer::grant},
    {"live badge", "https://live.example", PagePower::badge, PowerAnswer::grant},
    {"live camera", "https://live.example", PagePower::camera, PowerAnswer::ask},
    {"live microphone", "https://live.example", PagePower::microphone, PowerAnswer::ask},
    {"live screen", "https://live.example", PagePower::display_capture, PowerAnswer::ask},
    {"live location", "https://live.example", PagePower::location, PowerAnswer::ask},
    {"live clipboard", "https://live.example", PagePower::clipboard_read, PowerAnswer::ask},
    {"live anything else", "https://live.example", PagePower::other, PowerAnswer::refuse},
    {"live on another port", "https://live.example:8443", PagePower::notifications,
     PowerAnswer::refuse},
    {"live over http", "http://live.example", PagePower::notifications, PowerAnswer::refuse},
    {"a subdomain", "https://a.live.example", PagePower::camera, PowerAnswer::refuse},
    {"development server", "http://localhost:5173", PagePower::notifications, PowerAnswer::grant},
    {"development server camera", "http://localhost:5173", PagePower::camera, PowerAnswer::ask},
    {"foreign", "https://foreign.example", PagePower::notifications, PowerAnswer::refuse},
    {"our asset origin", std::string(shell::ASSET_ORIGIN), PagePower::notifications,
     PowerAnswer::refuse},
    {"opaque origin", "null", PagePower::notifications, PowerAnswer::refuse},
    {"no origin", "", PagePower::camera, PowerAnswer::refuse},
    {"a URL, not an origin", "https://live.example/inbox", PagePower::notifications,
     PowerAnswer::refuse},
    {"the default port spelled out", "https://live.example:443", PagePower::notifications,
     PowerAnswer::refuse},
};

class PagePowers : public ::testing::TestWithParam<Row> {};

TEST_P(PagePowers, Decides) {
  const auto& r = GetParam();
  EXPECT_EQ(shell::detail::decide_page_power(table(), r.origin, r.kind), r.answer) << r.origin;
}

INSTANTIATE_TEST_SUITE_P(Rows, PagePowers, ::testing::ValuesIn(rows), test::RowName{});

// Only origins with one address can be granted before a page loads.
TEST(PagePowers, GrantedUpFrontAreTheFixedRemoteOrigins) {
  EXPECT_EQ(shell::detail::origins_granted_up_front(table()),
            std::vector<std::string>{"https://live.example"});
}

}  // namespace
