// Web notifications from real pages, seen from the session bus the way the
// desktop sees them: through a notification service this test runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "app_driver.hpp"
#include "constants.hpp"
#include "desktop_standin.hpp"
#include "hung_peer.hpp"
#include "process.hpp"
#include "stall_meter.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

using nlohmann::json;

// Ends in a slash, so tests append a bare file name: LIVE + "index.html?next" is a complete
// address.
const std::string LIVE(qv::LIVE_ORIGIN_SLASH);

// What the page itself can tell about its notification permission.
json permission_seen(Driver& d, const std::string& label) {
  // Asks twice because the two answers come by different routes and can disagree. If the script
  // fails, the result is a JSON string holding the error, which cannot equal the expected object
  // and so shows up in the failure output.
  const auto r = d.eval(label,
                        "return {permission: Notification.permission, queried: (await "
                        "navigator.permissions.query({name: 'notifications'})).state};");
  return r ? *r : json(r.error().message);
}

// Makes a notification in the window's page; its events land in window.heard.
void notify(Driver& d, const std::string& label, const std::string& title) {
  // The title is pasted into a single-quoted script string, so it must hold no quote or backslash.
  // It also forms the tag: a repeated title would replace the earlier notification instead of
  // adding one. Listeners are attached in the same script run that creates the notification,
  // before any event can fire. With title "Third", a show event is recorded as "Third show".
  // Keeping the object in window.shown lets a later script close it by index.
  const auto r = d.eval(label,
                        "window.heard = window.heard || []; window.shown = window.shown || [];"
                        "const n = new Notification('" +
                            title + "', {body: 'All 12 steps passed', tag: 't-" + title +
                            "'});"
                            "window.shown.push(n);"
                            "for (const e of ['show', 'click', 'close', 'error'])"
                            "  n.addEventListener(e, () => window.heard.push('" +
                            title +
                            " ' + e));"
                            "return true;");
  // A fatal assertion in a helper leaves just the helper. The calling test body goes on, and its
  // next wait then fails too.
  ASSERT_TRUE(r) << r.error().message;
}

// Meant for polling: a failed script gives an empty list, which reads as "not heard yet", so a
// wait simply tries again.
json heard(Driver& d, const std::string& label) {
  const auto r = d.eval(label, "return window.heard || [];");
  return r ? *r : json::array();
}

// Compares whole entries, so "Third" does not match a recorded "Third show".
bool has(const json& list, const std::string& item) {
  return std::ranges::find(list, json(item)) != list.end();
}

TEST(Notifications, AnAdmittedPageNotifiesUnderTheProgramsName) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  DesktopStandIn desktop;
  ASSERT_TRUE(desktop.ok());
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", LIVE));
    EXPECT_EQ(permission_seen(d, "main"),
              json({{"permission", "granted"}, {"queried", "granted"}}));
    notify(d, "main", "Build finished");
    // Passed as a callable, so the text describes the bus when a wait asks for it, not when the
    // wait began.
    const auto seen = [&] { return desktop.describe(); };
    ASSERT_TRUE(d.wait_until([&] { return desktop.shown().size() == 1; }, 10s, seen));
    auto shown = desktop.shown()[0];
    EXPECT_EQ(shown.summary, "Build finished");
    EXPECT_EQ(shown.body, "All 12 steps passed");
    EXPECT_EQ(shown.app_name, "Quorvale Desktop");
    EXPECT_EQ(shown.app_icon, "com.quorvale.desktop");
    EXPECT_EQ(shown.hints["desktop-entry"], "com.quorvale.desktop");
    // The list alternates action keys and labels, so one action takes two entries. The key
    // "default" is the one the notification protocol invokes for a click on the notification
    // itself.
    ASSERT_GE(shown.actions.size(), 2u);
    EXPECT_EQ(shown.actions[0], "default");
    EXPECT_TRUE(d.wait_until([&] { return has(heard(d, "main"), "Build finished show"); }, 5s,
                             [&] { return heard(d, "main").dump(); }));

    // A click on it, with the window minimised, brings the window back and
    // reaches the page.
    const auto x_window = wait_for_window(getpid());
    // The app runs inside the test process, so the test's own process id finds its window.
    ASSERT_TRUE(x_window) << x_window.error();
    ASSERT_EQ(std::system(("xdotool windowminimize " + *x_window).c_str()), 0);
    // The window manager minimises asynchronously. Without this wait, the later check for a
    // restored window could pass before the window had ever been minimised.
    ASSERT_TRUE(d.wait_until([&] {
      const auto s = d.state("main");
      return s && s->minimized;
    }));
    desktop.click(shown.id);
    EXPECT_TRUE(d.wait_until([&] { return has(heard(d, "main"), "Build finished click"); }, 5s,
                             [&] { return heard(d, "main").dump(); }));
    // Restored and focused must hold in the same reading. A state that cannot be read counts as
    // not yet.
    EXPECT_TRUE(d.wait_until(
        [&] {
          const auto s = d.state("main");
          return s && !s->minimized && s->focused;
        },
        5s));

    // close() withdraws it from the desktop. A body is text, never the service's markup.
    ASSERT_TRUE(d.eval("main",
                       "window.shown.push(new Notification('Second', {body: '<b>1 < 2</b> & "
                       "more'})); return true;"));
    ASSERT_TRUE(d.wait_until([&] { return desktop.shown().size() == 2; }, 10s, seen));
    // Withdrawals are matched by the id the service gave out, so it is kept before closing.
    const auto second = desktop.shown()[1].id;
    // Notification services may read a body as markup, so each of <, > and & must arrive as an
    // entity for the user to see the text as the page wrote it.
    EXPECT_EQ(desktop.shown()[1].body, "&lt;b&gt;1 &lt; 2&lt;/b&gt; &amp; more");
    // Index 1 is "Second": notify() put "Build finished" at index 0 of the same page's list.
    ASSERT_TRUE(d.eval("main", "window.shown[1].close(); return true;"));
    EXPECT_TRUE(d.wait_until([&] { return std::ranges::count(desktop.withdrawn(), second) == 1; },
                             5s, seen));

    // The page going away withdraws its notifications.
    notify(d, "main", "Third");
    ASSERT_TRUE(d.wait_until([&] { return desktop.shown().size() == 3; }, 10s, seen));
    const auto third = desktop.shown()[2].id;
    // A different query string loads a new document, unlike a change of fragment. The old page and
    // its window.shown are gone, so no script of the page asks for this withdrawal.
    d.app.window("main")->navigate(LIVE + "index.html?next");
    ASSERT_TRUE(d.wait_for_page("main", LIVE + "index.html?next"));
    EXPECT_TRUE(d.wait_until([&] { return std::ranges::count(desktop.withdrawn(), third) == 1; },
                             5s, seen));

    // So does its window closing.
    ASSERT_TRUE(d.open_window("other", LIVE + "index.html?other"));
    notify(d, "other", "Fourth");
    ASSERT_TRUE(d.wait_until([&] { return desktop.shown().size() == 4; }, 10s, seen));
    const auto fourth = desktop.shown()[3].id;
    // The main window stays open, so the withdrawal has to follow from this one window closing and
    // not from the program ending.
    d.app.window("other")->close();
    EXPECT_TRUE(d.wait_until([&] { return std::ranges::count(desktop.withdrawn(), fourth) == 1; },
                             5s, seen));
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace

namespace {

// The engine gives an embedder no way to fail a notification it has shown:
// without a service the page hears it close, at once, and nothing waits.
TEST(Notifications, WithoutAServiceThePageHearsItClose) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  DesktopStandIn dock(false);
  ASSERT_TRUE(dock.ok());
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", LIVE));
    // Started before the notification is made, so the figure includes the script call and the
    // polling and is an upper bound on the real delay.
    const auto started = std::chrono::steady_clock::now();
    notify(d, "main", "Nobody");
    // Waits longer than the 2 s allowed below, so a close that comes after 3 s is reported with
    // its time and not just as a missed event.
    EXPECT_TRUE(d.wait_until([&] { return has(heard(d, "main"), "Nobody close"); }, 5s,
                             [&] { return heard(d, "main").dump(); }));
    const auto took = std::chrono::steady_clock::now() - started;
    std::printf("no notification service: the page heard %s after %lld ms\n",
                heard(d, "main").dump().c_str(),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, 2s) << "a missing service is known at once";
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace

namespace {

// A service that owns its name and never answers freezes nothing: the page's
// other calls go on, and its notification closes when the call's time is up.
TEST(Notifications, AHungServiceFreezesNothing) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", LIVE));
    // Takes the service's name on the bus before the page notifies. The arguments declared are
    // those of the standard Notify call, eight in and the new id out, so the program's call is
    // well formed and hangs for want of a reply, not for a wrong signature.
    HungPeer hung("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                  R"xml(<node><interface name="org.freedesktop.Notifications">
                   <method name="Notify">
                    <arg type="s" direction="in"/><arg type="u" direction="in"/>
                    <arg type="s" direction="in"/><arg type="s" direction="in"/>
                    <arg type="s" direction="in"/><arg type="as" direction="in"/>
                    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
                    <arg type="u" direction="out"/>
                   </method></interface></node>)xml");
    ASSERT_TRUE(hung.ok());
    // Begins before the notification is made, so a stall while sending it is measured too.
    StallMeter meter(d.app);
    notify(d, "main", "Stuck");
    // Calls the program over and over, 10 ms apart, until the close is heard, and keeps the
    // slowest round trip. The loop gives up after 15 s, inside the 20 s allowed for the script, so
    // the figures come back even when the close does not arrive.
    const auto seen = d.eval("main", R"js(
      const started = performance.now();
      let worst = 0, asked = 0;
      while (!(window.heard || []).includes('Stuck close') && performance.now() - started < 15000) {
        const t = performance.now();
        await window.__QV_SHELL__.invoke('app.version', {});
        worst = Math.max(worst, performance.now() - t);
        asked++;
        await new Promise(r => setTimeout(r, 10));
      }
      return {heard: window.heard, worst, asked, took: performance.now() - started};
    )js",
                             20s);
    ASSERT_TRUE(seen) << seen.error().message;
    const double took = (*seen)["took"], worst = (*seen)["worst"];
    const auto stall = meter.longest();
    std::printf(
        "hung notification service: close heard after %.0f ms; app.version at worst %.1f ms (%d "
        "asked meanwhile); longest main-loop stall %lld ms\n",
        took, worst, (*seen)["asked"].get<int>(), static_cast<long long>(stall.count()));
    EXPECT_TRUE(has((*seen)["heard"], "Stuck close")) << *seen;
    // Shows that the call did reach the hung service. Otherwise the close could be the quick one a
    // missing service causes, and the test would prove nothing about hanging.
    EXPECT_GE(hung.calls(), 1);
    // This bound covers a page call's full round trip; the next covers the main loop itself, which
    // could stall between two calls.
    EXPECT_LT(worst, 500);
    EXPECT_LT(stall, 500ms);
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// Other origins get nothing: a foreign frame inside the live page, and a
// foreign page of its own. Nothing of theirs reaches the desktop.
TEST(Notifications, OtherOriginsAreRefused) {
  StandIn standin({LIVE_PORT, FOREIGN_PORT});
  ASSERT_TRUE(standin.listening());
  DesktopStandIn desktop;
  ASSERT_TRUE(desktop.ok());
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", LIVE));
    // The message listener is added before the frame gets its address, so an early reply is not
    // lost, and it accepts messages from that frame alone.
    const auto framed = d.eval("main",
                               "const f = document.createElement('iframe');"
                               "const heard = new Promise(r => addEventListener('message',"
                               "  e => { if (e.source === f.contentWindow) r(e.data); }));"
                               "f.src = '" +
                                   FOREIGN_ORIGIN +
                                   "/notify_frame.html'; document.body.appendChild(f);"
                                   "return await heard;");
    ASSERT_TRUE(framed) << framed.error().message;
    // The engine asks the program about a frame's query with its top page's
    // origin, so the frame's query reads "granted"; what it may do is not.
    EXPECT_EQ((*framed)["permission"], "default") << *framed;
    EXPECT_EQ((*framed)["shown"], "error") << *framed;

    ASSERT_TRUE(d.open_window("foreign", FOREIGN_ORIGIN + "/index.html"));
    const auto foreign = permission_seen(d, "foreign");
    EXPECT_EQ(foreign["permission"], "default") << foreign;
    // Either "prompt" or "denied" will do here; just "granted" would be wrong.
    EXPECT_NE(foreign["queried"], "granted") << foreign;
    const auto asked = d.eval("foreign", "return await Notification.requestPermission();");
    ASSERT_TRUE(asked) << asked.error().message;
    EXPECT_EQ(*asked, "denied");
    // Constructing a notification without permission does not throw. The page learns of the
    // refusal through an error event, so notify() itself still succeeds.
    notify(d, "foreign", "Foreign");
    EXPECT_TRUE(d.wait_until([&] { return has(heard(d, "foreign"), "Foreign error"); }, 5s,
                             [&] { return heard(d, "foreign").dump(); }));

    // The live page in the same run is still heard, and alone.
    notify(d, "main", "Live");
    // Waits for anything at all, not for exactly one, so that a stray foreign notification is
    // caught and described by the size check that follows. The live one also proves the route to
    // the desktop works, without which an empty list would mean little.
    ASSERT_TRUE(d.wait_until([&] { return !desktop.shown().empty(); }, 10s,
                             [&] { return desktop.describe(); }));
    ASSERT_EQ(desktop.shown().size(), 1u) << desktop.describe();
    EXPECT_EQ(desktop.shown()[0].summary, "Live");
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace

namespace {

// Joins the properties in the container's own order, which the expected texts rely on: "count=7"
// comes before "count-visible=true".
std::string badge_text(const DesktopStandIn::Badge& b) {
  std::string out = b.app_uri;
  for (const auto& [k, v] : b.properties) out += " " + k + "=" + v;
  return out;
}

std::string last_badge(DesktopStandIn& dock) {
  const auto all = dock.badges();
  return all.empty() ? "<none>" : badge_text(all.back());
}

// The launcher names a program by its desktop file, hence the second ".desktop": the id is
// com.quorvale.desktop and the suffix belongs to the file name.
const std::string ENTRY = "application://com.quorvale.desktop.desktop";

// The Badging API on the live page reaches the dock; other origins have no
// such API, and the count goes when the program quits.
TEST(LauncherBadge, SetClearedAndGoneAtQuit) {
  StandIn standin({LIVE_PORT, FOREIGN_PORT});
  ASSERT_TRUE(standin.listening());
  // Declared outside the run so that it outlives the app and can still record what is sent at
  // quit.
  DesktopStandIn dock(false);
  ASSERT_TRUE(dock.ok());
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", LIVE));
    const auto seen = [&] { return dock.describe(); };
    const auto shows = [&](const std::string& text) {
      return d.wait_until([&] { return last_badge(dock) == text; }, 5s, seen);
    };
    ASSERT_TRUE(d.eval("main", "await navigator.setAppBadge(7); return true;"));
    EXPECT_TRUE(shows(ENTRY + " count=7 count-visible=true"));
    ASSERT_TRUE(d.eval("main", "await navigator.clearAppBadge(); return true;"));
    EXPECT_TRUE(shows(ENTRY + " count=0 count-visible=false"));
    // Puts a visible count back first. Setting 0 should look the same as clearing, so without this
    // step the check after it would match the earlier clear.
    ASSERT_TRUE(d.eval("main", "await navigator.setAppBadge(12); return true;"));
    EXPECT_TRUE(shows(ENTRY + " count=12 count-visible=true"));
    ASSERT_TRUE(d.eval("main", "await navigator.setAppBadge(0); return true;"));
    EXPECT_TRUE(shows(ENTRY + " count=0 count-visible=false"));
    // The script turns the exception into a value, so the evaluation succeeds and the error's name
    // can be compared; "set" would mean the negative number was accepted.
    const auto bad = d.eval("main",
                            "try { await navigator.setAppBadge(-1); return 'set'; }"
                            " catch (e) { return e.name; }");
    ASSERT_TRUE(bad) << bad.error().message;
    EXPECT_EQ(*bad, "TypeError");

    ASSERT_TRUE(d.open_window("foreign", FOREIGN_ORIGIN + "/index.html"));
    const auto foreign = d.eval("foreign", "return typeof navigator.setAppBadge;");
    ASSERT_TRUE(foreign) << foreign.error().message;
    EXPECT_EQ(*foreign, "undefined");
    const auto count_before_quit = dock.badges().size();
    // Leaves a badge showing when the body ends. The last state before it was already zero and
    // hidden, so without this the check after the quit would pass with nothing sent.
    ASSERT_TRUE(d.eval("main", "await navigator.setAppBadge(3); return true;"));
    EXPECT_TRUE(
        d.wait_until([&] { return dock.badges().size() == count_before_quit + 1; }, 5s, seen));
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  // The driver belongs to the finished run, so this wait is a plain loop: up to 5 s, looking every
  // 20 ms. The comparison is made once more afterwards to report a timeout with the recorded
  // updates.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (last_badge(dock) != ENTRY + " count=0 count-visible=false" &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(last_badge(dock), ENTRY + " count=0 count-visible=false") << dock.describe();
}

}  // namespace
