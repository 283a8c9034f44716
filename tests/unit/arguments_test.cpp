// Argument readers of the window and web-view rows, and the admission of the
// address of a window a page asks for.
#include "ops/arguments.hpp"

#include <gtest/gtest.h>

#include "row_name.hpp"

namespace {

using nlohmann::json;
using shell::CommandErrorKind;
using shell::Invocation;

// Every case calls from the window labelled main, so what differs between two results can come
// only from the arguments.
Invocation call_with(json args) { return {"window.test", std::move(args), "main", "main", "", {}}; }

// A missing label and a null label both fall back to the label passed as the second argument. A
// label of another type is an error.
TEST(WindowArguments, TargetIsTheCallerUnlessNamed) {
  EXPECT_EQ(shell::detail::target_label(call_with(json::object()), "main"), "main");
  EXPECT_EQ(shell::detail::target_label(call_with({{"label", nullptr}}), "main"), "main");
  EXPECT_EQ(shell::detail::target_label(call_with({{"label", "view-1"}}), "main"), "view-1");
  // Nothing is trimmed or folded.
  EXPECT_EQ(shell::detail::target_label(call_with({{"label", " Main"}}), "main"), " Main");
  // A number is refused rather than replaced by the fallback, so a malformed request cannot end up
  // acting on the caller's own window.
  const auto bad = shell::detail::target_label(call_with({{"label", 3}}), "main");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, CommandErrorKind::invalid_args);
}

struct SizeRow {
  const char* name;
  json args;
  // A row with nullopt expects the arguments to be refused.
  std::optional<shell::detail::PhysicalSize> size;
};

// Both sides must be whole numbers from 1 to 65535: 65535 passes and 65536 does not. Nothing is
// converted, so 800.5 is not rounded and the string "800" is not parsed. One bad or missing side
// refuses the pair.
const SizeRow size_rows[] = {
    {"whole pixels", {{"width", 800}, {"height", 600}}, shell::detail::PhysicalSize{800, 600}},
    {"largest", {{"width", 65535}, {"height", 1}}, shell::detail::PhysicalSize{65535, 1}},
    {"a fraction", {{"width", 800.5}, {"height", 600}}, std::nullopt},
    {"zero", {{"width", 0}, {"height", 600}}, std::nullopt},
    {"negative", {{"width", 800}, {"height", -1}}, std::nullopt},
    {"too large", {{"width", 65536}, {"height", 600}}, std::nullopt},
    {"a string", {{"width", "800"}, {"height", 600}}, std::nullopt},
    {"height missing", {{"width", 800}}, std::nullopt},
};

class SizeArguments : public ::testing::TestWithParam<SizeRow> {};

TEST_P(SizeArguments, AreWholePixelsInRange) {
  const auto& c = GetParam();
  const auto size = shell::detail::size_arguments(call_with(c.args));
  // This has to stop the test on a mismatch, because the branch below dereferences both optionals.
  ASSERT_EQ(size.has_value(), c.size.has_value());
  if (size) {
    EXPECT_EQ(*size, *c.size);
  } else {
    EXPECT_EQ(size.error().kind, CommandErrorKind::invalid_args);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SizeArguments, ::testing::ValuesIn(size_rows), test::RowName{});

struct ColourRow {
  const char* name;
  json value;
  bool ok;
  // Compared only when the colour is accepted; the refused rows hold a 0 that is not read.
  int alpha;
};

// Three parts get an alpha of 255, and a fourth part is the alpha itself, so {1, 2, 3, 4} gives 4.
// Each part must be a whole number from 0 to 255. Braces holding plain numbers become a JSON array
// here; nlohmann makes an object only when every element is a pair that starts with a string.
const ColourRow colour_rows[] = {
    {"rgb", {1, 2, 3}, true, 255},      {"rgba", {1, 2, 3, 4}, true, 4},
    {"two parts", {1, 2}, false, 0},    {"over 255", {1, 2, 256}, false, 0},
    {"negative", {1, 2, -3}, false, 0}, {"a fraction", {1, 2, 3.5}, false, 0},
    {"a string", "#fff", false, 0},     {"five parts", {1, 2, 3, 4, 5}, false, 0},
};

class ColourArguments : public ::testing::TestWithParam<ColourRow> {};

TEST_P(ColourArguments, AreThreeOrFourBytes) {
  const auto& c = GetParam();
  const auto colour = shell::detail::color_argument(call_with({{"color", c.value}}), "color");
  ASSERT_EQ(colour.has_value(), c.ok);
  if (colour) {
    EXPECT_EQ(colour->a, c.alpha);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ColourArguments, ::testing::ValuesIn(colour_rows), test::RowName{});

// Grants webview.create, through the set webview:default, to local pages and to two remote
// patterns. The https pattern names no port, so port 8443 of the same host is refused, while
// localhost:* admits 5173.
shell::Result<shell::PermissionTable> webview_table() {
  return shell::compile_capabilities({json::parse(R"({
      "windows": ["*"], "local": true,
      "remote": ["https://app.example/*", "http://localhost:*"],
      "permissions": ["webview:default"]})")},
                                     {{"webview:default", {"webview.create"}}});
}

struct NewWebViewRow {
  const char* name;
  json args;
  std::optional<CommandErrorKind> error;
  // Compared only in rows without an error.
  std::string url = {};
};

// The refusals are of two kinds. An address that parses but whose origin the table does not admit
// gives not_allowed; a missing or badly formed argument gives invalid_args. The relative address
// belongs to the second kind, as it has no origin to look up.
const NewWebViewRow new_webview_rows[] = {
    {"live page",
     {{"label", "view-1"}, {"url", "https://app.example/a?b#c"}},
     std::nullopt,
     "https://app.example/a?b#c"},
    {"asset page",
     {{"label", "v"}, {"url", "qv-asset://localhost/bootstrap.html"}},
     std::nullopt,
     "qv-asset://localhost/bootstrap.html"},
    {"localhost, any port",
     {{"label", "v"}, {"url", "http://localhost:5173/"}},
     std::nullopt,
     "http://localhost:5173/"},
    {"another origin",
     {{"label", "v"}, {"url", "https://evil.example/"}},
     CommandErrorKind::not_allowed},
    {"the live host over http",
     {{"label", "v"}, {"url", "http://app.example/"}},
     CommandErrorKind::not_allowed},
    {"another port",
     {{"label", "v"}, {"url", "https://app.example:8443/"}},
     CommandErrorKind::not_allowed},
    {"a file", {{"label", "v"}, {"url", "file:///etc/passwd"}}, CommandErrorKind::not_allowed},
    {"a relative address",
     {{"label", "v"}, {"url", "bootstrap.html"}},
     CommandErrorKind::invalid_args},
    {"no url", {{"label", "v"}}, CommandErrorKind::invalid_args},
    {"no label", {{"url", "https://app.example/"}}, CommandErrorKind::invalid_args},
    {"empty label",
     {{"label", ""}, {"url", "https://app.example/"}},
     CommandErrorKind::invalid_args},
    {"label with a space",
     {{"label", "a b"}, {"url", "https://app.example/"}},
     CommandErrorKind::invalid_args},
    {"width of zero",
     {{"label", "v"}, {"url", "https://app.example/"}, {"width", 0}},
     CommandErrorKind::invalid_args},
    {"title not a string",
     {{"label", "v"}, {"url", "https://app.example/"}, {"title", 1}},
     CommandErrorKind::invalid_args},
};

// A page may open a window only on an origin the permission table admits.
class NewWebView : public ::testing::TestWithParam<NewWebViewRow> {};

TEST_P(NewWebView, OnlyOnAdmittedOrigins) {
  const auto& c = GetParam();
  const auto table = webview_table();
  ASSERT_TRUE(table.has_value());
  // The caller's origin is the admitted one in every row, so a not_allowed answer is about the
  // address asked for and not about who asks.
  Invocation call{"webview.create", c.args, "main", "main", "https://app.example", {}};
  const auto wanted = shell::detail::new_webview_arguments(call, *table);
  if (c.error) {
    ASSERT_FALSE(wanted.has_value()) << wanted->url;
    EXPECT_EQ(wanted.error().kind, *c.error) << wanted.error().message;
  } else {
    ASSERT_TRUE(wanted.has_value()) << wanted.error().message;
    EXPECT_EQ(wanted->url, c.url);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, NewWebView, ::testing::ValuesIn(new_webview_rows), test::RowName{});

TEST(WindowArguments, NewWebViewTakesTitleAndSize) {
  const auto table = webview_table();
  ASSERT_TRUE(table.has_value());
  // Gives a width but no height, to show that each side has a default of its own.
  const auto sized = shell::detail::new_webview_arguments(
      {"webview.create",
       {{"label", "v"}, {"url", "https://app.example/"}, {"title", "T"}, {"width", 300}},
       "main",
       "main",
       "",
       {}},
      *table);
  ASSERT_TRUE(sized.has_value());
  EXPECT_EQ(sized->title, "T");
  EXPECT_EQ(sized->width, 300);
  // 600 is the default height, which a given width of 300 does not scale or replace.
  EXPECT_EQ(sized->height, 600);
}

// Two monitors side by side; the edges belong to the monitor they start.
struct MonitorRow {
  const char* name;
  double x, y;
  const char* monitor;  // nullptr: none
};

// Each monitor covers its left and top edges but not its right and bottom ones. The left one spans
// x from 0 up to 1280, so 1279.5 is still on it and 1280 is on the right one, which ends before
// 3200. The point 1500, 1050 lies below the left monitor's 1024 rows but within the right one's
// 1080.
const MonitorRow monitor_rows[] = {
    {"left top corner", 0, 0, "left"},
    {"left bottom right edge", 1279.5, 1023, "left"},
    {"right top left corner", 1280, 0, "right"},
    {"right last pixel", 3199, 1079, "right"},
    {"past the right", 3200, 0, nullptr},
    {"below the left", 100, 1024, nullptr},
    {"before the left", -1, 10, nullptr},
    {"right below the left's height", 1500, 1050, "right"},
};

class MonitorAt : public ::testing::TestWithParam<MonitorRow> {};

TEST_P(MonitorAt, APoint) {
  const auto& c = GetParam();
  std::vector<shell::detail::MonitorFacts> monitors(2);
  // No position is set for this monitor; the rows expect a default one to start at 0, 0.
  monitors[0].name = "left";
  monitors[0].size = {1280, 1024};
  monitors[1].name = "right";
  monitors[1].position = {1280, 0};
  monitors[1].size = {1920, 1080};
  const auto found = shell::detail::monitor_at(monitors, c.x, c.y);
  // Stops on a mismatch, which also guarantees that c.monitor is not null when the names are
  // compared below.
  ASSERT_EQ(found.has_value(), c.monitor != nullptr);
  if (found) {
    EXPECT_EQ(found->name, c.monitor);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MonitorAt, ::testing::ValuesIn(monitor_rows), test::RowName{});

}  // namespace
