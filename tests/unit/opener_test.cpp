/*
 * Judges addresses against a scope of allow and deny patterns, then runs the opener operations on
 * calls that must be refused. The first table hands URLs straight to the scope check. The second
 * half puts a scope into an application core, fetches the operation rows, runs one row's handler
 * by name and compares the error kind as text. Since the calls made through handlers all end in a
 * refusal, the tests need no desktop.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/app_core.hpp"
#include "ops/catalogue.hpp"
#include "policy/scope.hpp"
#include "row_name.hpp"

namespace {

// The program's opener scope.
const shell::Scope OPENER_SCOPE{{"mailto:*", "tel:*", "http://*", "https://*"}, {}};

struct ScopeRow {
  const char* name;
  const char* url;
  bool admitted;
};

// GoogleTest finds this overload through the row's namespace and prints the URL for a failing row;
// without it the struct would be dumped as raw bytes.
void PrintTo(const ScopeRow& row, std::ostream* os) { *os << row.url; }

class OpenerScope : public ::testing::TestWithParam<ScopeRow> {};

TEST_P(OpenerScope, Judges) {
  EXPECT_EQ(shell::detail::scope_admits(OPENER_SCOPE, GetParam().url), GetParam().admitted);
}

const ScopeRow scope_rows[] = {
    {"Https", "https://other.example.net/a?b#c", true},
    {"Http", "http://other.example.net/", true},
    {"Mailto", "mailto:someone@example.com?subject=hi", true},
    {"Tel", "tel:+15550100", true},
    {"UpperCaseSchemeIsNormalised", "HTTPS://Other.Example.net", true},
    {"LeadingSpaceIsStripped", "  https://other.example.net/", true},
    {"File", "file:///etc/passwd", false},
    {"FileWithHost", "file://server/share/x", false},
    {"Javascript", "javascript:alert(1)", false},
    {"JavascriptWithTabs", "java\tscript:alert(1)", false},
    {"Data", "data:text/html,<script>alert(1)</script>", false},
    {"Blob", "blob:https://other.example.net/0b6e", false},
    {"AssetScheme", "qv-asset://localhost/bootstrap.html", false},
    {"CallScheme", "qv-ipc://localhost/call", false},
    {"OtherAppsScheme", "x-other-app://join/42", false},
    {"SchemeLookAlike", "https-evil://x", false},
    {"RelativeAddress", "/etc/passwd", false},
    {"NotAUrl", "https://exa mple.com/", false},
    {"Empty", "", false},
};

// GoogleTest wants generated names to be unique and free of spaces. These rows are named to fit
// and are used as they stand; tables with spaces in their names pass test::RowName instead.
INSTANTIATE_TEST_SUITE_P(Rows, OpenerScope, ::testing::ValuesIn(scope_rows),
                         [](const auto& info) { return std::string(info.param.name); });

// A deny pattern wins over an allow pattern; an empty scope admits nothing.
TEST(OpenerScopeLists, DenyWinsAndNothingIsAdmittedByDefault) {
  // The blocked address fits both lists and is refused; the other host fits the allow list alone
  // and passes.
  const shell::Scope with_deny{{"https://*"}, {"https://blocked.example.net/*"}};
  EXPECT_FALSE(shell::detail::scope_admits(with_deny, "https://blocked.example.net/x"));
  EXPECT_TRUE(shell::detail::scope_admits(with_deny, "https://other.example.net/x"));
  EXPECT_FALSE(shell::detail::scope_admits({}, "https://other.example.net/x"));
}

// The rows' answers that need no desktop: every refusal happens before
// anything is handed over.
class OpenerRows : public ::testing::Test {
 protected:
  void SetUp() override {
    core = with_scope(OPENER_SCOPE);
    rows = shell::detail::opener_operations();
  }

  // The handler is run directly with "main" as the calling window. An unknown name comes back as
  // an error, so the end iterator is not dereferenced.
  shell::CommandResult call(const std::string& name, nlohmann::json args) {
    const auto row = std::ranges::find(rows, name, &shell::detail::Operation::name);
    if (row == rows.end()) return std::unexpected(shell::CommandError{{}, "no row " + name});
    return row->handler(shell::AppHandle(core), {name, std::move(args), "main", "main", "", {}});
  }

  // Flattens success and failure into one string, so a table column can state the expected
  // outcome.
  std::string kind(const shell::CommandResult& result) {
    return result ? "ok" : std::string(shell::to_string(result.error().kind));
  }

  // The context is moved into the core, so the scope has to be set before the core is made.
  static std::shared_ptr<shell::detail::AppCore> with_scope(shell::Scope scope) {
    shell::Context context;
    context.permissions.opener_scope = std::move(scope);
    return std::make_shared<shell::detail::AppCore>(std::move(context));
  }

  std::shared_ptr<shell::detail::AppCore> core;
  shell::detail::Operations rows;
};

TEST_F(OpenerRows, NamesAndPermissions) {
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& row : rows) seen.emplace_back(row.name, row.permission);
  // Comparing whole vectors pins the order and the number of operations as well as their
  // permissions.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"opener.open_url", "opener:default"},
      {"opener.reveal_item", "opener:default"},
      {"opener.open_path", "opener:open-path"}};
  EXPECT_EQ(seen, expected);
}

struct RefusalRow {
  const char* name;
  const char* operation;
  nlohmann::json args;
  const char* kind;
};

// Arguments that are missing, of the wrong type or a relative path give invalid_args; a
// well-formed URL outside the scope gives failed. open_path is refused as not_allowed even with a
// proper absolute path.
const RefusalRow refusal_rows[] = {
    {"file URL outside the scope", "opener.open_url", {{"url", "file:///etc/passwd"}}, "failed"},
    {"javascript URL outside the scope",
     "opener.open_url",
     {{"url", "javascript:alert(1)"}},
     "failed"},
    {"url missing", "opener.open_url", nlohmann::json::object(), "invalid_args"},
    {"url not a string", "opener.open_url", {{"url", 7}}, "invalid_args"},
    {"relative path", "opener.reveal_item", {{"path", "etc/passwd"}}, "invalid_args"},
    {"path missing", "opener.reveal_item", nlohmann::json::object(), "invalid_args"},
    {"open_path always", "opener.open_path", {{"path", "/etc/passwd"}}, "not_allowed"},
};

// TestWithParam would bring in a second ::testing::Test base beside the fixture's own, hence the
// bare parameter interface.
class OpenerRefusals : public OpenerRows, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(OpenerRefusals, TouchNothingOnTheDesktop) {
  EXPECT_EQ(kind(call(GetParam().operation, GetParam().args)), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Rows, OpenerRefusals, ::testing::ValuesIn(refusal_rows), test::RowName{});

// Without a compiled scope record the opener opens nothing.
TEST_F(OpenerRows, EmptyScopeRefusesEverything) {
  // Replaces the core made in SetUp while keeping the rows. The https address used here is one
  // OPENER_SCOPE admits, so the refusal comes from the empty scope.
  core = with_scope({});
  EXPECT_EQ(kind(call("opener.open_url", {{"url", "https://other.example.net/"}})), "failed");
}

}  // namespace
