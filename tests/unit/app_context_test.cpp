/*
 * Checks the context the program produces from its embedded configuration, and that production
 * refuses a configuration it cannot honour. The AppContext tests get a freshly produced context
 * from the fixture and compare it with build-time constants, embedded scripts and files. The
 * ContextProduction tests work from a table instead: each row changes the configuration or the
 * capability, produces a context from the result, and looks for a given text in the error. Both
 * rely on the build's macros and constants coming from the same configuration as the embedded
 * data.
 */
#include "app_context.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "assets/embedded_scripts.hpp"
#include "constants.hpp"
#include "embedded.hpp"
#include "embedded_context.hpp"
#include "produced_context.hpp"

namespace {

using nlohmann::json;

// Binary mode keeps the bytes as they are for an exact comparison. A file that cannot be opened
// reads as an empty string.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using AppContext = ProducedContext;

// The constants the program's code uses are read from the same
// configuration by the build: they name its first window as it is.
TEST_F(AppContext, ConstantsAreTheConfiguredMainWindow) {
  // An assertion rather than an expectation, since the lines below index the first window.
  ASSERT_FALSE(ctx.windows.empty());
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, qv::MAIN_WINDOW_LABEL);
  EXPECT_EQ(w.title, qv::WINDOW_TITLE);
  EXPECT_EQ(w.width, qv::WINDOW_WIDTH);
  EXPECT_EQ(w.height, qv::WINDOW_HEIGHT);
  EXPECT_EQ(ctx.identity.product_name, qv::PRODUCT_NAME);
  EXPECT_EQ(w.url, qv::LIVE_ORIGIN_SLASH);
}

TEST_F(AppContext, PageScriptsInOrder) {
  // The shell's page interface goes first, on its own (the backend gives it
  // its transport); then the deep link's script, then the opener's link interception.
  EXPECT_TRUE(ctx.page_interface == shell::embedded::page_interface_js());
  // The count is asserted first because both scripts are then reached by index. Adding a page
  // script means changing this number and giving the script its place in the order below.
  ASSERT_EQ(ctx.page_scripts.size(), 2u);
  // Comparing inside EXPECT_TRUE prints just the expression on failure; EXPECT_EQ would print both
  // scripts in full.
  EXPECT_TRUE(ctx.page_scripts[0] == shell::embedded::deep_link_js());
  EXPECT_TRUE(ctx.page_scripts[1] == shell::embedded::opener_js());
}

TEST_F(AppContext, DefaultIconIsDecodedRgba) {
  EXPECT_EQ(ctx.default_icon.width, 128);
  EXPECT_EQ(ctx.default_icon.height, 128);
  // Four bytes for each pixel: 128 * 128 * 4 = 65536.
  EXPECT_EQ(ctx.default_icon.rgba.size(), 65536u);
}

TEST_F(AppContext, EmbedsOnlyTheBootstrapPageCompressed) {
  // Exactly one entry, which also makes it valid to dereference begin() on the next line.
  ASSERT_EQ(ctx.assets.entries.size(), 1u);
  const auto& [path, stored] = *ctx.assets.entries.begin();
  EXPECT_EQ(path, "/bootstrap.html");
  const auto page = ctx.assets.get("/bootstrap.html");
  ASSERT_TRUE(page.has_value());
  // get() has to give back the decompressed page, byte for byte the source file the build names,
  // while the stored value is still compressed.
  EXPECT_EQ(*page, read_file(QV_BOOTSTRAP_HTML));
  EXPECT_LT(stored.size(), page->size());  // stored Brotli-compressed
  EXPECT_FALSE(ctx.assets.get("/missing.html").has_value());
}

// A release build trusts no certificate beyond the system's store; only a
// build configured with QV_TEST_CA does.
TEST_F(AppContext, ExtraTrustOnlyWhenTheBuildAsksForIt) {
  // The expected value is a macro set for the build, so the same test holds with and without the
  // extra certificate.
  EXPECT_EQ(ctx.extra_trust.has_value(), static_cast<bool>(QV_EXTRA_TRUST_EXPECTED));
}

TEST(AssetTable, DamagedEntryIsMissingNotTruncated) {
  shell::AssetTable table;
  // The first 20 bytes of the real compressed page begin a valid Brotli stream that never reaches
  // its end. A decoder could give partial output for it; get() must report the entry as missing
  // instead.
  const std::string_view damaged = qv::embedded::bootstrap_html_br().substr(0, 20);
  table.entries.emplace("/page.html", damaged);
  EXPECT_FALSE(table.get("/page.html").has_value());
}

// What the program's one capability compiles to: every granted operation
// admitted for local pages and the three origin patterns, in that order;
// refused operations absent; no denials; the opener's scope.
TEST_F(AppContext, PermissionTableOfTheCapability) {
  const auto& table = ctx.permissions;
  // An operation the capability newly grants to the same origins belongs in this list, or its
  // grants go unchecked here.
  for (const char* op : {"set_current_url", "app.name", "app.version", "app.identifier",
                         "app.bundle_type", "app.shell_version", "event.channel", "event.listen",
                         "event.unlisten", "event.emit", "event.emit_to"}) {
    ASSERT_TRUE(table.grants.contains(op)) << op;
    const auto& grants = table.grants.at(op);
    // One grant for local pages and three for the origin patterns. The count is asserted because
    // the grants are then read by index, up to grants[3].
    ASSERT_EQ(grants.size(), 4u) << op;
    // A grant without a remote part is the one for local pages, and it comes first.
    EXPECT_FALSE(grants[0].remote) << op;
    // Must be in the order of the capability's own patterns, as patterns[i] is compared with
    // grants[i + 1].
    const std::string patterns[] = {std::string(qv::LIVE_ORIGIN) + "/*",
                                    "https://" + std::string(qv::BASE_HOST) + "/*",
                                    "http://localhost:*"};
    for (int i = 0; i < 3; ++i) {
      // The expected pattern goes through the shell's own parser, so parsed parts are compared
      // rather than spellings. Both sides are asserted to be present before they are dereferenced.
      const auto want = shell::parse_origin_pattern(patterns[i]);
      ASSERT_TRUE(want && grants[i + 1].remote) << op;
      EXPECT_EQ(std::tie(grants[i + 1].remote->scheme, grants[i + 1].remote->host,
                         grants[i + 1].remote->port),
                std::tie(want->scheme, want->host, want->port))
          << op << " " << patterns[i];
    }
  }
  // Stands for the refused operations: one that is not granted has no entry at all, rather than an
  // entry with an empty list.
  EXPECT_FALSE(table.grants.contains("http.fetch"));
  EXPECT_TRUE(table.denies.empty());
  EXPECT_EQ(table.opener_scope.allow,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(table.opener_scope.deny.empty());
}

// Production stops at the first value that does not parse, with a reason.
struct Damage {
  // Also the suffix of the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores, as gtest requires.
  const char* name;
  // Receives the configuration first and the capability second, and edits either in place. A row
  // should do one kind of damage, since production reports only the first problem it meets.
  qv::test::Change damage;
  // Matched as a substring, so the wording around it can change freely. It should name the
  // offending key or value, or an unrelated failure could satisfy the row.
  const char* reason;  // part of the error
};

// Rows are named by their name, in test names and in gtest's reports.
void PrintTo(const Damage& row, std::ostream* out) { *out << row.name; }

// Takes no part in ProducedContext: that fixture's SetUp requires production to succeed, while
// these tests need it to fail.
class ContextProduction : public ::testing::TestWithParam<Damage> {};

TEST_P(ContextProduction, FailsWithTheReason) {
  const auto produced = qv::test::produce_changed(GetParam().damage);
  // Has to stop the test here, because error() may only be read when there is no value.
  ASSERT_FALSE(produced.has_value());
  EXPECT_NE(produced.error().message.find(GetParam().reason), std::string::npos)
      << produced.error().message;
}

// Values of the right shape but with unusable content: "1.0" lacks the third number of a semantic
// version, and the start address has a space in its host. The rows that name their second
// parameter damage the capability; the others damage the configuration. The permission row appends
// to the list, so the entries already there stay valid and the added one is what gets refused.
INSTANTIATE_TEST_SUITE_P(
    ValuesThatDoNotParse, ContextProduction,
    ::testing::Values(
        Damage{"Version", [](auto& c, auto&) { c["package"]["version"] = "1.0"; },
               "invalid semantic version"},
        Damage{"StartAddress",
               [](auto& c, auto&) { c["windows"][0]["url"] = "https://exa mple.com/"; },
               "does not parse as a URL"},
        Damage{"OriginPattern",
               [](auto&, auto& cap) { cap["remote"][0] = "https://host/some/path"; },
               "https://host/some/path"},
        Damage{"UnknownCapability",
               [](auto& c, auto&) { c["security"]["capabilities"] = {"other"}; },
               "unknown capability \"other\""},
        Damage{"MissingSection", [](auto& c, auto&) { c.erase("identity"); }, "identity"},
        Damage{"UnknownPermission",
               [](auto&, auto& cap) { cap["permissions"].push_back("window:all"); }, "window:all"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every key of every section is honoured or refused: a setting nothing
// would honour never passes for one that works.
INSTANTIATE_TEST_SUITE_P(
    KeysNothingHonours, ContextProduction,
    ::testing::Values(
        Damage{"UnknownTopLevelKey", [](auto& c, auto&) { c["plugins"] = json::object(); },
               "\"plugins\" is not a setting"},
        Damage{"UnknownIdentityKey", [](auto& c, auto&) { c["identity"]["copyright"] = "x"; },
               "identity: \"copyright\""},
        Damage{"UnknownSecurityKey",
               [](auto& c, auto&) { c["security"]["dangerousRemoteAccess"] = true; },
               "security: \"dangerousRemoteAccess\""},
        Damage{"ContentSecurityPolicy",
               [](auto& c, auto&) { c["security"]["csp"] = "default-src 'self'"; },
               "\"csp\" can only be null"},
        Damage{"DevelopmentPolicy", [](auto& c, auto&) { c["security"]["devCsp"] = "x"; },
               "\"devCsp\" can only be null"},
        Damage{"FrozenPrototypes", [](auto& c, auto&) { c["security"]["freezePrototype"] = true; },
               "\"freezePrototype\" can only be false"},
        Damage{"FileAssets", [](auto& c, auto&) { c["security"]["fileAssets"]["enabled"] = true; },
               "\"fileAssets\" can only be"},
        Damage{"FileAssetScope",
               [](auto& c, auto&) { c["security"]["fileAssets"]["scope"] = {"$HOME/*"}; },
               "\"fileAssets\" can only be"},
        Damage{"ResponseHeaders",
               [](auto& c, auto&) { c["security"]["headers"]["X-Frame-Options"] = "DENY"; },
               "\"headers\" can only be {}"},
        Damage{"UnknownBuildKey", [](auto& c, auto&) { c["build"]["beforeBuild"] = "make"; },
               "build: \"beforeBuild\""},
        Damage{"DevelopmentServer",
               [](auto& c, auto&) { c["build"]["devUrl"] = "http://localhost:1420"; },
               "\"devUrl\" can only be null"},
        Damage{"UnknownFacility",
               [](auto& c, auto&) { c["facilities"]["updater"] = json::object(); },
               "facilities: \"updater\""},
        Damage{"UnknownOpenerKey",
               [](auto& c, auto&) { c["facilities"]["opener"]["requireScope"] = true; },
               "facilities.opener: \"requireScope\""},
        Damage{"UnknownPackageKey", [](auto& c, auto&) { c["package"]["license"] = "MIT"; },
               "package: \"license\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
