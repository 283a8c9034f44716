// What a backend reports reaches the service that owns it: the delegate is the
// backend's only way back up, so every backend (GTK, fake, a later one) gets
// the same rules from it.
#include "assembly/backend_delegate.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/app_core.hpp"
#include "events/event_bus.hpp"
#include "shell/app.hpp"
#include "tray/tray_icon.hpp"

namespace {

using nlohmann::json;
using shell::detail::TrayAction;

struct Recorded : shell::detail::PageStream {
  std::vector<std::string> lines;
  bool write(std::string_view line) override {
    lines.emplace_back(line);
    return true;
  }
  bool alive() const override { return true; }
};

struct Delegate : ::testing::Test {
  std::shared_ptr<shell::detail::AppCore> core = std::make_shared<shell::detail::AppCore>();
  std::shared_ptr<shell::detail::backend::Delegate> delegate =
      shell::detail::backend_delegate(core);

  // A page of `window` listening for `event`; what it hears.
  std::shared_ptr<Recorded> page_hearing(const std::string& window, std::string_view event) {
    auto page = std::make_shared<Recorded>();
    auto token = core->events().open_channel(window, page);
    EXPECT_TRUE(core->events().listen_page(std::string(event), window, token));
    return page;
  }
};

struct TrayRow {
  const char* name;
  TrayAction action;
  const char* type;
};

struct TrayActions : Delegate, ::testing::WithParamInterface<TrayRow> {};

// The icon's own window hears what the tray host did, by the same names on
// every platform; another window does not.
TEST_P(TrayActions, ReachTheIconsWindowOnly) {
  const auto mine = page_hearing("one", shell::detail::TRAY_EVENT);
  const auto theirs = page_hearing("two", shell::detail::TRAY_EVENT);
  shell::detail::TrayIcon icon;
  icon.id = "icon-1";
  icon.window = "one";
  delegate->tray_acted(icon, GetParam().action);
  ASSERT_EQ(mine->lines.size(), 1u);
  EXPECT_EQ(json::parse(mine->lines[0])["payload"],
            (json{{"id", "icon-1"}, {"type", GetParam().type}}));
  EXPECT_TRUE(theirs->lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tray, TrayActions,
    ::testing::Values(TrayRow{"click", TrayAction::click, "click"},
                      TrayRow{"middle_click", TrayAction::middle_click, "middle_click"},
                      TrayRow{"context_menu", TrayAction::context_menu, "context_menu"},
                      TrayRow{"scroll", TrayAction::scroll, "scroll"}),
    [](const auto& info) { return std::string(info.param.name); });

// The window list follows the backend's reports; a window that goes takes its
// pages' listeners with it, and a page that goes takes what it made.
TEST_F(Delegate, WindowsAndPagesComeAndGo) {
  delegate->window_opened("one");
  EXPECT_TRUE(core->windows().contains("one"));
  const auto page = page_hearing("one", "news");
  EXPECT_EQ(core->events().page_listener_count(), 1u);
  ASSERT_TRUE(core->resources().add("one", std::make_shared<shell::detail::TrayIcon>()));
  delegate->page_gone("one");
  EXPECT_EQ(core->resources().count("one"), 0u);
  delegate->window_gone("one");
  EXPECT_FALSE(core->windows().contains("one"));
  EXPECT_EQ(core->events().page_listener_count(), 0u);
  delegate->window_gone("one");  // twice: nothing more
}

// The program's handlers hear failed loads and menu choices, in the order
// they were added.
TEST_F(Delegate, HandlersHearLoadsAndMenus) {
  std::vector<std::string> heard;
  core->failed_load_handlers().add(
      [&](const shell::AppHandle&, const shell::FailedLoad& load) { heard.push_back(load.url); });
  core->menu_handlers().add(
      [&](const shell::AppHandle&, const shell::MenuEvent& event) { heard.push_back(event.id); });
  delegate->load_failed({"one", "https://example.com/", false});
  delegate->menu_chosen({"reload"});
  EXPECT_EQ(heard, (std::vector<std::string>{"https://example.com/", "reload"}));
}

// The backend asks the delegate about a page's power; an answer the user gave
// through it is what the next request gets, until taken back. The table's
// refusal of another origin stands over any answer.
TEST_F(Delegate, PowerAnswersAreTheCoresAndDecideWhatWouldBeAsked) {
  using shell::detail::PagePower;
  using shell::detail::PowerAnswer;
  const std::string live = "https://live.example";
  shell::Context context;
  context.permissions.grants["app.name"] = {
      {shell::OriginPattern{"https", "live.example", ""}, {"*"}, {}}};
  core = std::make_shared<shell::detail::AppCore>(std::move(context));
  delegate = shell::detail::backend_delegate(core);
  EXPECT_EQ(delegate->page_power(live, PagePower::camera), PowerAnswer::ask);
  EXPECT_EQ(delegate->page_power(live, PagePower::notifications), PowerAnswer::grant);
  EXPECT_EQ(delegate->page_power("https://elsewhere.example", PagePower::camera),
            PowerAnswer::refuse);
  EXPECT_EQ(delegate->page_power(live, PagePower::other), PowerAnswer::refuse);

  delegate->power_answered(live, PagePower::camera, true);
  delegate->power_answered(live, PagePower::location, false);
  delegate->power_answered("https://elsewhere.example", PagePower::camera, true);
  EXPECT_EQ(delegate->page_power(live, PagePower::camera), PowerAnswer::grant);
  EXPECT_EQ(delegate->page_power(live, PagePower::location), PowerAnswer::refuse);
  EXPECT_EQ(delegate->page_power("https://elsewhere.example", PagePower::camera),
            PowerAnswer::refuse);
  EXPECT_EQ(delegate->remembered_powers().size(), 3u);

  delegate->power_forgotten(live, PagePower::camera);
  EXPECT_EQ(delegate->page_power(live, PagePower::camera), PowerAnswer::ask);
  delegate->all_powers_forgotten();
  EXPECT_TRUE(delegate->remembered_powers().empty());
  EXPECT_EQ(delegate->page_power(live, PagePower::location), PowerAnswer::ask);

  delegate->power_answers_read(R"({"version": 1, "answers": [{"origin": ")" + live +
                               R"(", "kind": "microphone", "allowed": true}]})");
  EXPECT_EQ(delegate->page_power(live, PagePower::microphone), PowerAnswer::grant);
}

// A key the page did not cancel is a menu choice, in that window, only when
// it belongs to an item whose keys pages see first; the backend acts on any
// other itself.
TEST_F(Delegate, UnclaimedKeysOfPageFirstItemsAreMenuChoices) {
  using shell::Accelerator;
  auto item = shell::page_first_item("zoom-in", "Zoom In", "CmdOrCtrl+=", {"CmdOrCtrl+Shift+="});
  ASSERT_TRUE(item.has_value());
  shell::Menu menu{{shell::Submenu{"View", {*item}}}};
  core->page_first_keys().take(menu);
  std::vector<std::pair<std::string, std::string>> heard;
  core->menu_handlers().add([&](const shell::AppHandle&, const shell::MenuEvent& event) {
    heard.emplace_back(event.id, event.window);
  });
  EXPECT_TRUE(delegate->unclaimed_key("two", {Accelerator::primary | Accelerator::shift, "="}));
  EXPECT_FALSE(delegate->unclaimed_key("two", {Accelerator::alt, "="}));
  EXPECT_FALSE(delegate->unclaimed_key("two", {Accelerator::primary, "f"}));
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::string>>{{"zoom-in", "two"}}));
}

}  // namespace
