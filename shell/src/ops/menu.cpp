// The "menu" rows: menus and items a page makes, as resources of that page,
// shown as the application menu bar or popped up in the calling window.
// Their items' events go back to the pages of the making page's window only.
#include "backend/page_menu.hpp"
#include "backend/tray.hpp"
#include "core/app_core.hpp"
#include "menu/page_menu.hpp"
#include "ops/arguments.hpp"
#include "ops/catalogue.hpp"
#include "resources/resource_calls.hpp"

namespace shell::detail {
namespace {

using nlohmann::json;
using Kind = PageMenuItem::Kind;

// Page calls arrive here as rows, are turned into typed menus and items, and change objects held
// in the app's resource table under the calling webview. Ids are the only handles a page gets: a
// handler looks the id up, works on the shared PageMenu or PageMenuItem, and answers with an id, a
// description or null. Construction goes through new_menu and make_item, placement through place
// or insert_item. A change to something that may already be on screen must end in menus_changed,
// and a changed item is first synced to its native action, which on_item does for its rows.
constexpr const char* PERMISSION = "menu:default";

ResourceTable& table(const AppHandle& app) { return core_of(app).resources(); }

// Whatever shows page menus shows them again.
void menus_changed() {
  // Page menus can be in use in two places, the menus of the windows and those of the trays, and
  // neither call covers the other. A handler that changes a menu's items without coming here would
  // leave the old contents showing.
  backend::page_menus_changed();
  backend::tray_menus_changed();
}

std::expected<std::shared_ptr<PageMenu>, CommandError> menu_of(const AppHandle& app,
                                                               const Invocation& call,
                                                               std::string_view key = "id") {
  // The result shares ownership with the table, so the menu stays alive for the rest of the
  // handler even if its id is closed meanwhile.
  return resource_argument<PageMenu>(table(app), call, key);
}

std::expected<std::shared_ptr<PageMenuItem>, CommandError> item_of(const AppHandle& app,
                                                                   const Invocation& call,
                                                                   std::string_view key = "id") {
  return resource_argument<PageMenuItem>(table(app), call, key);
}

std::expected<std::size_t, CommandError> position_argument(const Invocation& call,
                                                           std::string_view key) {
  // Whole numbers only: 2 is taken, while 2.0 is stored as a floating-point number and refused. An
  // unsigned value too large for 64 signed bits, such as 9223372036854775808, turns negative in
  // the conversion and is refused by the same test, so the cast below never sees a negative
  // number. Whether the position lies within the menu is left to the code that uses it.
  const auto it = call.args.find(key);
  if (it == call.args.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0)
    return invalid(call, key, "expected a whole number from 0");
  return static_cast<std::size_t>(it->get<std::int64_t>());
}

// A new item of the calling page from what the page says about it.
std::expected<std::shared_ptr<PageMenuItem>, CommandError> make_item(const AppHandle& app,
                                                                     const Invocation& call,
                                                                     std::string_view key,
                                                                     const json& value) {
  // The value is judged as a whole before an object exists. `key` only names the argument in the
  // error, which is why callers pass "item", "items" or "id" for the same work.
  auto spec = parse_item_spec(value);
  if (!spec) return invalid(call, key, spec.error());
  auto item = std::make_shared<PageMenuItem>();
  item->kind = spec->kind;
  // Remembered at creation, because the item's events go to this window, whichever menu the item
  // is later put in.
  item->window = call.window;
  item->key = std::move(spec->key);
  item->text = std::move(spec->text);
  item->enabled = spec->enabled;
  item->checked = spec->checked;
  item->accelerator = std::move(spec->accelerator);
  item->predefined = spec->predefined;
  // An empty id in the spec means that no icon was given. Icon and submenu are both looked up
  // under the calling webview, so an id held by another page is answered as no such resource.
  if (!spec->icon.empty()) {
    item->icon = table(app).find<Image>(call.webview, spec->icon);
    if (!item->icon) return std::unexpected(no_resource(call, "icon"));
  }
  if (!spec->submenu.empty()) {
    item->submenu = table(app).find<PageMenu>(call.webview, spec->submenu);
    if (!item->submenu) return std::unexpected(no_resource(call, "submenu"));
  }
  // Added only after the icon and the submenu were found, so those refusals leave nothing in the
  // table that would have to be closed again.
  auto id = table(app).add(call.webview, item);
  if (!id) return invalid(call, key, id.error());
  // The id must be set before the native action is made, since the action is built from the item
  // as it stands at that moment.
  item->id = *id;
  item->native = backend::make_item_action(item);
  return item;
}

// An item argument: the id of an item the page made, or a new item's fields.
std::expected<std::shared_ptr<PageMenuItem>, CommandError> item_argument(const AppHandle& app,
                                                                         const Invocation& call) {
  const auto it = call.args.find("item");
  if (it == call.args.end()) return invalid(call, "item", "missing");
  // A string is always read as an id and anything else as the fields of a new item. A call with
  // "item": "abc" therefore looks up abc and does not make an item with that text.
  if (it->is_string()) return item_of(app, call, "item");
  return make_item(app, call, "item", *it);
}

// Places an item; an item made for this call and refused is released again.
CommandResult place(const AppHandle& app, const Invocation& call,
                    const std::function<std::size_t(const PageMenu&)>& where) {
  // The menu is looked up first, so that a wrong menu id is refused before a new item is made for
  // nothing.
  auto menu = menu_of(app, call);
  if (!menu) return std::unexpected(menu.error());
  // Tells an item made by this call from one the page already had, as only the first may be closed
  // on refusal. `contains` has to come first: `[]` on a constant JSON object needs the key to
  // exist. When the key is missing, item_argument refuses the call before this value is used.
  const bool made_here = !call.args.contains("item") || !call.args["item"].is_string();
  auto item = item_argument(app, call);
  if (!item) return std::unexpected(item.error());
  // Asked only now, just before the insertion, so that an append counts the items as they are at
  // that moment. In a menu of three items, append gives 3 and prepend gives 0.
  const std::size_t position = where(**menu);
  if (auto placed = insert_item(*menu, position, *item); !placed) {
    if (made_here) table(app).close(call.webview, (*item)->id);
    return invalid(call, "item", placed.error());
  }
  menus_changed();
  // The id is answered for an existing item too, so the page handles both forms of the call alike.
  return (*item)->id;
}

// Makes an empty menu and registers it under the calling webview. The menu is returned even when
// the table refuses it, in which case it has no id; callers must test `id` before they use it.
std::shared_ptr<PageMenu> new_menu(const AppHandle& app, const Invocation& call,
                                   std::expected<std::string, std::string>& id) {
  auto menu = std::make_shared<PageMenu>();
  id = table(app).add(call.webview, menu);
  if (id) menu->id = *id;
  return menu;
}

// Makes a menu and fills it in the order of the array, where an entry is either an item's id or
// the fields of a new one. Without "items" the menu is empty. menus_changed is not called, because
// the page has no id for this menu until the answer, so it cannot be showing yet.
CommandResult create(const AppHandle& app, const Invocation& call) {
  const auto items = call.args.find("items");
  if (items != call.args.end() && !items->is_array())
    return invalid(call, "items", "expected an array of items");
  std::expected<std::string, std::string> id;
  auto menu = new_menu(app, call, id);
  if (!id) return invalid(call, "items", id.error());
  if (items == call.args.end()) return *id;
  // Holds the ids of items made by this call only. Items the page named by id are left out, so a
  // refusal does not take them away from the page.
  std::vector<std::string> made;
  const auto refuse = [&](CommandError error) -> CommandResult {
    // Nothing of a refused call stays behind.
    for (const auto& made_id : made) table(app).close(call.webview, made_id);
    table(app).close(call.webview, *id);
    return std::unexpected(std::move(error));
  };
  for (const auto& value : *items) {
    std::shared_ptr<PageMenuItem> item;
    if (value.is_string()) {
      item = table(app).find<PageMenuItem>(call.webview, value.get<std::string>());
      // An unknown id halfway through undoes the earlier entries as well: with two new items and
      // then a bad id, both items and the menu are closed.
      if (!item) return refuse(no_resource(call, "items"));
    } else {
      auto fresh = make_item(app, call, "items", value);
      if (!fresh) return refuse(fresh.error());
      item = std::move(*fresh);
      // Recorded before the insertion, so that an item which insert_item refuses is closed along
      // with the others.
      made.push_back(item->id);
    }
    // The current size is the end of the menu, which keeps the array's order.
    if (auto placed = insert_item(menu, menu->items.size(), item); !placed)
      return refuse(invalid(call, "items", placed.error()).error());
  }
  return *id;
}

CommandResult create_default(const AppHandle& app, const Invocation& call) {
  std::expected<std::string, std::string> id;
  auto menu = new_menu(app, call, id);
  if (!id) return invalid(call, "id", id.error());
  const auto fail_all = [&](const std::string& why) -> CommandResult {
    table(app).close(call.webview, *id);
    return invalid(call, "id", why);
  };
  for (const auto& sub : default_menu_layout(core_of(app).context().identity.product_name)) {
    auto submenu_id = std::expected<std::string, std::string>();
    auto submenu = new_menu(app, call, submenu_id);
    if (!submenu_id) return fail_all(submenu_id.error());
    for (const auto& kind : sub.items) {
      json spec = kind ? json{{"predefined", name_of(*kind)}} : json{{"separator", true}};
      auto item = make_item(app, call, "id", spec);
      if (!item) return fail_all(item.error().message);
      (void)insert_item(submenu, submenu->items.size(), *item);
    }
    auto holder = make_item(app, call, "id", json{{"text", sub.title}, {"submenu", *submenu_id}});
    if (!holder) return fail_all(holder.error().message);
    (void)insert_item(menu, menu->items.size(), *holder);
  }
  return *id;
}

// Takes the item out of the menu but does not close it in the table, so the page can still use its
// id, for example to put it into another menu.
CommandResult remove(const AppHandle& app, const Invocation& call) {
  auto menu = menu_of(app, call);
  if (!menu) return std::unexpected(menu.error());
  auto item = item_of(app, call, "item");
  if (!item) return std::unexpected(item.error());
  if (!remove_item(**menu, **item)) return invalid(call, "item", "not in this menu");
  menus_changed();
  return nullptr;
}

CommandResult remove_at(const AppHandle& app, const Invocation& call) {
  auto menu = menu_of(app, call);
  if (!menu) return std::unexpected(menu.error());
  auto position = position_argument(call, "position");
  if (!position) return std::unexpected(position.error());
  // Valid positions run from 0 to one less than the number of items: with three items, 3 is
  // already refused. An empty menu refuses every position.
  auto item = remove_item_at(**menu, *position);
  if (!item) return invalid(call, "position", "past the end of the menu");
  menus_changed();
  // The answer is the id, because the page gave only a position and may want to place the item
  // elsewhere or close it.
  return item->id;
}

CommandResult list(const AppHandle& app, const Invocation& call) {
  auto menu = menu_of(app, call);
  if (!menu) return std::unexpected(menu.error());
  json out = json::array();
  for (const auto& item : (*menu)->items) out.push_back(describe(*item));
  return out;
}

CommandResult get(const AppHandle& app, const Invocation& call) {
  auto menu = menu_of(app, call);
  if (!menu) return std::unexpected(menu.error());
  auto key = string_argument(call, "key");
  if (!key) return std::unexpected(key.error());
  auto item = find_by_key(**menu, *key);
  // No match is not an error: the page gets null, which it can tell from a failed call.
  return item ? describe(*item) : json();
}

CommandResult popup(const AppHandle& app, const Invocation& call) {
  auto menu = menu_of(app, call);
  if (!menu) return std::unexpected(menu.error());
  const auto x = call.args.find("x");
  const auto y = call.args.find("y");
  std::optional<std::pair<double, double>> at;
  // Leaving out both coordinates is allowed and hands `at` on empty. One alone is refused, as is a
  // value below 0 or above 1000000: x 10 without y fails, and so does x 10 with y -1. Fractions
  // are accepted.
  if (x != call.args.end() || y != call.args.end()) {
    if (x == call.args.end() || y == call.args.end() || !x->is_number() || !y->is_number() ||
        x->get<double>() < 0 || y->get<double>() < 0 || x->get<double>() > 1e6 ||
        y->get<double>() > 1e6)
      return invalid(call, "x", "`x` and `y` must both be numbers from 0, or both left out");
    at.emplace(x->get<double>(), y->get<double>());
  }
  // Opens in the window the call came from, which the page cannot choose.
  if (auto shown = backend::popup_page_menu(call.window, **menu, at); !shown)
    return std::unexpected(CommandError{CommandErrorKind::failed, shown.error().message});
  return nullptr;
}

// Rows that read or change one item. Separators and predefined items have
// no text, state or accelerator of the page's.
template <class F>
Operation on_item(const char* op, F answer, bool needs_text = true) {
  return {
      std::string("menu.") + op, PERMISSION,
      [answer, needs_text](const AppHandle& app, const Invocation& call) -> CommandResult {
        // Wraps `answer` with the steps the item rows share: find the item, refuse unsuitable
        // kinds, and bring the native side up to date afterwards. The wrapped function gets a
        // plain reference, which the shared pointer here keeps valid.
        auto item = item_of(app, call);
        if (!item) return std::unexpected(item.error());
        if (needs_text && ((*item)->kind == Kind::separator || (*item)->kind == Kind::predefined))
          return invalid(call, "id", "a separator or predefined item has none");
        CommandResult result = answer(app, call, **item);
        // Tests whether the call succeeded, not what it answered: is_checked answering false still
        // counts as success. After an error nothing is synced, so a setter must check all its
        // arguments before it changes the item.
        if (result) {
          // The item's own action comes first, so that menus drawn again by the next call find it
          // in its new state.
          backend::sync_item_action(**item);
          menus_changed();
        }
        return result;
      }};
}

CommandResult set_text(const AppHandle&, const Invocation& call, PageMenuItem& item) {
  auto text = string_argument(call, "text");
  if (!text) return std::unexpected(text.error());
  // The limit is in bytes, not characters, so text outside ASCII reaches it sooner.
  if (text->size() > MAX_MENU_TEXT) return invalid(call, "text", "too long");
  item.text = std::move(*text);
  return nullptr;
}

CommandResult set_enabled(const AppHandle&, const Invocation& call, PageMenuItem& item) {
  auto on = bool_argument(call, "enabled");
  if (!on) return std::unexpected(on.error());
  item.enabled = *on;
  return nullptr;
}

CommandResult is_checked(const AppHandle&, const Invocation& call, PageMenuItem& item) {
  // Only check items have a state to report; for other kinds the page gets an error and not a
  // false that looks like an answer.
  if (item.kind != Kind::check) return invalid(call, "id", "not a check item");
  return item.checked;
}

CommandResult set_checked(const AppHandle&, const Invocation& call, PageMenuItem& item) {
  if (item.kind != Kind::check) return invalid(call, "id", "not a check item");
  auto on = bool_argument(call, "checked");
  if (!on) return std::unexpected(on.error());
  item.checked = *on;
  return nullptr;
}

CommandResult set_accelerator(const AppHandle&, const Invocation& call, PageMenuItem& item) {
  if (item.kind == Kind::submenu) return invalid(call, "id", "a submenu has no accelerator");
  const auto it = call.args.find("accelerator");
  if (it == call.args.end()) return invalid(call, "accelerator", "missing");
  // Null removes the accelerator, while a missing key is refused, so a forgotten argument cannot
  // clear it.
  if (it->is_null()) {
    item.accelerator.reset();
    return nullptr;
  }
  if (!it->is_string()) return invalid(call, "accelerator", "expected a string or null");
  // Parsed into a local first: a string that does not parse leaves the item's present accelerator
  // in place.
  auto accel = parse_accelerator(it->get<std::string>());
  if (!accel) return invalid(call, "accelerator", accel.error().message);
  item.accelerator = std::move(*accel);
  return nullptr;
}

CommandResult set_icon(const AppHandle& app, const Invocation& call, PageMenuItem& item) {
  const auto it = call.args.find("icon");
  if (it == call.args.end()) return invalid(call, "icon", "missing");
  // As with the accelerator, null takes the icon away and a missing key is an error.
  if (it->is_null()) {
    item.icon.reset();
    return nullptr;
  }
  auto image = resource_argument<Image>(table(app), call, "icon");
  if (!image) return std::unexpected(image.error());
  item.icon = std::move(*image);
  return nullptr;
}

CommandResult set_as_bar(const AppHandle& app, const Invocation& call) {
  auto menu = menu_of(app, call);
  if (!menu) return std::unexpected(menu.error());
  // Hands over the shared pointer, where popup passes only a reference, so the receiver is able to
  // keep the menu after this call.
  if (auto shown = backend::install_page_menu(*menu); !shown)
    return std::unexpected(CommandError{CommandErrorKind::failed, shown.error().message});
  return nullptr;
}

// The id is checked here; what the role does is the platform's (backend/page_menu.hpp).
auto set_role(backend::SubmenuRole role) {
  return [role](const AppHandle& app, const Invocation& call) -> CommandResult {
    auto item = item_of(app, call);
    if (!item) return std::unexpected(item.error());
    if ((*item)->kind != Kind::submenu) return invalid(call, "id", "not a submenu item");
    backend::set_submenu_role(**item, role);
    return nullptr;
  };
}

}  // namespace

Operations menu_operations() {
  return {
      {"menu.new", PERMISSION, create},
      {"menu.default", PERMISSION, create_default},
      {"menu.new_item", PERMISSION,
       [](const AppHandle& app, const Invocation& call) -> CommandResult {
         auto item = make_item(app, call, "item", call.args);
         if (!item) return std::unexpected(item.error());
         return (*item)->id;
       }},
      {"menu.append", PERMISSION,
       [](const AppHandle& app, const Invocation& call) {
         return place(app, call, [](const PageMenu& m) { return m.items.size(); });
       }},
      {"menu.prepend", PERMISSION,
       [](const AppHandle& app, const Invocation& call) {
         return place(app, call, [](const PageMenu&) { return std::size_t{0}; });
       }},
      {"menu.insert", PERMISSION,
       [](const AppHandle& app, const Invocation& call) -> CommandResult {
         auto position = position_argument(call, "position");
         if (!position) return std::unexpected(position.error());
         return place(app, call, [p = *position](const PageMenu&) { return p; });
       }},
      {"menu.remove", PERMISSION, remove},
      {"menu.remove_at", PERMISSION, remove_at},
      {"menu.items", PERMISSION, list},
      {"menu.get", PERMISSION, get},
      {"menu.popup", PERMISSION, popup},
      on_item("text",
              [](const AppHandle&, const Invocation&, PageMenuItem& item) -> CommandResult {
                return item.text;
              }),
      on_item("set_text", set_text),
      on_item("is_enabled",
              [](const AppHandle&, const Invocation&, PageMenuItem& item) -> CommandResult {
                return item.enabled;
              }),
      on_item("set_enabled", set_enabled),
      on_item("is_checked", is_checked),
      on_item("set_checked", set_checked),
      on_item("set_accelerator", set_accelerator),
      on_item("set_icon", set_icon),
      {"menu.set_as_app_menu", PERMISSION, set_as_bar},
      {"menu.set_as_window_menu", PERMISSION, set_as_bar},
      {"menu.set_as_help_menu", PERMISSION, set_role(backend::SubmenuRole::help)},
      {"menu.set_as_windows_menu", PERMISSION, set_role(backend::SubmenuRole::window_list)},
  };
}

}  // namespace shell::detail
