// Menus that real pages make through the channel: the bar, pop-ups, their
// events, and who may reach them.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>

#include "app_driver.hpp"
#include "backend/menu.hpp"
#include "backend/page_menu.hpp"
#include "backend/window.hpp"
#include "constants.hpp"
#include "core/app_core.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

using nlohmann::json;

// Page names are appended to this directly, as in LIVE + "index.html?one"; no call puts a
// separator between the two.
const std::string LIVE(qv::LIVE_ORIGIN_SLASH);

// Queues the task on the app's main thread and blocks the calling thread for up to five seconds.
// The promise is shared because a task that runs after the timeout still needs somewhere to put
// its result. For the same reason a task should capture by value: the caller's locals may be gone
// by then. On timeout the caller gets `otherwise`, so a check should pass a value there that makes
// it fail.
template <class T>
T on_main(Driver& d, std::function<T()> task, T otherwise) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  d.app.run_on_main([promise, task = std::move(task)] { promise->set_value(task()); });
  return future.wait_for(5s) == std::future_status::ready ? future.get() : otherwise;
}

// An error answer fails the test through EXPECT but does not stop it, since ASSERT cannot be used
// in a function that returns a value. The caller then gets null, which is also what many
// operations answer on success, so comparing the result with nullptr relies on the EXPECT here to
// tell the two apart.
json value(Driver& d, const std::string& label, const std::string& op, const json& args) {
  const auto answer = d.invoke(label, op, args);
  EXPECT_TRUE(answer.contains("value")) << op << " " << args << ": " << answer;
  return answer.value("value", json());
}

// The script awaits the registration, so once this returns true an item may be chosen without its
// event being missed. The array starts empty, which lets a page that heard nothing be told from
// one that never listened.
bool listen_for_menu_events(Driver& d, const std::string& label) {
  const auto r = d.eval(label,
                        "window.menuEvents = []; await window.__QV_SHELL__.listen('menu://event',"
                        " p => window.menuEvents.push(p)); return true;");
  return r && *r == true;
}

// Undefined is turned into null, so a page that never listened still gives an answer. A failed
// evaluation comes back as its message: a JSON string has size 1 and null has size 0, so neither
// can satisfy a wait for two events.
json menu_events(Driver& d, const std::string& label) {
  const auto r = d.eval(label, "return window.menuEvents ?? null;");
  return r ? *r : json(r.error().message);
}

// Chooses an item the way the menu bar does: through its application action.
bool choose(Driver& d, const std::string& item_id) {
  // True means that the item's action exists, not that an event was raised: activating a disabled
  // action does nothing and still ends in true. The null parameter fits actions that take none.
  return on_main<bool>(
      d,
      [name = "pagemenu-" + item_id] {
        auto* group = G_ACTION_GROUP(g_application_get_default());
        if (!g_action_group_has_action(group, name.c_str())) return false;
        g_action_group_activate_action(group, name.c_str(), nullptr);
        return true;
      },
      false);
}

// A copy of the menu now installed, read on the main thread. It does not follow later changes, so
// each check after a change has to call this again. A timeout gives an empty bar.
std::vector<shell::detail::backend::InstalledSubmenu> bar(Driver& d) {
  return on_main<std::vector<shell::detail::backend::InstalledSubmenu>>(
      d, [] { return shell::detail::backend::installed_menu(); }, {});
}

std::vector<std::string> titles(const std::vector<shell::detail::backend::InstalledSubmenu>& b) {
  std::vector<std::string> out;
  for (const auto& sub : b) out.push_back(sub.title);
  return out;
}

// One long script in which each step builds on the menu left by the one before, so the positions
// and counts further down depend on the order of the calls. A failed ASSERT inside the lambda
// leaves only the lambda; the result of the run itself is checked after it.
TEST(PageMenus, BarEventsAndOwnership) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.open_window("one", LIVE + "index.html?one"));
    ASSERT_TRUE(d.open_window("two", LIVE + "index.html?two"));
    ASSERT_TRUE(listen_for_menu_events(d, "one"));
    // The second window listens too, so that its empty array at the end of the event checks shows
    // that it could have heard something and did not.
    ASSERT_TRUE(listen_for_menu_events(d, "two"));
    // The application's own titles, kept to compare with once the page is gone. They must not be
    // empty, or that comparison would prove little.
    const auto app_menu = titles(bar(d));
    ASSERT_FALSE(app_menu.empty());

    // The presence of "checked", even as false, is what makes Bold a check item rather than a
    // plain one.
    const auto page =
        value(d, "one", "menu.new",
              {{"items",
                {{{"text", "Greet"}, {"key", "greet"}, {"accelerator", "CmdOrCtrl+Shift+G"}},
                 {{"separator", true}},
                 {{"text", "Bold"}, {"key", "bold"}, {"checked", false}}}}});
    // The result is a chain of three: `top` holds the item `holder`, whose submenu is `page`. The
    // later checks on searching, on roles and on a menu inside itself all rest on this nesting.
    const auto top = value(d, "one", "menu.new", json::object());
    const auto holder = value(d, "one", "menu.append",
                              {{"id", top}, {"item", {{"text", "Page"}, {"submenu", page}}}});
    const auto items = value(d, "one", "menu.items", {{"id", page}});
    ASSERT_EQ(items.size(), 3u) << items;
    EXPECT_EQ(items[1]["kind"], "separator");
    const auto greet = items[0]["id"];
    // The search starts at `top`, whose only direct item is `holder`, so finding Bold means going
    // down into `page`. A key that matches nothing answers null, not an error.
    const auto bold = value(d, "one", "menu.get", {{"id", top}, {"key", "bold"}});
    EXPECT_EQ(bold["kind"], "check") << "found in the submenu";
    EXPECT_EQ(value(d, "one", "menu.get", {{"id", top}, {"key", "none"}}), nullptr);

    EXPECT_EQ(value(d, "one", "menu.set_text", {{"id", greet}, {"text", "Hello"}}), nullptr);
    EXPECT_EQ(value(d, "one", "menu.text", {{"id", greet}}), "Hello");
    // With three items, position 3 is one past the last and is accepted as an append.
    const auto quit = value(d, "one", "menu.insert",
                            {{"id", page}, {"position", 3}, {"item", {{"predefined", "quit"}}}});
    EXPECT_EQ(
        value(d, "one", "menu.prepend", {{"id", page}, {"item", {{"text", "First"}}}}).is_string(),
        true);
    // The prepend made five items: First, Hello, the separator, Bold and Quit. Taking out position
    // 0 leaves four and answers with the id of the removed item, which is used again near the end.
    const auto first = value(d, "one", "menu.remove_at", {{"id", page}, {"position", 0}});
    EXPECT_EQ(value(d, "one", "menu.items", {{"id", page}}).size(), 4u);

    // The page's menu is the bar of every window while it lives.
    EXPECT_EQ(value(d, "one", "menu.set_as_app_menu", {{"id", top}}), nullptr);
    auto shown = bar(d);
    ASSERT_EQ(titles(shown), std::vector<std::string>{"Page"});
    ASSERT_EQ(shown[0].items.size(), 4u);
    EXPECT_EQ(shown[0].items[0].label, "Hello");
    // The page's "CmdOrCtrl+Shift+G" arrives in GTK's own notation, with Control as the main
    // modifier and the letter in lower case.
    EXPECT_EQ(shown[0].items[0].accelerator, "<Shift><Control>g");
    EXPECT_TRUE(shown[0].items[1].separator);
    EXPECT_EQ(shown[0].items[2].label, "Bold");
    EXPECT_EQ(shown[0].items[3].label, "Quit");

    // Its events reach the page that made it, and no other.
    ASSERT_TRUE(choose(d, greet.get<std::string>()));
    ASSERT_TRUE(choose(d, bold["id"].get<std::string>()));
    // Events reach the page asynchronously, so the count is awaited before the contents and their
    // order are compared.
    ASSERT_TRUE(d.wait_until([&] { return menu_events(d, "one").size() == 2; }, 5s))
        << menu_events(d, "one");
    // Choosing Bold flips it from false to true, and its event carries the new state. The event of
    // a plain item has no "checked" field.
    EXPECT_EQ(menu_events(d, "one"),
              (json{{{"id", greet}, {"key", "greet"}},
                    {{"id", bold["id"]}, {"key", "bold"}, {"checked", true}}}));
    EXPECT_EQ(value(d, "one", "menu.is_checked", {{"id", bold["id"]}}), true);
    EXPECT_EQ(value(d, "one", "menu.set_enabled", {{"id", greet}, {"enabled", false}}), nullptr);
    EXPECT_EQ(value(d, "one", "menu.is_enabled", {{"id", greet}}), false);
    EXPECT_FALSE(bar(d)[0].items[0].enabled);
    ASSERT_TRUE(choose(d, greet.get<std::string>()));
    EXPECT_EQ(menu_events(d, "one").size(), 2u) << "a disabled item raises nothing";
    EXPECT_EQ(menu_events(d, "two"), json::array());

    // Pop-ups, at a point and at the pointer, in the calling window.
    EXPECT_EQ(value(d, "one", "menu.popup", {{"id", page}, {"x", 20}, {"y", 30}}), nullptr);
    // The fallbacks differ on purpose: false where true is expected and true where false is, so a
    // timeout fails either check.
    EXPECT_TRUE(on_main<bool>(
        d, [] { return shell::detail::backend::page_popup_open("one"); }, false));
    EXPECT_FALSE(on_main<bool>(
        d, [] { return shell::detail::backend::page_popup_open("two"); }, true));
    EXPECT_EQ(value(d, "one", "menu.popup", {{"id", page}}), nullptr);

    // Roles GTK has no counterpart for: checked, nothing more.
    EXPECT_EQ(value(d, "one", "menu.set_as_help_menu", {{"id", holder}}), nullptr);
    EXPECT_EQ(value(d, "one", "menu.set_as_windows_menu", {{"id", holder}}), nullptr);

    // One call that must be refused: the window whose page makes it, the operation and its
    // arguments.
    struct Bad {
      const char* name;
      const char* window;
      const char* op;
      json args;
    };
    const std::string other(32, '0');
    // The rows rely on the state reached above: `page` has four items, so 4 is the first position
    // that remove_at refuses, and `greet` already sits in `page`. Since `top` contains `page`
    // through `holder`, hanging `top` under `page` would close a loop.
    for (const auto& bad : std::initializer_list<Bad>{
             {"another page's menu", "two", "menu.items", {{"id", page}}},
             {"another page's menu in the bar", "two", "menu.set_as_app_menu", {{"id", top}}},
             {"another page's menu popped up", "two", "menu.popup", {{"id", page}}},
             {"another page's item", "two", "menu.set_text", {{"id", greet}, {"text", "x"}}},
             {"another page's item appended", "two", "menu.new", {{"items", {greet}}}},
             {"an item id as a menu", "one", "menu.items", {{"id", greet}}},
             {"a menu id as an item", "one", "menu.text", {{"id", page}}},
             {"unknown id", "one", "menu.items", {{"id", other}}},
             {"no item", "one", "menu.append", {{"id", page}}},
             {"item in a menu already", "one", "menu.append", {{"id", top}, {"item", greet}}},
             {"a bad item", "one", "menu.append", {{"id", page}, {"item", {{"text", 1}}}}},
             {"negative position",
              "one",
              "menu.insert",
              {{"id", page}, {"position", -1}, {"item", {{"text", "x"}}}}},
             {"position past the end",
              "one",
              "menu.insert",
              {{"id", page}, {"position", 9}, {"item", {{"text", "x"}}}}},
             {"remove_at past the end", "one", "menu.remove_at", {{"id", page}, {"position", 4}}},
             {"remove an item elsewhere", "one", "menu.remove", {{"id", top}, {"item", greet}}},
             {"a menu inside itself",
              "one",
              "menu.append",
              {{"id", page}, {"item", {{"text", "x"}, {"submenu", top}}}}},
             {"check state of a plain item",
              "one",
              "menu.set_checked",
              {{"id", greet}, {"checked", true}}},
             {"text of a predefined item", "one", "menu.text", {{"id", quit}}},
             {"enabled not a bool", "one", "menu.set_enabled", {{"id", greet}, {"enabled", 1}}},
             {"a bad accelerator",
              "one",
              "menu.set_accelerator",
              {{"id", greet}, {"accelerator", "Ctrl+"}}},
             {"a menu as an icon", "one", "menu.set_icon", {{"id", greet}, {"icon", page}}},
             {"help role for a plain item", "one", "menu.set_as_help_menu", {{"id", greet}}},
             {"half a point", "one", "menu.popup", {{"id", page}, {"x", 3}}},
             {"a point as text", "one", "menu.popup", {{"id", page}, {"x", "3"}, {"y", 3}}},
         }) {
      // The whole answer is compared. Another page's id and an unknown id get the same error, so a
      // page cannot learn from it which ids exist elsewhere.
      EXPECT_EQ(d.invoke(bad.window, bad.op, bad.args), invoke_error("invalid_args")) << bad.name;
    }
    EXPECT_EQ(d.invoke("one", "menu.text", {{"id", first}}), (json{{"value", "First"}}))
        << "an item taken out is still the page's";

    // The next page starts with nothing; the application's menu comes back.
    d.app.window("one")->navigate(LIVE + "index.html?next");
    ASSERT_TRUE(d.wait_for_page("one", LIVE + "index.html?next"));
    // The count must reach zero for the window's label, even though the window itself stays open.
    // 999 stands for a timeout, so that it cannot pass as zero.
    EXPECT_EQ(
        on_main<std::size_t>(
            d, [app = d.app] { return shell::detail::core_of(app).resources().count("one"); }, 999),
        0u);
    EXPECT_EQ(titles(bar(d)), app_menu);
    EXPECT_FALSE(choose(d, greet.get<std::string>())) << "its actions went with it";
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// Puts the ready-made menu in the bar, reads back what was really installed, then tries icons on
// an item that belongs to no menu, and at last closes the menu to see the application's own
// return.
TEST(PageMenus, DefaultMenuAndIcons) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.open_window("one", LIVE + "index.html"));
    const auto app_menu = titles(bar(d));
    const auto menu = value(d, "one", "menu.default", json::object());
    std::vector<std::string> texts;
    for (const auto& item : value(d, "one", "menu.items", {{"id", menu}}))
      texts.push_back(item["text"]);
    EXPECT_EQ(texts, (std::vector<std::string>{"Quorvale Desktop", "Edit", "View", "Window"}));
    EXPECT_EQ(value(d, "one", "menu.set_as_window_menu", {{"id", menu}}), nullptr);
    const auto shown = bar(d);
    // The installed bar must show the same titles in the same order as the page was told by
    // menu.items.
    ASSERT_EQ(titles(shown), texts);
    std::vector<std::string> first;
    for (const auto& item : shown[0].items) first.push_back(item.separator ? "-" : item.label);
    // Separators are written as "-", so the comparison also shows that just one is left between
    // the two items and none at either end.
    EXPECT_EQ(first, (std::vector<std::string>{"About Quorvale Desktop", "-", "Quit"}))
        << "items this platform lacks are left out, with their separators";

    // One pixel needs four bytes: 1 x 1 x 4. The answer is an id, which menu operations accept as
    // an icon.
    const auto image = value(d, "one", "image.from_rgba",
                             {{"width", 1}, {"height", 1}, {"rgba", {0, 128, 255, 255}}});
    const auto item = value(d, "one", "menu.new_item", {{"text", "Pretty"}, {"icon", image}});
    // Null takes the icon away and the image's id puts it back, so the image can be used more than
    // once.
    EXPECT_EQ(value(d, "one", "menu.set_icon", {{"id", item}, {"icon", nullptr}}), nullptr);
    EXPECT_EQ(value(d, "one", "menu.set_icon", {{"id", item}, {"icon", image}}), nullptr);
    EXPECT_EQ(value(d, "one", "menu.get", {{"id", menu}, {"key", ""}}), nullptr);

    // Closing the menu in the bar puts the application's back at once.
    EXPECT_EQ(value(d, "one", "resources.close", {{"id", menu}}), nullptr);
    EXPECT_EQ(titles(bar(d)), app_menu);
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace
