/*
 * Tests calls made from web pages into the shell, and what each call leaves in the app's
 * CurrentUrl state. The tests start the app with run_app, wait for a page in "main", make calls by
 * running script there, and read the state back through qv::current_url. Outcomes and stored
 * values are copied into locals of the test, then compared once run_app has returned. The cases
 * differ in who calls: a live-origin page, a page of another origin, the embedded page, or a frame
 * inside the live page.
 */
#include <gtest/gtest.h>

#include "app_driver.hpp"
#include "constants.hpp"
#include "current_url.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

using nlohmann::json;

// Calls the page interface from the window's page; answers "ok" or the error kind.
std::string invoke_from_page(Driver& d, const std::string& command, const std::string& args_js) {
  // args_js is pasted in as script source, not as a JSON string, so the page evaluates it: a row
  // can use location.href. The command sits between single quotes and so must not contain one. A
  // null result becomes 'ok' and any other result 'value', so a command that unexpectedly returns
  // data fails the comparison.
  const auto outcome = d.eval("main", "try { const v = await window.__QV_SHELL__.invoke('" +
                                          command + "', " + args_js +
                                          "); return v === null ? 'ok' : 'value'; }"
                                          " catch (e) { return e.kind || String(e); }");
  // A script that could not be run yields a text no row expects, so the failure message shows the
  // reason.
  return outcome ? outcome->get<std::string>() : "eval failed: " + outcome.error().message;
}

class PageCommand : public ::testing::Test {
 protected:
  StandIn standin{{LIVE_PORT, FOREIGN_PORT}};
};

// set_current_url through the real channel, from a page of the live origin.
// Rows run in order in one window; each states what CurrentUrl holds after it.
TEST_F(PageCommand, LivePageReportsItsAddress) {
  ASSERT_TRUE(standin.listening());
  struct Row {
    const char* name;
    const char* command;
    const char* args;
    const char* outcome;
    std::optional<std::string> stored;
  };
  // State carries over from row to row. The two invalid_args rows therefore expect the address
  // stored by "a report", and the unknown command expects the empty string stored just before it.
  // An empty string counts as a report and differs from nullopt, which means none was made.
  const Row rows[] = {
      {"no report yet", nullptr, nullptr, nullptr, std::nullopt},
      {"a report", "set_current_url", "{url: location.href + 'a?b=1'}", "ok",
       std::string(qv::LIVE_ORIGIN_SLASH) + "a?b=1"},
      {"the key missing", "set_current_url", "{}", "invalid_args",
       std::string(qv::LIVE_ORIGIN_SLASH) + "a?b=1"},
      {"a number", "set_current_url", "{url: 7}", "invalid_args",
       std::string(qv::LIVE_ORIGIN_SLASH) + "a?b=1"},
      {"extra keys", "set_current_url", "{url: 'https://x/extra', more: true}", "ok",
       "https://x/extra"},
      {"the empty string", "set_current_url", "{url: ''}", "ok", ""},
      {"an unknown command", "set_current_urls", "{url: 'u'}", "not_found", ""},
  };
  std::vector<std::pair<std::string, std::optional<std::string>>> seen;
  std::vector<std::string> outcomes;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
        for (const auto& row : rows) {
          // The row without a command still adds an entry, keeping outcomes and seen at the same
          // index.
          outcomes.push_back(row.command ? invoke_from_page(d, row.command, row.args) : "");
          seen.emplace_back(row.name, qv::current_url(d.app.state<qv::CurrentUrl>()));
        }
      },
      without_startup_navigation);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  // A failed ASSERT in the body leaves only the lambda, so the sizes are checked before the loop
  // indexes the rows.
  ASSERT_EQ(seen.size(), std::size(rows));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(outcomes[i], rows[i].outcome ? rows[i].outcome : "") << rows[i].name;
    EXPECT_EQ(seen[i].second, rows[i].stored) << rows[i].name;
  }
}

// A page of another origin may not call, and is not even told which commands exist.
TEST_F(PageCommand, PageOfAnotherOriginIsRefused) {
  ASSERT_TRUE(standin.listening());
  std::string outcome, unknown;
  // Starts as a value the app never stores, so the nullopt expected below can only come from
  // reading the state.
  std::optional<std::string> stored = "untouched";
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
        d.app.window("main")->navigate(FOREIGN_ORIGIN + "/");
        ASSERT_TRUE(d.wait_for_page("main", FOREIGN_ORIGIN));
        outcome = invoke_from_page(d, "set_current_url", "{url: 'https://evil/'}");
        unknown = invoke_from_page(d, "no_such_command", "{}");
        stored = qv::current_url(d.app.state<qv::CurrentUrl>());
      },
      without_startup_navigation);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(outcome, "not_allowed");
  EXPECT_EQ(unknown, "not_allowed");
  EXPECT_EQ(stored, std::nullopt);
}

// The embedded page (asset origin) may call. The live origin does not answer
// here, so the page stays put instead of moving on.
TEST(PageCommandOffline, EmbeddedPageMayCall) {
  std::string outcome, unknown;
  std::optional<std::string> stored;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", "qv-asset://localhost/bootstrap.html"));
        outcome = invoke_from_page(d, "set_current_url", "{url: 'reported'}");
        unknown = invoke_from_page(d, "no_such_command", "{}");
        stored = qv::current_url(d.app.state<qv::CurrentUrl>());
      },
      without_startup_navigation, [](shell::Context& ctx) { ctx.windows.clear(); });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(outcome, "ok");
  // An admitted caller learns that the command does not exist; the foreign page above gets
  // not_allowed for the same name.
  EXPECT_EQ(unknown, "not_found");
  EXPECT_EQ(stored, "reported");
}

// The shell judges a call by the origin of the frame that made it, not by the
// page around it.
TEST_F(PageCommand, FramesAreJudgedByTheirOwnOrigin) {
  ASSERT_TRUE(standin.listening());
  struct Row {
    std::string frame;
    const char* outcome;
    std::optional<std::string> stored;
  };
  const std::string live(qv::LIVE_ORIGIN);
  // The refused frame goes first: after the live one, a stored value would already be there and
  // nullopt could not show that the refusal stored nothing.
  const Row rows[] = {
      {FOREIGN_ORIGIN + "/frame.html", "not_allowed", std::nullopt},
      {live + "/frame.html", "ok", "from-frame " + live},
  };
  std::vector<std::pair<std::string, std::optional<std::string>>> seen;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
        for (const auto& row : rows) {
          // The listener is added before the frame is attached, so its message cannot arrive
          // unheard.
          const auto outcome = d.eval(
              "main",
              "const answer = new Promise(r => addEventListener('message', e => r(e.data.outcome),"
              " {once: true}));"
              "const f = document.createElement('iframe'); f.src = '" +
                  row.frame +
                  "';"
                  "document.body.appendChild(f); return await answer;");
          seen.emplace_back(outcome ? outcome->get<std::string>() : outcome.error().message,
                            qv::current_url(d.app.state<qv::CurrentUrl>()));
        }
      },
      without_startup_navigation);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_EQ(seen.size(), std::size(rows));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, rows[i].outcome) << rows[i].frame;
    EXPECT_EQ(seen[i].second, rows[i].stored) << rows[i].frame;
  }
}

}  // namespace
