/*
 * Follows a capability from its JSON text to the answer whether a caller may run an operation.
 * Origin patterns are parsed by themselves first. Then a capability is compiled against a small
 * catalogue into a table of grants and denies, and that table is asked about an operation together
 * with the sender's origin, window and web view. Capabilities with a mistake in them must give no
 * table at all.
 */
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "row_name.hpp"

namespace {

struct PatternRow {
  const char* name;
  const char* text;
  bool ok;
  const char *scheme, *host, *port;
};

const PatternRow pattern_rows[] = {
    {"any path", "https://app.example.com/*", true, "https", "app.example.com", ""},
    {"no path", "https://app.example.com", true, "https", "app.example.com", ""},
    {"root path", "https://app.example.com/", true, "https", "app.example.com", ""},
    {"any port", "http://localhost:*", true, "http", "localhost", "*"},
    {"a port", "https://127.0.0.1:8443/*", true, "https", "127.0.0.1", "8443"},
    {"default port", "https://app.example.com:443/*", true, "https", "app.example.com", ""},
    {"ipv6", "http://[::1]:8080/*", true, "http", "[::1]", "8080"},
    {"no scheme", "app.example.com", false, "", "", ""},
    {"a path", "https://app.example.com/path", false, "", "", ""},
    {"no host", "https://:80/*", false, "", "", ""},
    {"empty port", "https://host:/*", false, "", "", ""},
    {"port not a number", "https://host:8x/*", false, "", "", ""},
    {"upper case host", "https://Host/*", false, "", "", ""},
};

class OriginPattern : public ::testing::TestWithParam<PatternRow> {};

TEST_P(OriginPattern, Parses) {
  const auto& c = GetParam();
  const auto p = shell::parse_origin_pattern(c.text);
  ASSERT_EQ(p.has_value(), c.ok) << c.text;
  // A refused pattern has no parts to read, so the empty columns of such a row are not compared.
  if (!c.ok) return;
  EXPECT_EQ(p->scheme, c.scheme) << c.text;
  EXPECT_EQ(p->host, c.host) << c.text;
  EXPECT_EQ(p->port, c.port) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Rows, OriginPattern, ::testing::ValuesIn(pattern_rows), test::RowName{});

// A small catalogue: "op" and "set_current_url" grant themselves, "window:read" two reads,
// "menu:default" nothing yet.
const shell::PermissionCatalogue CATALOGUE = {
    {"op", {"op"}},
    {"set_current_url", {"set_current_url"}},
    {"window:read", {"window.title", "window.is_visible"}},
    {"menu:default", {}},
};

// Compiles a single capability, wrapped in a list because the compiler takes several. It uses
// EXPECT since ASSERT cannot be used in a function that returns a value; after a failure the
// caller goes on with an empty table.
shell::PermissionTable table_for(const char* capability) {
  auto table = shell::compile_capabilities({nlohmann::json::parse(capability)}, CATALOGUE);
  EXPECT_TRUE(table.has_value());
  return table ? *table : shell::PermissionTable{};
}

struct AdmitRow {
  const char* name;
  const char* operation;
  const char* origin;
  const char* window;
  bool admitted;
};

const AdmitRow admit_rows[] = {
    {"live origin", "set_current_url", "https://app.example.com", "main", true},
    {"live origin, view window", "set_current_url", "https://app.example.com", "view-1", true},
    {"base origin", "set_current_url", "https://example.com", "main", true},
    {"local development, any port", "set_current_url", "http://localhost:5173", "main", true},
    {"local development, default port", "set_current_url", "http://localhost", "main", true},
    {"asset origin", "set_current_url", "qv-asset://localhost", "main", true},
    {"plain http on the live host", "set_current_url", "http://app.example.com", "main", false},
    {"live host on another port", "set_current_url", "https://app.example.com:8443", "main", false},
    {"https on localhost", "set_current_url", "https://localhost:5173", "main", false},
    {"another site", "set_current_url", "https://evil.example.net", "main", false},
    {"a look-alike subdomain", "set_current_url", "https://app.example.com.evil.net", "main",
     false},
    {"asset scheme on another host", "set_current_url", "qv-asset://elsewhere", "main", false},
    {"opaque origin", "set_current_url", "null", "main", false},
    {"no origin", "set_current_url", "", "main", false},
    {"operation not granted", "window_set_title", "https://app.example.com", "main", false},
};

class PermissionsAdmit : public ::testing::TestWithParam<AdmitRow> {};

TEST_P(PermissionsAdmit, BySenderOriginAndWindow) {
  const auto& c = GetParam();
  // The capability lists one permission that stands for the operation of the same name, so
  // window_set_title in the last row has no entry to match.
  const auto table = table_for(R"({
    "identifier": "default", "windows": ["*"], "local": true,
    "remote": ["https://app.example.com/*", "https://example.com/*", "http://localhost:*"],
    "permissions": ["set_current_url"]})");
  // The label is passed twice, as window and as web view.
  EXPECT_EQ(shell::admits(table, c.operation, {c.origin, c.window, c.window}), c.admitted);
}

INSTANTIATE_TEST_SUITE_P(Rows, PermissionsAdmit, ::testing::ValuesIn(admit_rows), test::RowName{});

TEST(Permissions, WindowAndWebViewPatterns) {
  // There is no "remote" list here, so the calls below use the asset origin and differ only in
  // their labels.
  const auto table = table_for(R"({
    "identifier": "narrow", "windows": ["main"], "webviews": ["panel-*"], "local": true,
    "permissions": ["op"]})");
  EXPECT_TRUE(shell::admits(table, "op", {"qv-asset://localhost", "main", "main"}));
  // Either label is enough: window "other" is not listed, but the web view fits panel-*.
  EXPECT_TRUE(shell::admits(table, "op", {"qv-asset://localhost", "other", "panel-7"}));
  EXPECT_FALSE(shell::admits(table, "op", {"qv-asset://localhost", "other", "other"}));
  // A pattern without a star must equal the whole label, so "main" does not cover "mainx".
  EXPECT_FALSE(shell::admits(table, "op", {"qv-asset://localhost", "mainx", "mainx"}));
}

TEST(Permissions, DenyWinsOverGrant) {
  auto table = table_for(R"({"identifier": "d", "windows": ["*"], "local": true,
                             "permissions": ["op"]})");
  // The denies are a copy of the very entries that grant the operation, so both lists match this
  // caller and the result shows which one decides.
  table.denies["op"] = table.grants["op"];
  EXPECT_FALSE(shell::admits(table, "op", {"qv-asset://localhost", "main", "main"}));
}

// Each granted operation: a local entry, then one per origin pattern, in order.
TEST(Permissions, FourEntriesPerGrantedOperationInOrder) {
  const auto table = table_for(R"({
    "identifier": "default", "windows": ["*"], "local": true,
    "remote": ["https://app.example.com/*", "https://example.com/*", "http://localhost:*"],
    "permissions": ["window:read", "menu:default"],
    "openerScope": {"allow": ["mailto:*", "https://*"], "deny": ["https://evil/*"]}})");
  ASSERT_EQ(table.grants.size(), 2u);  // menu:default grants no operation yet
  // The catalogue turns window:read into these two operations; the table is keyed by operation,
  // not by the permission's name.
  for (const char* op : {"window.title", "window.is_visible"}) {
    const auto& grants = table.grants.at(op);
    ASSERT_EQ(grants.size(), 4u) << op;
    // The entry without an origin is the one for local pages and must come first, which is why the
    // remote hosts are read from index i + 1.
    EXPECT_FALSE(grants[0].remote.has_value()) << op;
    const char* hosts[] = {"app.example.com", "example.com", "localhost"};
    for (int i = 0; i < 3; ++i) {
      // Has to stop the test when the origin is missing, because the next check reads through it.
      ASSERT_TRUE(grants[i + 1].remote.has_value()) << op;
      EXPECT_EQ(grants[i + 1].remote->host, hosts[i]) << op;
    }
    for (const auto& g : grants) {
      EXPECT_EQ(g.windows, std::vector<std::string>{"*"}) << op;
      // A capability that lists no web views leaves the list empty and does not fill in "*"; the
      // windows pattern alone admits the caller.
      EXPECT_TRUE(g.webviews.empty()) << op;
    }
  }
  EXPECT_TRUE(table.denies.empty());
  // The opener's patterns are taken over as written and in order, separate from the grants.
  EXPECT_EQ(table.opener_scope.allow, (std::vector<std::string>{"mailto:*", "https://*"}));
  EXPECT_EQ(table.opener_scope.deny, std::vector<std::string>{"https://evil/*"});
}

struct MalformedRow {
  const char* name;
  const char* text;
};

// Each text is valid JSON, so parsing succeeds and the refusal has to come from the compiler. The
// rows that use "op" name a permission the catalogue knows, which leaves the other field as the
// reason. Permission names are matched with their case, so Window:read is unknown.
const MalformedRow malformed_rows[] = {
    {"unknown permission", R"({"identifier": "x", "permissions": ["window:write"]})"},
    {"permission in another case", R"({"identifier": "x", "permissions": ["Window:read"]})"},
    {"opener scope not an object",
     R"({"identifier": "x", "permissions": ["op"], "openerScope": ["mailto:*"]})"},
    {"opener allow not a list",
     R"({"identifier": "x", "permissions": ["op"], "openerScope": {"allow": "mailto:*"}})"},
    {"remote with a path",
     R"({"identifier": "x", "remote": ["https://host/path"], "permissions": ["op"]})"},
    {"windows not a list", R"({"identifier": "x", "windows": "main", "permissions": ["op"]})"},
    {"permission not a string", R"({"identifier": "x", "permissions": [1]})"},
    {"not an object", R"(["not", "an", "object"])"},
};

class MalformedCapability : public ::testing::TestWithParam<MalformedRow> {};

// The result must be empty; a table with just the bad part left out would also fail this check.
TEST_P(MalformedCapability, IsRejected) {
  EXPECT_FALSE(
      shell::compile_capabilities({nlohmann::json::parse(GetParam().text)}, CATALOGUE).has_value());
}

INSTANTIATE_TEST_SUITE_P(Rows, MalformedCapability, ::testing::ValuesIn(malformed_rows),
                         test::RowName{});

}  // namespace
