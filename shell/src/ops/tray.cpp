// The "tray" rows: tray icons a page makes, as resources of that page, shown
// by the desktop's tray. A desktop without a tray answers "failed".
#include "backend/tray.hpp"

#include <chrono>

#include "core/app_core.hpp"
#include "ops/arguments.hpp"
#include "ops/catalogue.hpp"
#include "paths/paths.hpp"
#include "resources/resource_calls.hpp"
#include "tray/tray_icon.hpp"

namespace shell::detail {
namespace {

using nlohmann::json;
using Change = TrayNative::Change;

// Keeps each page's tray icons as TrayIcon resources and passes changes on to the desktop. A new
// icon is described from the arguments, added to the table and exported; the desktop's answer
// arrives later in a callback, which attaches the native part and gives the page its id. After
// that the on_tray rows find the icon by id, store the new value in it, and use tell to let the
// native part know which aspect changed. The value must be stored before tell is called, since the
// message carries only the kind of change.
constexpr const char* PERMISSION = "tray:default";
// Each icon holds a bus connection of its own.
constexpr std::size_t MAX_TRAYS_PER_PAGE = 16;
// Above the platform's own limits on the calls a tray takes, so that the
// platform's message, which says what failed, is normally what the page gets.
constexpr std::chrono::milliseconds TRAY_DEADLINE{8000};

ResourceTable& table(const AppHandle& app) { return core_of(app).resources(); }

// The calling page's image or menu named by `key`; null for a JSON null.
template <class T>
std::expected<std::shared_ptr<T>, CommandError> optional_resource(const AppHandle& app,
                                                                  const Invocation& call,
                                                                  std::string_view key) {
  // Three outcomes: a missing key is an error, null is a success holding an empty pointer, and
  // anything else must name a resource. Callers therefore test the result for an error first and
  // the pointer inside it separately.
  const auto it = call.args.find(key);
  if (it == call.args.end()) return invalid(call, key, "missing");
  if (it->is_null()) return nullptr;
  return resource_argument<T>(table(app), call, key);
}

std::expected<std::shared_ptr<const Image>, CommandError> icon_argument(const AppHandle& app,
                                                                        const Invocation& call) {
  auto image = optional_resource<Image>(app, call, "icon");
  if (!image) return std::unexpected(image.error());
  // Each side is checked on its own, so a long thin image is refused too. A null icon skips the
  // test and is passed on as an empty pointer, which leaves the tray without an image.
  if (*image && ((*image)->width > MAX_TRAY_ICON_SIDE || (*image)->height > MAX_TRAY_ICON_SIDE))
    return invalid(call, "icon", "a tray icon is at most 1024 x 1024 pixels");
  return std::shared_ptr<const Image>(*image);
}

std::expected<std::string, CommandError> text_argument(const Invocation& call,
                                                       std::string_view key) {
  const auto it = call.args.find(key);
  if (it == call.args.end()) return invalid(call, key, "missing");
  // Null and "" come out the same, so a page can clear a text with either one. The length limit
  // below counts bytes.
  if (it->is_null()) return std::string();
  if (!it->is_string()) return invalid(call, key, "expected a string or null");
  auto text = it->get<std::string>();
  if (text.size() > MAX_TRAY_TEXT) return invalid(call, key, "too long");
  return text;
}

void tell(TrayIcon& icon, Change what) {
  // There is no native part until the desktop has answered. Before that the change is simply kept
  // in the icon's fields.
  if (icon.native) icon.native->changed(what);
}

// The icon as the page described it; every field is optional here, and each
// has its own row as well.
std::expected<std::shared_ptr<TrayIcon>, CommandError> described(const AppHandle& app,
                                                                 const Invocation& call) {
  auto icon = std::make_shared<TrayIcon>();
  icon->window = call.window;
  // Walks over what the page sent and not over a list of known fields, so that a misspelt name is
  // refused and not silently ignored. Fields left out keep TrayIcon's defaults. Nothing is in the
  // table yet, so an early return has nothing to undo.
  for (const auto& [key, value] : call.args.items()) {
    if (key == "icon") {
      auto image = icon_argument(app, call);
      if (!image) return std::unexpected(image.error());
      icon->icon = std::move(*image);
    } else if (key == "menu") {
      auto menu = optional_resource<PageMenu>(app, call, "menu");
      if (!menu) return std::unexpected(menu.error());
      icon->menu = std::move(*menu);
    } else if (key == "title" || key == "tooltip") {
      auto text = text_argument(call, key);
      if (!text) return std::unexpected(text.error());
      (key == "title" ? icon->title : icon->tooltip) = std::move(*text);
    } else if (key == "visible" || key == "show_menu_on_left_click") {
      auto on = bool_argument(call, key);
      if (!on) return std::unexpected(on.error());
      (key == "visible" ? icon->visible : icon->menu_on_left_click) = *on;
    } else {
      return invalid(call, key, "unknown field");
    }
  }
  return icon;
}

// The icon is the page's from the start, so that it goes with the page even
// while the desktop has not answered yet; its id is the answer once the
// desktop shows it.
void create(const AppHandle& app, const Invocation& call, Reply reply) {
  auto& core = core_of(app);
  if (core.resources().ids_of<TrayIcon>(call.webview).size() >= MAX_TRAYS_PER_PAGE)
    return reply(invalid(call, "id", "a page holds at most 16 tray icons"));
  auto icon = described(app, call);
  if (!icon) return reply(std::unexpected(icon.error()));
  auto id = core.resources().add(call.webview, *icon);
  if (!id) return reply(invalid(call, "id", id.error()));
  (*icon)->id = *id;
  backend::export_tray(
      *icon, core.context().identity.identifier,
      [weak = std::weak_ptr(*icon), app, page = call.webview,
       reply](std::expected<std::unique_ptr<TrayNative>, std::string> native) {
        const auto live = weak.lock();
        if (!live)
          return reply(std::unexpected(CommandError{CommandErrorKind::failed,
                                                    "the icon went before the desktop showed it"}));
        if (!native || reply.answered()) {
          // Failed, or too late for the page: the icon goes.
          table(app).close(page, live->id);
          if (!native)
            reply(std::unexpected(CommandError{CommandErrorKind::failed, native.error()}));
          return;
        }
        live->native = std::move(*native);
        reply(live->id);
      });
}

template <class F>
Operation on_tray(const char* op, F change) {
  // Looks up the icon named by "id" for the row and hands it over as a reference; the shared
  // pointer held here keeps it valid until `change` returns.
  return {std::string("tray.") + op, PERMISSION,
          [change](const AppHandle& app, const Invocation& call) -> CommandResult {
            auto icon = resource_argument<TrayIcon>(table(app), call, "id");
            if (!icon) return std::unexpected(icon.error());
            return change(app, call, **icon);
          }};
}

// An image that is refused leaves the present one in place, because the field is assigned only
// after the check. Null removes the icon.
CommandResult set_icon(const AppHandle& app, const Invocation& call, TrayIcon& icon) {
  auto image = icon_argument(app, call);
  if (!image) return std::unexpected(image.error());
  icon.icon = std::move(*image);
  tell(icon, Change::icon);
  return nullptr;
}

// The icon shares ownership of the menu, so the menu object lives on while the tray uses it. Null
// takes the menu away.
CommandResult set_menu(const AppHandle& app, const Invocation& call, TrayIcon& icon) {
  auto menu = optional_resource<PageMenu>(app, call, "menu");
  if (!menu) return std::unexpected(menu.error());
  icon.menu = std::move(*menu);
  tell(icon, Change::menu);
  return nullptr;
}

// The field is a template argument, so title and tooltip share this code; `key` and `what` must be
// the ones that belong to that field.
template <std::string TrayIcon::*Field>
CommandResult set_text(const AppHandle&, const Invocation& call, TrayIcon& icon,
                       std::string_view key, Change what) {
  auto text = text_argument(call, key);
  if (!text) return std::unexpected(text.error());
  icon.*Field = std::move(*text);
  tell(icon, what);
  return nullptr;
}

// As set_text, for the yes-or-no fields. An empty `what` stores the value without telling the
// native part, for a flag whose change needs no update there.
template <bool TrayIcon::*Field>
CommandResult set_flag(const Invocation& call, TrayIcon& icon, std::string_view key,
                       std::optional<Change> what) {
  auto on = bool_argument(call, key);
  if (!on) return std::unexpected(on.error());
  icon.*Field = *on;
  if (what) tell(icon, *what);
  return nullptr;
}

CommandResult set_temp_dir(const AppHandle&, const Invocation& call, TrayIcon& icon) {
  auto path = text_argument(call, "path");
  if (!path) return std::unexpected(path.error());
  // An empty path, which is also what null becomes, passes unchecked and clears the setting.
  // "/tmp/icons" is accepted, "icons" is refused. The value is only stored: no change is sent to
  // the desktop.
  if (!path->empty() && (!paths::valid_path(*path) || !path->starts_with('/')))
    return invalid(call, "path", "expected an absolute UTF-8 path or null");
  icon.temp_dir = std::move(*path);
  return nullptr;
}

}  // namespace

// Only "tray.new" is deferred, because it alone waits for the desktop; the others work on an icon
// that is already in the table and answer at once.
Operations tray_operations() {
  return {
      {"tray.new", PERMISSION, {}, Deferred{TRAY_DEADLINE, "the desktop's tray", create}},
      on_tray("get_by_id",
              [](const AppHandle&, const Invocation&, TrayIcon& icon) -> CommandResult {
                return describe(icon);
              }),
      {"tray.remove_by_id", PERMISSION,
       [](const AppHandle& app, const Invocation& call) -> CommandResult {
         // Found first so that an unknown id, or one of another kind of resource, is refused. This
         // row closes tray icons only.
         auto icon = resource_argument<TrayIcon>(table(app), call, "id");
         if (!icon) return std::unexpected(icon.error());
         table(app).close(call.webview, (*icon)->id);
         return nullptr;
       }},
      on_tray("set_icon", set_icon),
      on_tray("set_icon_as_template",
              [](const AppHandle&, const Invocation& call, TrayIcon& icon) {
                // Passes no change, so the flag is stored and the native part is not told.
                return set_flag<&TrayIcon::icon_is_template>(call, icon, "template", std::nullopt);
              }),
      on_tray("set_menu", set_menu),
      on_tray("set_show_menu_on_left_click",
              [](const AppHandle&, const Invocation& call, TrayIcon& icon) {
                // Reported as a menu change, although the menu itself stays the same; the argument
                // is called "show" here, while "tray.new" uses the longer field name.
                return set_flag<&TrayIcon::menu_on_left_click>(call, icon, "show", Change::menu);
              }),
      on_tray("set_temp_dir_path", set_temp_dir),
      on_tray("set_title",
              [](const AppHandle& app, const Invocation& call, TrayIcon& icon) {
                return set_text<&TrayIcon::title>(app, call, icon, "title", Change::title);
              }),
      on_tray("set_tooltip",
              [](const AppHandle& app, const Invocation& call, TrayIcon& icon) {
                return set_text<&TrayIcon::tooltip>(app, call, icon, "tooltip", Change::tooltip);
              }),
      on_tray("set_visible",
              [](const AppHandle&, const Invocation& call, TrayIcon& icon) {
                // Visibility is reported as a status change: a hidden icon keeps its id and its
                // settings and can be shown again.
                return set_flag<&TrayIcon::visible>(call, icon, "visible", Change::status);
              }),
  };
}

}  // namespace shell::detail
