/*
 * Tests the decision on what happens to an address a web view is asked to open: load it, refuse
 * it, open a view window, or hand it to the desktop. Each row describes one request, which
 * decide_navigation judges against a permission table compiled from JSON. The table shared by the
 * rows covers every window, so they vary the address, the current page, the initiator and the user
 * gesture. A separate test narrows the covered windows instead, to show that the new window's
 * label counts too.
 */
#include "policy/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using shell::detail::Initiator;
using shell::detail::NavigationKind;
using shell::detail::NavigationRequest;
using shell::detail::NavigationVerdict;

constexpr auto nav = NavigationKind::navigation;
constexpr auto new_window = NavigationKind::new_window;
constexpr auto app = Initiator::app;
constexpr auto page = Initiator::page;
constexpr auto history = Initiator::history;
// These two name the values of user_gesture, so a row says whether the user acted or a script did.
constexpr bool gesture = true;
constexpr bool script = false;

constexpr auto load = NavigationVerdict::load;
constexpr auto refuse = NavigationVerdict::refuse;
constexpr auto view_window = NavigationVerdict::open_view_window;
constexpr auto outside = NavigationVerdict::open_outside;

const char* const LIVE = "https://app.example.com/home";
const char* const ASSET = "qv-asset://localhost/bootstrap.html";

struct Row {
  const char* name;
  NavigationKind kind;
  const char* url;
  // The page showing when the request is made; empty when the view has no page yet.
  const char* page_url;
  Initiator initiator;
  bool user_gesture;
  NavigationVerdict verdict;
};

// The permission that the capabilities below grant; both are compiled against this catalogue.
const shell::PermissionCatalogue CATALOGUE = {{"set_current_url", {"set_current_url"}}};

// A table shaped like the program's: the asset origin, two https origins and
// plain-http localhost on any port, for every window.
const shell::PermissionTable& table() {
  // Static, so the table is compiled once, on the first call, and the returned reference stays
  // valid for later tests.
  static const auto compiled = shell::compile_capabilities({nlohmann::json::parse(R"({
      "identifier": "default", "windows": ["*"], "local": true,
      "remote": ["https://app.example.com/*", "https://example.com/*", "http://localhost:*"],
      "permissions": ["set_current_url"]})")},
                                                           CATALOGUE);
  return *compiled;
}

// Google Test finds this by argument-dependent lookup, so it must stay in the same namespace as
// Row. A failing row then shows its address instead of its raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.url; }

class NavigationPolicy : public ::testing::TestWithParam<Row> {};

TEST_P(NavigationPolicy, Decides) {
  const Row& row = GetParam();
  // Filled by position. The last value is the label of the window that would be created, so it is
  // set for new-window requests and stays empty for navigation in place.
  NavigationRequest request{row.kind,         row.url,
                            row.page_url,     row.initiator,
                            row.user_gesture, row.kind == new_window ? "view-0b6e" : ""};
  // Compares the names of the verdicts, so a failure shows words rather than enum numbers.
  EXPECT_EQ(to_string(shell::detail::decide_navigation(request, table())), to_string(row.verdict));
}

// Web addresses load in place even for origins outside the table; admission matters once a new
// window is asked for. There an admitted origin gets a view window and other web addresses go to
// the browser. The match covers scheme and full host, so plain http on the live host and a longer
// host that merely begins with it are both outside. Without a gesture a new window is refused
// before its address matters. The asset page loads for the program, for history and from another
// asset page, but not from a remote page or a view with no page.
const Row rows[] = {
    // Navigations in place: the web view shows the web.
    {"LinkToAnotherSiteLoadsInPlace", nav, "https://other.example.net/a", LIVE, page, gesture,
     load},
    {"ScriptNavigationToAnotherSiteLoads", nav, "https://other.example.net/", LIVE, page, script,
     load},
    {"BlankPageLoads", nav, "about:blank", LIVE, page, script, load},
    {"AssetPageToLiveOriginLoads", nav, LIVE, ASSET, page, script, load},
    // The asset origin is not a remote page's to load.
    {"ProgramLoadsTheAssetPageOverARemotePage", nav, ASSET, LIVE, app, script, load},
    {"RemotePageScriptToAssetPageRefused", nav, ASSET, LIVE, page, script, refuse},
    {"RemotePageLinkToAssetPageRefused", nav, ASSET, LIVE, page, gesture, refuse},
    {"ForeignPageToAssetPageRefused", nav, ASSET, "https://evil.example.net/", page, gesture,
     refuse},
    {"AssetPageToAssetPageLoads", nav, "qv-asset://localhost/other.html", ASSET, page, script,
     load},
    {"AssetPageInAViewWithNoPageYetRefused", nav, ASSET, "", page, script, refuse},
    {"BackFromTheLiveOriginToTheAssetPageLoads", nav, ASSET, LIVE, history, script, load},
    // Schemes the view cannot show go to the desktop only when the user asked.
    {"MailtoClickedGoesOutside", nav, "mailto:someone@example.com", LIVE, page, gesture, outside},
    {"TelClickedGoesOutside", nav, "tel:+15550100", LIVE, page, gesture, outside},
    {"OtherAppsSchemeClickedGoesOutside", nav, "x-other-app://join/42", LIVE, page, gesture,
     outside},
    {"MailtoFromScriptRefused", nav, "mailto:someone@example.com", LIVE, page, script, refuse},
    {"OtherAppsSchemeFromScriptRefused", nav, "x-other-app://join/42", LIVE, page, script, refuse},
    {"MailtoAskedByTheProgramRefused", nav, "mailto:someone@example.com", LIVE, app, script,
     refuse},
    {"LocalFileClickedRefused", nav, "file:///etc/passwd", LIVE, page, gesture, refuse},
    {"LocalFileFromAssetPageRefused", nav, "file:///etc/passwd", ASSET, page, gesture, refuse},
    {"UnparsableAddressRefused", nav, "https://exa mple.com/", LIVE, page, gesture, refuse},
    // New windows: a window of the app only for admitted origins.
    {"PopUpWithoutUserActionRefused", new_window, LIVE, LIVE, page, script, refuse},
    {"PopUpToAnotherSiteWithoutUserActionRefused", new_window, "https://other.example.net/", LIVE,
     page, script, refuse},
    {"LiveOriginOpensAViewWindow", new_window, "https://app.example.com/report?id=1", LIVE, page,
     gesture, view_window},
    {"BaseOriginOpensAViewWindow", new_window, "https://example.com/", LIVE, page, gesture,
     view_window},
    {"LocalhostAnyPortOpensAViewWindow", new_window, "http://localhost:5173/", LIVE, page, gesture,
     view_window},
    {"AdmittedOriginFromAForeignPageOpensAViewWindow", new_window, LIVE,
     "https://evil.example.net/", page, gesture, view_window},
    {"AnotherSiteGoesToTheBrowser", new_window, "https://other.example.net/", LIVE, page, gesture,
     outside},
    {"PlainHttpOnTheLiveHostGoesToTheBrowser", new_window, "http://app.example.com/", LIVE, page,
     gesture, outside},
    {"LookAlikeHostGoesToTheBrowser", new_window, "https://app.example.com.evil.net/", LIVE, page,
     gesture, outside},
    {"MailtoInANewWindowGoesOutside", new_window, "mailto:someone@example.com", LIVE, page, gesture,
     outside},
    {"AssetPageFromARemotePageRefused", new_window, ASSET, LIVE, page, gesture, refuse},
    {"AssetPageFromAnAssetPageOpensAViewWindow", new_window, ASSET, ASSET, page, gesture,
     view_window},
    {"BlankNewWindowRefused", new_window, "about:blank", LIVE, page, gesture, refuse},
    {"DataNewWindowRefused", new_window, "data:text/html,<p>x", LIVE, page, gesture, refuse},
    {"LocalFileNewWindowRefused", new_window, "file:///etc/passwd", LIVE, page, gesture, refuse},
};

// The names are used unchanged as test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Rows, NavigationPolicy, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

// The window a new-window request would make must itself be admitted: with a
// table that covers only "main", an admitted origin goes to the browser.
TEST(NavigationPolicyWindows, NewWindowLabelMustBeCovered) {
  const auto main_only = shell::compile_capabilities({nlohmann::json::parse(R"({
      "identifier": "main-only", "windows": ["main"], "local": true,
      "remote": ["https://app.example.com/*"], "permissions": ["set_current_url"]})")},
                                                     CATALOGUE);
  // Stops here if the table does not compile, since it is dereferenced below.
  ASSERT_TRUE(main_only.has_value());
  // A request that would otherwise succeed: admitted origin, user gesture, ordinary page. Only the
  // label "view-0b6e" falls outside a table for "main".
  const NavigationRequest request{new_window, LIVE, LIVE, page, gesture, "view-0b6e"};
  using shell::detail::decide_navigation;
  EXPECT_EQ(shell::detail::to_string(decide_navigation(request, *main_only)), "open_outside");
  // The same request against the table for all windows, which shows that the verdict above comes
  // from the label and not from the address.
  EXPECT_EQ(shell::detail::to_string(decide_navigation(request, table())), "open_view_window");
}

}  // namespace
