#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "app_driver.hpp"
#include "constants.hpp"
#include "core/app_core.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

using nlohmann::json;

const std::string LIVE(qv::LIVE_ORIGIN_SLASH);

// How many page listeners the shell still holds, asked on the main thread.
std::size_t page_listeners(Driver& d) {
  auto done = std::make_shared<std::promise<std::size_t>>();
  auto count = done->get_future();
  d.app.run_on_main([app = d.app, done] {
    done->set_value(shell::detail::core_of(app).events().page_listener_count());
  });
  return count.wait_for(5s) == std::future_status::ready ? count.get() : 999;
}

// Makes the window's page listen to `event`, collecting payloads in window.heard[event].
std::string listen_in(Driver& d, const std::string& label, const std::string& event) {
  const auto r = d.eval(label,
                        "window.heard = window.heard || {}; window.stops = window.stops || {};"
                        "const name = '" +
                            event +
                            "'; window.heard[name] = [];"
                            "window.stops[name] = await window.__QV_SHELL__.listen(name,"
                            " p => window.heard[name].push(p)); return 'ok';");
  return r ? r->get<std::string>() : r.error().message;
}

json heard_in(Driver& d, const std::string& label, const std::string& event) {
  const auto r = d.eval(label, "return (window.heard || {})['" + event + "'] ?? null;");
  return r ? *r : json(r.error().message);
}

std::string outcome_of(Driver& d, const std::string& label, const std::string& call) {
  const auto r = d.eval(label, "try { await " + call +
                                   "; return 'ok'; }"
                                   " catch (e) { return e.kind || String(e); }");
  return r ? r->get<std::string>() : r.error().message;
}

// Native listeners hear what a page emits, on the main thread, with its payload;
// a bad name or payload is an argument error and nothing is delivered.
TEST(Events, LivePageEmitsToNativeListener) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  const auto main_thread = std::this_thread::get_id();
  std::mutex lock;
  std::vector<std::pair<json, bool>> heard;  // payload, on the main thread
  std::vector<std::pair<std::string, std::string>> bad;
  const auto ran = run_app([&](Driver& d) {
    d.app.listen("logout-happened", [&](const json& payload) {
      std::lock_guard guard(lock);
      heard.emplace_back(payload, std::this_thread::get_id() == main_thread);
    });
    ASSERT_TRUE(d.wait_for_page("main", LIVE));
    for (const char* call : {
             "window.__QV_SHELL__.emit('log out', 1)",
             "window.__QV_SHELL__.emit('', 1)",
             "window.__QV_SHELL__.emit('logout-happened', 10n)",
             "window.__QV_SHELL__.emit('logout-happened', () => 1)",
             "(() => { const a = {}; a.self = a; return "
             "window.__QV_SHELL__.emit('logout-happened', a); })()",
             "window.__QV_SHELL__.emitTo('main', 'logout happened', 1)",
         })
      bad.emplace_back(call, outcome_of(d, "main", call));
    EXPECT_EQ(outcome_of(d, "main",
                         "window.__QV_SHELL__.emit('logout-happened', {user: 'u1', n: [1, 2]})"),
              "ok");
    EXPECT_TRUE(d.wait_until(
        [&] {
          std::lock_guard guard(lock);
          return !heard.empty();
        },
        5s));
    std::this_thread::sleep_for(200ms);  // room for anything that should not come
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  for (const auto& [call, outcome] : bad) EXPECT_EQ(outcome, "invalid_args") << call;
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, json::parse(R"({"user":"u1","n":[1,2]})"));
  EXPECT_TRUE(heard[0].second);
}

// Pages of two windows: emit reaches both (and native code can emit to
// pages), emit_to only its target, a stopped listener nothing, and a window
// that is gone is skipped.
// Not "logout-happened": the program's own handler closes "second" on that one.
TEST(Events, PagesOfTwoWindows) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  json main_heard, second_heard;
  std::string emit_to_gone;
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", LIVE));
    ASSERT_TRUE(d.open_window("second", LIVE + "index.html"));
    for (const char* label : {"main", "second"})
      for (const char* event : {"signed-in", "ping", "done"})
        ASSERT_EQ(listen_in(d, label, event), "ok") << label << " " << event;

    EXPECT_EQ(outcome_of(d, "main", "window.__QV_SHELL__.emit('signed-in', {n: 1})"), "ok");
    EXPECT_EQ(outcome_of(d, "main", "window.__QV_SHELL__.emitTo('second', 'ping', 2)"), "ok");
    ASSERT_TRUE(d.app.emit_to("main", "ping", 3).has_value());
    ASSERT_TRUE(d.app.emit("ping", 4).has_value());
    // A stopped listener drops what is still on its way, so stop after 4 arrived.
    EXPECT_TRUE(d.wait_until([&] { return heard_in(d, "second", "ping").size() == 2; }, 5s));
    EXPECT_EQ(outcome_of(d, "second", "window.stops['ping']()"), "ok");
    ASSERT_TRUE(d.app.emit("ping", 5).has_value());
    // Events reach a page in order, so once "done" is in, everything before it is.
    ASSERT_TRUE(d.app.emit("done", true).has_value());
    EXPECT_TRUE(d.wait_until(
        [&] {
          return heard_in(d, "main", "done").size() == 1 &&
                 heard_in(d, "second", "done").size() == 1;
        },
        5s));
    main_heard = {heard_in(d, "main", "signed-in"), heard_in(d, "main", "ping")};
    second_heard = {heard_in(d, "second", "signed-in"), heard_in(d, "second", "ping")};

    EXPECT_EQ(page_listeners(d), 5u);  // main: three; second: two after stopping "ping"
    d.app.window("second")->close();
    ASSERT_TRUE(d.wait_until([&] { return !d.app.window("second"); }, 5s));
    EXPECT_EQ(page_listeners(d), 3u);
    emit_to_gone = outcome_of(d, "main", "window.__QV_SHELL__.emitTo('second', 'ping', 6)");
    ASSERT_TRUE(d.app.emit("done", "again").has_value());
    EXPECT_TRUE(d.wait_until([&] { return heard_in(d, "main", "done").size() == 2; }, 5s));
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(main_heard, json::parse(R"([[{"n":1}], [3, 4, 5]])"));
  EXPECT_EQ(second_heard, json::parse(R"([[{"n":1}], [2, 4]])"));
  EXPECT_EQ(emit_to_gone, "ok");
}

// A page's listeners die with its document: after a navigation (here within
// the live origin, so the new page shares sessionStorage with the old one and
// would see any write the old listener made) only the new page's listener hears.
TEST(Events, PageThatNavigatedAwayHearsNothing) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  json heard;
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", LIVE));
    const std::string record =
        "sessionStorage.setItem('heard', '[]');"
        "await window.__QV_SHELL__.listen('ping', p => sessionStorage.setItem('heard',"
        " JSON.stringify([...JSON.parse(sessionStorage.getItem('heard')), [location.search, p]])));"
        "return 'ok';";
    ASSERT_TRUE(d.eval("main", record).has_value());
    d.app.window("main")->navigate(LIVE + "index.html?second");
    ASSERT_TRUE(d.wait_for_page("main", LIVE + "index.html?second"));
    ASSERT_TRUE(d.eval("main", record).has_value());
    ASSERT_TRUE(d.app.emit("ping", 1).has_value());
    EXPECT_TRUE(d.wait_until(
        [&] {
          const auto r = d.eval("main", "return JSON.parse(sessionStorage.getItem('heard'))");
          return r && !r->empty();
        },
        5s));
    // The old document's listener is gone on the native side too.
    EXPECT_TRUE(d.wait_until([&] { return page_listeners(d) == 1; }, 5s));
    const auto r = d.eval("main", "return JSON.parse(sessionStorage.getItem('heard'))");
    heard = r ? *r : json(r.error().message);
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(heard, json::parse(R"([["?second", 1]])"));
}

}  // namespace
