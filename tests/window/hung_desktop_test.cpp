// Desktop services that own their names and never answer freeze nothing: a
// page's calls that reach them are answered, its other calls go on at once
// meanwhile, and the main loop keeps turning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app_driver.hpp"
#include "constants.hpp"
#include "hung_peer.hpp"
#include "stall_meter.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string LIVE(qv::LIVE_ORIGIN_SLASH);

constexpr const char* FILE_MANAGER_XML = R"xml(<node>
 <interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
 </interface>
</node>)xml";

// What a D-Bus-activatable application serves: the desktop opens URLs through it.
constexpr const char* APPLICATION_XML = R"xml(<node>
 <interface name="org.freedesktop.Application">
  <method name="Activate"><arg type="a{sv}" direction="in"/></method>
  <method name="Open">
   <arg type="as" direction="in"/><arg type="a{sv}" direction="in"/>
  </method>
  <method name="ActivateAction">
   <arg type="s" direction="in"/><arg type="av" direction="in"/><arg type="a{sv}" direction="in"/>
  </method>
 </interface>
</node>)xml";

// A private XDG data and config home whose default web browser is a
// D-Bus-activatable application: GIO hands it URLs over the bus. Set before
// GIO first reads these folders.
class HungBrowserHome {
 public:
  HungBrowserHome() {
    char dir[] = "/tmp/qv-hung-XXXXXX";
    root_ = mkdtemp(dir);
    fs::create_directories(root_ / "applications");
    std::ofstream(root_ / "applications" / "org.example.HungBrowser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Hung\nExec=/bin/false %u\n"
        << "DBusActivatable=true\nMimeType=x-scheme-handler/https;\n";
    std::ofstream(root_ / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=org.example.HungBrowser.desktop\n";
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  ~HungBrowserHome() { fs::remove_all(root_); }

 private:
  fs::path root_;
};

struct Figures {
  double took = 0;   // until every call of the page was answered
  double worst = 0;  // the slowest app.version meanwhile
  int asked = 0;
  json answers;
};

// The page makes `count` calls of `op` at once and, until they are all
// answered and for at least 3 s (past the bus's own timeouts of the calls
// that follow), calls app.version one after another.
Figures hammer(Driver& d, const std::string& op, const json& args, int count) {
  const auto seen = d.eval("one",
                           R"js(
    const shell = window.__QV_SHELL__;
    const started = performance.now();
    let settled = 0;
    const calls = [...Array()js" +
                               std::to_string(count) + R"js()].map(() =>
        shell.invoke(')js" + op +
                               "', " + args.dump() + R"js().then(
            v => 'ok', e => e.kind + ': ' + e.message).finally(() => settled++));
    let worst = 0, asked = 0;
    do {
      const t = performance.now();
      await shell.invoke('app.version', {});
      worst = Math.max(worst, performance.now() - t);
      asked++;
      await new Promise(r => setTimeout(r, 10));
    } while ((settled < calls.length || performance.now() - started < 3000) &&
             performance.now() - started < 20000);
    const answers = await Promise.all(calls);
    return {answers, worst, asked, took: performance.now() - started};
  )js",
                           40s);
  EXPECT_TRUE(seen) << op << ": " << (seen ? "" : seen.error().message);
  if (!seen) return {};
  return {(*seen)["took"], (*seen)["worst"], (*seen)["asked"], (*seen)["answers"]};
}

TEST(HungDesktop, ServicesThatNeverAnswerFreezeNothing) {
  HungBrowserHome home;
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  struct Case {
    const char* name;
    const char* bus_name;
    const char* path;
    const char* xml;
    const char* op;
    json args;
  };
  const Case cases[] = {
      {"reveal_item with a hung file manager",
       "org.freedesktop.FileManager1",
       "/org/freedesktop/FileManager1",
       FILE_MANAGER_XML,
       "opener.reveal_item",
       {{"path", "/tmp"}}},
      {"open_url with a default browser that never answers",
       "org.example.HungBrowser",
       "/org/example/HungBrowser",
       APPLICATION_XML,
       "opener.open_url",
       {{"url", "https://example.com/"}}},
  };
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.open_window("one", LIVE + "index.html?one"));
    for (const auto& c : cases) {
      HungPeer peer(c.bus_name, c.path, c.xml);
      ASSERT_TRUE(peer.ok()) << c.name;
      StallMeter meter(d.app);
      const auto figures = hammer(d, c.op, c.args, 20);
      const auto stall = meter.longest();
      std::printf(
          "%s: app.version at worst %.1f ms (%d asked over %.0f ms); "
          "longest main-loop stall %lld ms; the service got %d calls\n",
          c.name, figures.worst, figures.asked, figures.took, static_cast<long long>(stall.count()),
          peer.calls());
      for (const auto& answer : figures.answers) EXPECT_EQ(answer, "ok") << c.name;
      EXPECT_TRUE(d.wait_until([&] { return peer.calls() > 0; }, 5s))
          << c.name << ": the calls reached the service";
      // Generous for a loaded machine; a blocking bus call would stall for its
      // whole timeout (25 s by default).
      EXPECT_LT(figures.worst, 500) << c.name;
      EXPECT_LT(stall, 500ms) << c.name;
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace
