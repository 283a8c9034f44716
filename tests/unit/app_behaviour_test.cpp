// The application's behaviour on the fake backend's scene: the whole program
// (its builder, facilities, setup, menu actions and page command) runs with no
// toolkit, on the scene's clock, against a stand-in for the bootstrap page and
// answers the test gives for the live origin. The window tests show the same
// behaviours on the GTK backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app_context.hpp"
#include "backend/delegate.hpp"
#include "constants.hpp"
#include "current_url.hpp"
#include "facilities/launch_notification.hpp"
#include "fake_backend.hpp"
#include "run.hpp"
#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/site_permissions.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string BOOTSTRAP = "qv-asset://localhost/bootstrap.html";
const std::string LIVE(qv::LIVE_ORIGIN_SLASH);

struct App : ::testing::Test {
  fake::Scene scene;
  std::optional<shell::AppHandle> app;
  bool online = true;

  void SetUp() override {
    scene.horizon = 20s;
    scene.http = [this](const std::string&) -> std::optional<int> {
      return online ? std::optional(200) : std::nullopt;
    };
    scene.load = [this](const fake::FakeWindow&, const std::string& url) {
      const bool live = url.starts_with(LIVE) || url == std::string(qv::LIVE_ORIGIN);
      return live && !online ? shell::LoadOutcome::network_failure : shell::LoadOutcome::finished;
    };
    // The bootstrap page as far as the program asks it: where it is, and its
    // offline card.
    scene.page = [this](fake::FakeWindow& w, const std::string& script) -> shell::Result<json> {
      if (script == "return location.href") return json(w.url);
      if (script.find("showOffline") != std::string::npos) {
        if (w.url != BOOTSTRAP) return json(false);
        scene.log.push_back("card " + w.label);
        return json(true);
      }
      return json();
    };
  }

  // Runs the program until the scene's horizon.
  void run() {
    auto builder = qv::assemble();
    builder.facility(shell::Facility("test", [this](const shell::AppHandle& handle) {
      app = handle;
      return shell::Result<void>{};
    }));
    auto context = qv::produce_app_context();
    ASSERT_TRUE(context) << context.error().message;
    const auto ended = shell::run(std::move(builder), std::move(*context));
    ASSERT_TRUE(ended) << ended.error().message;
  }

  void choose(std::chrono::milliseconds when, std::string id) {
    scene.at(when, [this, id] { scene.delegate->menu_chosen({id}); });
  }

  std::size_t count(const std::string& entry) const { return std::ranges::count(scene.log, entry); }
  bool has(const std::string& entry) const { return count(entry) > 0; }
  std::vector<std::string> starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : scene.log)
      if (e.starts_with(prefix)) out.push_back(e);
    return out;
  }
  std::string log_text() const {
    std::string out;
    for (const auto& e : scene.log) out += "  " + e + "\n";
    return out;
  }
};

// Online: the main window comes up on the bootstrap page, then the live
// origin once it answers, which becomes the current address.
TEST_F(App, StartUpShowsTheLiveOriginOnceItAnswers) {
  run();
  EXPECT_TRUE(has("create main " + LIVE)) << log_text();
  EXPECT_TRUE(has("load main " + BOOTSTRAP)) << log_text();
  EXPECT_TRUE(has("probe " + LIVE)) << log_text();
  EXPECT_EQ(count("load main " + LIVE), 1u) << log_text();
  EXPECT_FALSE(has("card main")) << log_text();
  EXPECT_EQ(qv::current_url(app->state<qv::CurrentUrl>()), LIVE);
}

// Offline: the bootstrap page (which shows its own card), a probe every 3 s,
// and the live origin as soon as it is back, loaded once.
TEST_F(App, StartUpOfflineProbesUntilTheOriginIsBack) {
  online = false;
  scene.at(10s, [this] { online = true; });
  run();
  EXPECT_GE(count("probe " + LIVE), 3u) << log_text();
  EXPECT_EQ(count("load main " + LIVE), 1u) << log_text();
  ASSERT_EQ(scene.at_end.size(), 1u);
  EXPECT_EQ(scene.at_end[0].url, LIVE);
}

// The origin answers but its page does not load (a sign-in host that is
// down): the card on the bootstrap page, then the page again after a wait.
TEST_F(App, AFailedLiveLoadPutsUpTheCardAndTriesAgain) {
  bool loads = false;
  scene.load = [&loads](const fake::FakeWindow&, const std::string& url) {
    return url.starts_with(LIVE) && !loads ? shell::LoadOutcome::network_failure
                                           : shell::LoadOutcome::finished;
  };
  scene.at(8s, [&loads] { loads = true; });
  run();
  EXPECT_TRUE(has("card main")) << log_text();
  EXPECT_GE(count("load main " + LIVE), 2u) << log_text();
  ASSERT_EQ(scene.at_end.size(), 1u);
  EXPECT_EQ(scene.at_end[0].url, LIVE);
}

// New Window opens the current address in a window of its own, labelled view-<uuid>.
TEST_F(App, NewWindowOpensTheCurrentAddress) {
  choose(5s, "new_window");
  run();
  const auto made = starting("create view-");
  ASSERT_EQ(made.size(), 1u) << log_text();
  EXPECT_TRUE(made[0].ends_with(" " + LIVE)) << made[0];
  EXPECT_EQ(made[0].size(), std::string("create view- ").size() + 36 + LIVE.size()) << made[0];
}

// Reload brings the main window up and loads the current address again, once
// the origin answers.
TEST_F(App, SafeReloadLoadsTheCurrentAddressAgain) {
  choose(5s, "reload");
  run();
  EXPECT_EQ(count("load main " + LIVE), 2u) << log_text();
  EXPECT_GE(count("show main"), 2u) << log_text();
}

// A later launch brings the first window forward and tells the pages.
TEST_F(App, SecondLaunchRaisesTheFirstWindow) {
  std::vector<json> heard;
  scene.at(4s, [this, &heard] {
    app->listen("single-instance", [&heard](const json& args) { heard.push_back(args); });
  });
  scene.at(5s, [this] {
    EXPECT_TRUE(
        scene.hand_over(shell::detail::encode_launch("/home", {"quorvale-desktop", "--x"})));
  });
  run();
  const auto after = std::ranges::find(scene.log, "unminimize main");
  ASSERT_NE(after, scene.log.end()) << log_text();
  EXPECT_TRUE(std::find(after, scene.log.end(), "focus main") != scene.log.end()) << log_text();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], (json{"quorvale-desktop", "--x"}));
}

// A deep link in a later launch keeps the first window only, shown and focused.
TEST_F(App, DeepLinkKeepsTheFirstWindowOnly) {
  choose(4s, "new_window");
  scene.at(6s, [this] {
    EXPECT_TRUE(scene.hand_over(
        shell::detail::encode_launch("/", {"quorvale-desktop", "quorvale://open/item"})));
  });
  run();
  ASSERT_EQ(scene.at_end.size(), 1u) << log_text();
  EXPECT_EQ(scene.at_end[0].label, "main");
  EXPECT_EQ(starting("close view-").size(), 1u) << log_text();
}

// A link the system hands the running program (not as a launch) does the same.
TEST_F(App, LinkOpenedBySystemKeepsTheFirstWindowOnly) {
  choose(4s, "new_window");
  scene.at(6s, [this] {
    scene.delegate->links_opened({"quorvale://open/item", "https://x.example/"});
  });
  run();
  ASSERT_EQ(scene.at_end.size(), 1u) << log_text();
  EXPECT_EQ(scene.at_end[0].label, "main");
  EXPECT_EQ(starting("close view-").size(), 1u) << log_text();
}

// Logging out closes every window but the main one, which comes forward.
TEST_F(App, LogoutLeavesTheMainWindow) {
  choose(4s, "new_window");
  choose(5s, "new_window");
  scene.at(6s, [this] { ASSERT_TRUE(app->emit("logout-happened", nullptr)); });
  run();
  ASSERT_EQ(scene.at_end.size(), 1u) << log_text();
  EXPECT_EQ(scene.at_end[0].label, "main");
  EXPECT_EQ(starting("close view-").size(), 2u) << log_text();
  EXPECT_TRUE(has("focus main")) << log_text();
}

// The live page's own command records where it is; New Window then opens that.
TEST_F(App, PageCommandSetsTheCurrentAddress) {
  const std::string there = LIVE + "projects/7";
  std::optional<std::string> envelope;
  scene.at(5s, [this, there, &envelope] {
    shell::detail::CallRequest call;
    call.caller.site = {std::string(qv::LIVE_ORIGIN), "main", "main"};
    const auto body = json{{"command", "set_current_url"}, {"args", {{"url", there}}}}.dump();
    call.read_body = [body]() -> std::optional<std::string> { return body; };
    scene.delegate->call_arrived(std::move(call), [&envelope](shell::detail::CallReply reply) {
      envelope = reply.envelope;
    });
  });
  choose(6s, "new_window");
  run();
  ASSERT_TRUE(envelope);
  EXPECT_EQ(json::parse(*envelope), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(qv::current_url(app->state<qv::CurrentUrl>()), there);
  const auto made = starting("create view-");
  ASSERT_EQ(made.size(), 1u) << log_text();
  EXPECT_TRUE(made[0].ends_with(" " + there)) << made[0];
}

// Site Permissions from the application menu opens the backend's window; an
// answer the user gives at a prompt, and taking them all back, each write the
// answers' file, which is left without the answer.
TEST_F(App, SitePermissionsAreShownAndTheirAnswersWritten) {
  const std::string live(qv::LIVE_ORIGIN);
  choose(1s, "site_permissions");
  scene.at(2s, [this, live] {
    scene.delegate->power_answered(live, shell::detail::PagePower::camera, true);
  });
  scene.at(3s, [this] { shell::forget_all_permissions(*app); });
  run();
  EXPECT_EQ(count("site-permissions"), 1u) << log_text();
  const auto saves = starting("save-power-answers ");
  ASSERT_EQ(saves.size(), 2u) << log_text();
  EXPECT_NE(saves[0].find(live), std::string::npos) << saves[0];
  EXPECT_NE(saves[0].find("\"camera\""), std::string::npos) << saves[0];
  EXPECT_EQ(saves[1].find(live), std::string::npos) << saves[1];
}

}  // namespace
