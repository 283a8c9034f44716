/*
 * Decides what a page gets when it asks for a browser power such as the camera. The decision tests
 * share one permission table: the first set runs with nothing remembered, and later ones add and
 * forget answers for an origin and kind. The last part loads remembered answers from text, with
 * damaged input among the rows, and reads written text back over an answer that was already given.
 */
#include "policy/page_powers.hpp"

#include <gtest/gtest.h>

#include "policy/power_answers.hpp"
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
  // A std::string rather than a plain pointer, because one row builds its origin from
  // ASSET_ORIGIN.
  std::string origin;
  PagePower kind;
  PowerAnswer answer;
};

// For an admitted origin the kind picks the answer: notifications and badge are granted, the
// listed devices, screen, location and clipboard are asked about, and anything else is refused. An
// origin that is not admitted is refused whatever the kind. The text must be an origin in its
// normal form, so a path or a spelled-out :443 is enough for a refusal. Local pages get no power
// either, although the table grants them the operation.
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

// Each row with nothing remembered.
class PagePowers : public ::testing::TestWithParam<Row> {};

TEST_P(PagePowers, Decides) {
  const auto& r = GetParam();
  // The empty braces are a set of answers with nothing in it, so each result comes from the table
  // and the kind alone.
  EXPECT_EQ(shell::detail::decide_page_power(table(), {}, r.origin, r.kind), r.answer) << r.origin;
}

INSTANTIATE_TEST_SUITE_P(Rows, PagePowers, ::testing::ValuesIn(rows), test::RowName{});

// Only origins with one address can be granted before a page loads.
TEST(PagePowers, GrantedUpFrontAreTheFixedRemoteOrigins) {
  // The local entry names no origin and the localhost entry leaves the port open, so neither can
  // be written as one address. That leaves the live origin, written without a port because its
  // pattern has the default one.
  EXPECT_EQ(shell::detail::origins_granted_up_front(table()),
            std::vector<std::string>{"https://live.example"});
}

// A remembered answer decides what would be asked, for its origin and kind
// only; a refused origin stays refused whatever the file says.
TEST(PagePowers, RememberedAnswersDecideWhatWouldBeAsked) {
  using shell::detail::remember_power;
  shell::detail::PowerAnswers answers;
  remember_power(answers, "https://live.example", PagePower::camera, true);
  remember_power(answers, "https://live.example", PagePower::microphone, false);
  // Stored on purpose for an origin the table denies, to show further down that a remembered yes
  // does not lift the refusal.
  remember_power(answers, "https://foreign.example", PagePower::camera, true);
  const auto t = table();
  const auto decide = [&](const char* origin, PagePower kind) {
    // The answers are captured by reference, so the same lambda sees the change after
    // forget_power.
    return shell::detail::decide_page_power(t, answers, origin, kind);
  };
  EXPECT_EQ(decide("https://live.example", PagePower::camera), PowerAnswer::grant);
  EXPECT_EQ(decide("https://live.example", PagePower::microphone), PowerAnswer::refuse);
  EXPECT_EQ(decide("https://live.example", PagePower::location), PowerAnswer::ask);
  // The camera was allowed for the live origin; the development server asks for the same kind and
  // is still asked about.
  EXPECT_EQ(decide("http://localhost:5173", PagePower::camera), PowerAnswer::ask);
  EXPECT_EQ(decide("https://foreign.example", PagePower::camera), PowerAnswer::refuse);
  shell::detail::forget_power(answers, "https://live.example", PagePower::camera);
  // Forgetting returns the pair to the unanswered state, which means asking again, not refusing.
  EXPECT_EQ(decide("https://live.example", PagePower::camera), PowerAnswer::ask);
}

struct FileRow {
  const char* name;
  const char* text;
  std::size_t loaded;  // answers taken from it
};

// Damage is handled at two levels. Text that is not JSON, has another version or has no list of
// answers yields nothing; a bad entry inside a good list is dropped by itself. In the row with an
// unknown kind, notifications is not a kind the file may hold, so only the microphone entry counts
// and the result is 1.
const FileRow file_rows[] = {
    {"two answers",
     R"({"version": 1, "answers": [{"origin": "https://a", "kind": "camera", "allowed": true},
        {"origin": "https://a", "kind": "geolocation", "allowed": false}]})",
     2},
    {"not JSON", "{\"version\": 1, ", 0},
    {"empty", "", 0},
    {"another version", R"({"version": 2, "answers": []})", 0},
    {"answers not a list", R"({"version": 1, "answers": {}})", 0},
    {"an unknown kind left out",
     R"({"version": 1, "answers": [{"origin": "https://a", "kind": "notifications", "allowed": true},
        {"origin": "https://a", "kind": "microphone", "allowed": true}]})",
     1},
    {"allowed not a bool left out",
     R"({"version": 1, "answers": [{"origin": "https://a", "kind": "camera", "allowed": "yes"}]})",
     0},
    {"origin missing left out",
     R"({"version": 1, "answers": [{"kind": "camera", "allowed": true}]})", 0},
    {"an entry not an object left out", R"({"version": 1, "answers": [3, null]})", 0},
};

class PowerAnswersFile : public ::testing::TestWithParam<FileRow> {};

TEST_P(PowerAnswersFile, LoadsWhatIsWellFormed) {
  shell::detail::PowerAnswers answers;
  // Bad text is not an error for the caller: the loader must return normally and leave the set
  // empty, since an exception would fail the row.
  shell::detail::load_power_answers(answers, GetParam().text);
  EXPECT_EQ(shell::detail::remembered_powers(answers).size(), GetParam().loaded);
}

INSTANTIATE_TEST_SUITE_P(Rows, PowerAnswersFile, ::testing::ValuesIn(file_rows), test::RowName{});

// What is written reads back the same; an answer given before the file was
// read stands over the file's.
TEST(PowerAnswersFile, WrittenTextReadsBack) {
  using shell::detail::remember_power;
  shell::detail::PowerAnswers before;
  remember_power(before, "https://a", PagePower::display_capture, true);
  // Each call returns the text of the whole set, not just of the new answer, so this one holds
  // both origins.
  const auto text = remember_power(before, "https://b", PagePower::clipboard_read, false);
  shell::detail::PowerAnswers after;
  // Answers the opposite of what the text says for the same origin and kind, before the text is
  // loaded.
  remember_power(after, "https://a", PagePower::display_capture, false);
  shell::detail::load_power_answers(after, text);
  EXPECT_EQ(shell::detail::remembered_power(after, "https://a", PagePower::display_capture), false);
  EXPECT_EQ(shell::detail::remembered_power(after, "https://b", PagePower::clipboard_read), false);
  // The clash over the first origin leaves one entry, not two; the second origin is added from the
  // text.
  EXPECT_EQ(shell::detail::remembered_powers(after).size(), 2u);
}

}  // namespace
