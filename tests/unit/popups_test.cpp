// Which new-window requests may become sign-in pop-ups, and at what size.
#include "window_rules/popups.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "row_name.hpp"

namespace {

using shell::detail::Initiator;
using shell::detail::NavigationKind;
using shell::detail::NavigationRequest;
using shell::detail::PhysicalSize;

const shell::PermissionTable& table() {
  static const auto compiled =
      shell::compile_capabilities({nlohmann::json::parse(R"({
      "identifier": "default", "windows": ["*"], "local": true,
      "remote": ["https://app.example.com/*"], "permissions": ["set_current_url"]})")},
                                  {{"set_current_url", {"set_current_url"}}});
  return *compiled;
}

struct CandidateCase {
  std::string name;
  std::string url;
  std::string page_url;
  bool gesture;
  // False stands for a plain link, which is refused even with a user gesture.
  bool by_script;
  bool candidate;
};

class Candidates : public testing::TestWithParam<CandidateCase> {};

// The kind, the page initiator and the opener "main" are fixed, so a row's result depends only on
// the two URLs, the gesture and by_script.
TEST_P(Candidates, AsTheOpenerAndTargetAllow) {
  const auto& row = GetParam();
  const NavigationRequest request{
      NavigationKind::new_window, row.url, row.page_url, Initiator::page, row.gesture, "view-1"};
  EXPECT_EQ(shell::detail::may_be_popup(request, "main", row.by_script, table()), row.candidate);
}

// The first row meets each condition, and each refused row breaks just one of them. The mailto row
// also changes the page path, but that page still matches the remote pattern.
INSTANTIATE_TEST_SUITE_P(
    Requests, Candidates,
    testing::Values(CandidateCase{"IdentityProviderFromTheApp", "https://id.example.net/auth",
                                  "https://app.example.com/login", true, true, true},
                    CandidateCase{"WithoutAUserAction", "https://id.example.net/auth",
                                  "https://app.example.com/login", false, true, false},
                    CandidateCase{"FromAForeignPage", "https://id.example.net/auth",
                                  "https://other.example.org/", true, true, false},
                    CandidateCase{"PlainHttpTarget", "http://id.example.net/auth",
                                  "https://app.example.com/login", true, true, false},
                    CandidateCase{"ALinkHasNoFeatures", "https://id.example.net/auth",
                                  "https://app.example.com/login", true, false, false},
                    CandidateCase{"MailtoTarget", "mailto:a@example.net",
                                  "https://app.example.com/", true, true, false}),
    test::RowName{});

struct SizeCase {
  std::string name;
  PhysicalSize asked;
  // Empty means the request is treated like a tab and gets no pop-up size.
  std::optional<PhysicalSize> size;
};

class Sizes : public testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, FollowTheFeatures) {
  shell::detail::MonitorFacts monitor;
  monitor.size = {1280, 1024};
  EXPECT_EQ(shell::detail::popup_size(GetParam().asked, {1024, 792}, {monitor}), GetParam().size);
}

// Each side is limited on its own: 20 by 30 is raised to 200 by 200, and 5000 by 4000 is cut to
// the monitor's 1280 by 1024. A single zero is not "no size": 500 by 0 gives 500 by 500, while 0
// by 0 gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Features, Sizes,
    testing::Values(SizeCase{"AsAsked", {480, 600}, PhysicalSize{480, 600}},
                    SizeCase{"NoSizeIsTabLike", {0, 0}, std::nullopt},
                    SizeCase{"TheOpenersSizeIsTabLike", {1024, 792}, std::nullopt},
                    SizeCase{"WidthOnly", {500, 0}, PhysicalSize{500, 500}},
                    SizeCase{"TinyGrowsToTheMinimum", {20, 30}, PhysicalSize{200, 200}},
                    SizeCase{"HugeStaysOnTheMonitor", {5000, 4000}, PhysicalSize{1280, 1024}}),
    test::RowName{});

}  // namespace
