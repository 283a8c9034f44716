// The rules of page-made menus and tray icons, without a toolkit.
#include "menu/page_menu.hpp"

#include <gtest/gtest.h>

#include "assembly/backend_delegate.hpp"
#include "core/app_core.hpp"
#include "events/event_bus.hpp"
#include "row_name.hpp"
#include "tray/tray_icon.hpp"

namespace {

using nlohmann::json;
using shell::detail::PageMenu;
using shell::detail::PageMenuItem;
using Kind = PageMenuItem::Kind;

struct PageMenuItemSpecRow {
  const char* name;
  json spec;
  std::optional<Kind> kind;  // nullopt: refused
};

// The fields present decide the kind: "checked" gives a check item, "submenu" a submenu,
// "predefined" a predefined one, and text alone a normal one. Mixing them is refused, as is a
// field that is not known. A null accelerator or icon counts as absent, while a value of the wrong
// type fails the whole item.
const PageMenuItemSpecRow page_menu_item_spec_rows[] = {
    {"plain", {{"text", "Open"}}, Kind::normal},
    {"plain with everything",
     {{"text", "Open"}, {"key", "open"}, {"enabled", false}, {"accelerator", "CmdOrCtrl+O"}},
     Kind::normal},
    {"check", {{"text", "Bold"}, {"checked", true}}, Kind::check},
    {"separator", {{"separator", true}}, Kind::separator},
    {"predefined", {{"predefined", "quit"}}, Kind::predefined},
    {"predefined with a key", {{"predefined", "copy"}, {"key", "c"}}, Kind::predefined},
    {"submenu", {{"text", "File"}, {"submenu", std::string(32, 'a')}}, Kind::submenu},
    {"null accelerator and icon",
     {{"text", "x"}, {"accelerator", nullptr}, {"icon", nullptr}},
     Kind::normal},
    {"no text", {{"key", "open"}}, std::nullopt},
    {"not an object", json::array({"Open"}), std::nullopt},
    {"text not a string", {{"text", 5}}, std::nullopt},
    {"text too long", {{"text", std::string(5000, 'x')}}, std::nullopt},
    {"unknown field", {{"text", "x"}, {"action", "y"}}, std::nullopt},
    {"enabled not a bool", {{"text", "x"}, {"enabled", "yes"}}, std::nullopt},
    {"bad accelerator", {{"text", "x"}, {"accelerator", "Ctrl+Hyper+Q"}}, std::nullopt},
    {"separator with text", {{"separator", true}, {"text", "x"}}, std::nullopt},
    {"separator false", {{"separator", false}}, std::nullopt},
    {"check and predefined", {{"predefined", "quit"}, {"checked", true}}, std::nullopt},
    {"check submenu", {{"text", "x"}, {"checked", true}, {"submenu", "m"}}, std::nullopt},
    {"unknown predefined", {{"predefined", "launch_rockets"}}, std::nullopt},
};

class PageMenuItemSpec : public ::testing::TestWithParam<PageMenuItemSpecRow> {};

TEST_P(PageMenuItemSpec, IsParsedOrRefused) {
  const auto& row = GetParam();
  const auto spec = shell::detail::parse_item_spec(row.spec);
  // Both sides must agree on whether the item was accepted. It has to be an ASSERT: going on after
  // a mismatch would read the expected kind from an empty optional. The error text is fetched only
  // when parsing failed.
  ASSERT_EQ(spec.has_value(), row.kind.has_value())
      << row.name << ": " << (spec ? "" : spec.error());
  if (spec) {
    EXPECT_EQ(spec->kind, *row.kind) << row.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PageMenuItemSpec, ::testing::ValuesIn(page_menu_item_spec_rows),
                         test::RowName{});

// Key, text and id all get the same string, so one word identifies an item in each check below.
// The kind stays at its default unless a submenu is given.
std::shared_ptr<PageMenuItem> item(std::string key, std::shared_ptr<PageMenu> submenu = nullptr) {
  auto i = std::make_shared<PageMenuItem>();
  i->key = i->text = i->id = std::move(key);
  if (submenu) {
    i->kind = Kind::submenu;
    i->submenu = std::move(submenu);
  }
  return i;
}

// Lists the direct items only, in order, and does not go down into submenus.
std::vector<std::string> keys(const PageMenu& menu) {
  std::vector<std::string> out;
  for (const auto& i : menu.items) out.push_back(i->key);
  return out;
}

TEST(PageMenu, PlacingAndRemovingItems) {
  using shell::detail::insert_item;
  auto menu = std::make_shared<PageMenu>();
  auto a = item("a"), b = item("b"), c = item("c");
  // Positions count from 0 and push later items back: a, then b at 0 gives b a, then c at 1 gives
  // b c a.
  ASSERT_TRUE(insert_item(menu, 0, a));
  ASSERT_TRUE(insert_item(menu, 0, b));
  ASSERT_TRUE(insert_item(menu, 1, c));
  EXPECT_EQ(keys(*menu), (std::vector<std::string>{"b", "c", "a"}));
  // The menu holds three items here, so 4 lies beyond even the place after the last one.
  EXPECT_FALSE(insert_item(menu, 4, item("d"))) << "past the end";
  EXPECT_FALSE(insert_item(menu, 0, a)) << "already in this menu";
  auto other = std::make_shared<PageMenu>();
  EXPECT_FALSE(insert_item(other, 0, a)) << "already in another menu";

  EXPECT_TRUE(shell::detail::remove_item(*menu, *c));
  EXPECT_FALSE(shell::detail::remove_item(*menu, *c));
  EXPECT_TRUE(insert_item(other, 0, c)) << "free again once removed";
  // With c gone the menu is b a, so position 1 yields a. The second call finds b alone and returns
  // null instead of failing harder.
  EXPECT_EQ(shell::detail::remove_item_at(*menu, 1), a);
  EXPECT_EQ(shell::detail::remove_item_at(*menu, 1), nullptr);
  EXPECT_EQ(keys(*menu), (std::vector<std::string>{"b"}));
  // Removal has to clear the link to the parent, since that link is what marks an item as taken.
  // The local pointer keeps the item itself alive for this check.
  EXPECT_TRUE(a->parent.expired());
}

// A menu that held itself would make every walk over it endless.
TEST(PageMenu, NoCyclesAndBoundedDepth) {
  using shell::detail::insert_item;
  auto top = std::make_shared<PageMenu>();
  auto middle = std::make_shared<PageMenu>();
  // The shortest loop: an item whose submenu is the very menu it is put into.
  EXPECT_FALSE(insert_item(top, 0, item("self", top)));
  ASSERT_TRUE(insert_item(top, 0, item("down", middle)));
  // Here the loop has two steps. top already holds middle, so the check must look through the
  // menus below the item as well as at its own submenu.
  EXPECT_FALSE(insert_item(middle, 0, item("back up", top)));

  // A chain built from the bottom up stops at the depth limit.
  auto chain = std::make_shared<PageMenu>();
  // Counts the links that were accepted. Running to twice the limit makes a missing depth check
  // end in a wrong count instead of an endless loop.
  std::size_t levels = 0;
  for (; levels < 2 * shell::detail::MAX_MENU_DEPTH; ++levels) {
    auto holder = std::make_shared<PageMenu>();
    // Each round hangs the whole chain under a new holder, so depth grows from the top while the
    // old menus stay untouched. The holder becomes the chain only after its insertion succeeded.
    if (!insert_item(holder, 0, item("level", chain))) break;
    chain = holder;
  }
  // The refusal must come right after MAX_MENU_DEPTH successes; the finished chain then has one
  // menu more than that, counting the empty innermost one.
  EXPECT_EQ(levels, shell::detail::MAX_MENU_DEPTH);
}

TEST(PageMenu, FindsByKeyInSubmenus) {
  using shell::detail::insert_item;
  auto top = std::make_shared<PageMenu>();
  auto sub = std::make_shared<PageMenu>();
  auto deep = item("deep");
  ASSERT_TRUE(insert_item(sub, 0, deep));
  ASSERT_TRUE(insert_item(top, 0, item("file", sub)));
  EXPECT_EQ(shell::detail::find_by_key(*top, "deep"), deep);
  EXPECT_EQ(shell::detail::find_by_key(*top, "none"), nullptr);
  // A page may leave the key out, so an item with an empty key is legal; looking up the empty
  // string must still not return it.
  auto unnamed = item("");
  ASSERT_TRUE(insert_item(top, 1, unnamed));
  EXPECT_EQ(shell::detail::find_by_key(*top, ""), nullptr) << "an empty key names nothing";
}

// Plays the page's end of an event channel and keeps each line it is sent. write reports success
// and alive stays true, so the stream never looks closed to the bus.
struct Recorded : shell::detail::PageStream {
  std::vector<std::string> lines;
  bool write(std::string_view line) override {
    lines.emplace_back(line);
    return true;
  }
  bool alive() const override { return true; }
};

// A page's item is heard in the window of the page that made it, and nowhere else.
TEST(PageMenu, ActivationReachesTheMakingWindowOnly) {
  const auto shared = std::make_shared<shell::detail::AppCore>();
  auto& core = *shared;
  const auto delegate = shell::detail::backend_delegate(shared);
  auto mine = std::make_shared<Recorded>();
  auto theirs = std::make_shared<Recorded>();
  const std::string event(shell::detail::PAGE_MENU_EVENT);
  // The id of this subscription is part of the line the page receives, so it is kept for the
  // comparison below. value() ends the test if the subscription was refused.
  const auto listener =
      core.events().listen_page(event, "one", core.events().open_channel("one", mine)).value();
  core.events().listen_page(event, "two", core.events().open_channel("two", theirs)).value();
  bool native = false;
  core.events().listen(event, [&](const json&) { native = true; });

  auto check = item("bold");
  check->kind = Kind::check;
  // The window label on the item is what routes the event: channel "one" gets a line and channel
  // "two" gets none.
  check->window = "one";
  const auto payload = json{{"id", "bold"}, {"key", "bold"}, {"checked", true}};
  // Choosing a check item flips it before the payload is built, so an item that starts unchecked
  // is reported with checked true.
  delegate->page_item_chosen(*check);
  EXPECT_TRUE(check->checked);
  ASSERT_EQ(mine->lines.size(), 1u);
  EXPECT_EQ(json::parse(mine->lines[0]),
            (json{{"id", listener}, {"event", event}, {"payload", payload}}));
  EXPECT_TRUE(theirs->lines.empty());
  EXPECT_FALSE(native) << "the application's own listeners do not hear pages' items";
  // Called directly, the same step returns the payload and flips the item back from true to false.
  EXPECT_EQ(shell::detail::choose_page_item(*check),
            (json{{"id", "bold"}, {"key", "bold"}, {"checked", false}}));
  EXPECT_FALSE(check->checked);
}

}  // namespace
