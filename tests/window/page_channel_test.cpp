// The page channel through the web process: a frame is judged by the origin
// the engine gives its document, a frame admitted for nothing has no working
// interface and reaches nothing in the shell, and admitted frames call and
// hear their own events.
#include <gtest/gtest.h>

#include <cstdint>

#include "app_driver.hpp"
#include "constants.hpp"
#include "platform/gtk/page_channel_gtk.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

using nlohmann::json;

const std::string LIVE(qv::LIVE_ORIGIN_SLASH);

// Puts a frame of `url` into the main window's page and waits for it to load.
bool add_frame(Driver& d, const std::string& url, bool sandboxed) {
  const auto r = d.eval("main", "const f = document.createElement('iframe');" +
                                    std::string(sandboxed ? "f.sandbox = 'allow-scripts';" : "") +
                                    "f.src = " + json(url).dump() +
                                    "; const loaded = new Promise(r => f.onload = r);"
                                    "document.body.appendChild(f); await loaded;"
                                    "window.frameUnderTest = f; return 'ok';");
  return r && *r == "ok";
}

// Runs `body` as an async function in that frame (tests/fixtures/pages/remote.html):
// {"value": …} or {"error": kind}.
json in_frame(Driver& d, const std::string& body) {
  const auto r = d.eval("main",
                        "const f = window.frameUnderTest; return await new Promise(r => {"
                        "  const on = e => { if (e.source !== f.contentWindow) return;"
                        "    removeEventListener('message', on); r(e.data); };"
                        "  addEventListener('message', on); f.contentWindow.postMessage(" +
                            json(body).dump() + ", '*'); });");
  return r ? *r : json{{"eval failed", r.error().message}};
}

std::uint64_t calls_received(Driver& d) {
  std::uint64_t n = 0;
  on_main(d.app, [&] { n = shell::gtk::page_calls_received(); });
  return n;
}

// What a frame tries, and what each attempt should come to: its outcome, and
// whether any call of it reached the UI process.
struct Attempt {
  const char* name;
  const char* body;
};
const Attempt ATTEMPTS[] = {
    {"invoke", "return await window.__QV_SHELL__.invoke('app.name');"},
    {"listen", "(await window.__QV_SHELL__.listen('ping', () => {}))(); return null;"},
    {"over the size limit",
     "return await window.__QV_SHELL__.invoke('set_current_url', {url: 'x'.repeat(9 << 20)});"},
    // The scheme that once carried calls: any frame can post to a registered scheme.
    {"raw post to the old call scheme",
     "await fetch('qv-ipc://localhost/call', {method: 'POST', body:"
     " JSON.stringify({command: 'app.name', args: {}})}); return 'answered';"},
};

struct Outcome {
  json answer;
  bool reached = false;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << o.answer.dump() << (o.reached ? " (reached the shell)" : " (stopped in the page)");
}

const json REFUSED = {{"error", "not_allowed"}};
const json NO_SCHEME = {{"error", "TypeError"}};

TEST(PageChannel, FramesAreStoppedOrServedByTheirOwnOrigin) {
  StandIn standin({LIVE_PORT, FOREIGN_PORT});
  ASSERT_TRUE(standin.listening());
  struct Row {
    const char* name;
    std::string url;
    bool sandboxed;
    std::vector<Outcome> outcomes;  // one per attempt
  };
  const std::vector<Row> rows = {
      {"a frame of another origin",
       FOREIGN_ORIGIN + "/remote.html",
       false,
       {{REFUSED, false}, {REFUSED, false}, {REFUSED, false}, {NO_SCHEME, false}}},
      // Its address is the live origin's; its own origin is opaque.
      {"a sandboxed frame served from the live origin",
       LIVE + "remote.html",
       true,
       {{REFUSED, false}, {REFUSED, false}, {REFUSED, false}, {NO_SCHEME, false}}},
      {"a frame of the live origin",
       LIVE + "remote.html",
       false,
       {{{{"value", std::string(qv::PRODUCT_NAME)}}, true},
        {{{"value", nullptr}}, true},
        {{{"error", "invalid_args"}}, false},
        {NO_SCHEME, false}}},
  };
  std::vector<std::vector<Outcome>> seen;
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", LIVE));
    for (const auto& row : rows) {
      std::vector<Outcome> outcomes;
      if (!add_frame(d, row.url, row.sandboxed)) {
        seen.push_back({{"frame did not load", false}});
        continue;
      }
      for (const auto& attempt : ATTEMPTS) {
        const auto before = calls_received(d);
        const auto answer = in_frame(d, attempt.body);
        outcomes.push_back({answer, calls_received(d) != before});
      }
      seen.push_back(std::move(outcomes));
      ASSERT_TRUE(d.eval("main", "window.frameUnderTest.remove(); return 1;").has_value());
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_EQ(seen.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(seen[i].size(), std::size(ATTEMPTS)) << rows[i].name;
    for (size_t k = 0; k < std::size(ATTEMPTS); ++k)
      EXPECT_EQ(seen[i][k], rows[i].outcomes[k]) << rows[i].name << ": " << ATTEMPTS[k].name;
  }
}

// Events go to the document that listens, in the frame it lives in, in the
// order they were emitted; each document hears each event once.
TEST(PageChannel, EventsReachTheFrameThatListens) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  json top, frame, frame_after_stop;
  const auto listen =
      "window.heard = []; window.stop = await window.__QV_SHELL__.listen('ping',"
      " p => window.heard.push(p)); return 'ok';";
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", LIVE));
    ASSERT_TRUE(add_frame(d, LIVE + "remote.html", false));
    ASSERT_EQ(in_frame(d, listen), (json{{"value", "ok"}}));
    ASSERT_EQ(d.eval("main", listen).value_or("eval failed"), "ok");
    ASSERT_TRUE(d.app.emit("ping", 1).has_value());
    ASSERT_TRUE(d.app.emit_to("main", "ping", 2).has_value());
    ASSERT_TRUE(d.app.emit("ping", 3).has_value());
    EXPECT_TRUE(d.wait_until(
        [&] {
          return in_frame(d, "return window.heard.length;") == json{{"value", 3}} &&
                 d.eval("main", "return window.heard.length;").value_or(0) == 3;
        },
        5s));
    top = d.eval("main", "return window.heard;").value_or("eval failed");
    frame = in_frame(d, "return window.heard;");
    // The frame stops listening; the page around it still hears.
    ASSERT_EQ(in_frame(d, "window.stop(); return 'ok';"), (json{{"value", "ok"}}));
    ASSERT_TRUE(d.app.emit("ping", 4).has_value());
    EXPECT_TRUE(d.wait_until(
        [&] { return d.eval("main", "return window.heard.length;").value_or(0) == 4; }, 5s));
    frame_after_stop = in_frame(d, "return window.heard;");
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(top, json::parse("[1, 2, 3]"));
  EXPECT_EQ(frame, (json{{"value", json::parse("[1, 2, 3]")}}));
  EXPECT_EQ(frame_after_stop, (json{{"value", json::parse("[1, 2, 3]")}}));
}

// A page the user goes back to hears events again: the engine would otherwise
// show the earlier document from its back/forward cache, whose channel closed
// when it was left.
TEST(PageChannel, APageGoneBackToHearsEvents) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  const auto listen_if_new =
      "if (!window.heard) { window.heard = []; await window.__QV_SHELL__.listen('ping',"
      " p => window.heard.push(p)); } return 'ok';";
  json heard;
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", LIVE));
    ASSERT_EQ(d.eval("main", listen_if_new).value_or("eval failed"), "ok");
    d.app.window("main")->navigate(LIVE + "solid.html");
    ASSERT_TRUE(d.wait_for_page("main", LIVE + "solid.html"));
    ASSERT_TRUE(d.eval("main", "history.back(); return 'ok';").has_value());
    ASSERT_TRUE(d.wait_until([&] {
      const auto href = d.eval("main", "return location.href;", 2s);
      return href && *href == LIVE &&
             d.eval("main", "return document.readyState;", 2s).value_or("") == "complete";
    }));
    ASSERT_EQ(d.eval("main", listen_if_new).value_or("eval failed"), "ok");
    ASSERT_TRUE(d.app.emit("ping", 7).has_value());
    EXPECT_TRUE(
        d.wait_until([&] { return d.eval("main", "return window.heard.length;").value_or(0) > 0; },
                     5s, [] { return "the page heard nothing"; }));
    heard = d.eval("main", "return window.heard;").value_or("eval failed");
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(heard, json::parse("[7]"));
}

}  // namespace
