// The application menu on GTK: a GMenu menu bar on the GtkApplication, shown
// in every application window, with one application action per item.
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

#include "backend/app.hpp"
#include "backend/menu.hpp"
#include "backend/window.hpp"
#include "menu/platform_menu.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/guard.hpp"
#include "platform/glib/signal.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/standard_items.hpp"

namespace shell::gtk {
namespace {

// Every action the menu adds carries this prefix, so a new menu can drop the
// old one's actions and shortcuts.
constexpr std::string_view ACTION_PREFIX = "menu-";

// Ties one standard kind to its action name, label and shortcut. A row fills accel or shown, never
// both: accel is registered with GTK by add_action, while shown ends up only as an attribute on
// the menu item.
struct StandardSpec {
  StandardKind kind;
  const char* action;  // without prefix
  const char* label;   // About gets the product name added
  const char* accel;   // registered with the application, "" for none
  const char* shown;   // shortcut only shown: the web view handles the key itself
};

// Edit shortcuts are left to the focused web view, so that the page sees
// them first (as it does in a browser); the menu only shows them.
constexpr std::array<StandardSpec, 12> STANDARD = {{
    {StandardKind::about, "about", "About", "", ""},
    {StandardKind::quit, "quit", "Quit", "<Control>q", ""},
    {StandardKind::undo, "undo", "Undo", "", "<Control>z"},
    {StandardKind::redo, "redo", "Redo", "", "<Shift><Control>z"},
    {StandardKind::cut, "cut", "Cut", "", "<Control>x"},
    {StandardKind::copy, "copy", "Copy", "", "<Control>c"},
    {StandardKind::paste, "paste", "Paste", "", "<Control>v"},
    {StandardKind::select_all, "select-all", "Select All", "", "<Control>a"},
    {StandardKind::fullscreen, "fullscreen", "Fullscreen", "F11", ""},
    {StandardKind::minimize, "minimize", "Minimize", "", ""},
    {StandardKind::maximize, "maximize", "Maximize", "", ""},
    {StandardKind::close_window, "close-window", "Close Window", "<Control>w", ""},
}};

// Null means the kind has no row, which is the answer supports_standard gives. append_item
// dereferences the result unchecked, so a menu has to go through platform_menu with that predicate
// first, as install_menu does.
const StandardSpec* standard_spec(StandardKind kind) {
  const auto it = std::ranges::find(STANDARD, kind, &StandardSpec::kind);
  return it == STANDARD.end() ? nullptr : &*it;
}

// Null without an application and also when GTK knows no active window, so callers must check.
GtkWindow* active_window() {
  auto* app = state().app.get();
  return app ? gtk_application_get_active_window(app) : nullptr;
}

WebKitWebView* focused_web_view() {
  auto* window = active_window();
  if (!window) return nullptr;
  return web_view_of(window);
}

// An empty label stands for no active view or a view without a label. The menu event is sent to
// the delegate either way.
std::string active_label() {
  auto* view = focused_web_view();
  const std::string* label = view ? label_of(view) : nullptr;
  return label ? *label : "";
}

// Goes to the web view of the window active at this moment; without one the command is dropped.
void edit(const char* command) {
  if (auto* view = focused_web_view()) webkit_web_view_execute_editing_command(view, command);
}

// Dereferences the context unchecked, so it may run only while the application's context exists.
void show_about() {
  const auto& ctx = *state().context;
  auto* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  // The product name stands in for a missing package name. The menu label uses the product name in
  // both cases, so the two can differ.
  const auto& name = ctx.package.name.empty() ? ctx.identity.product_name : ctx.package.name;
  gtk_about_dialog_set_program_name(dialog, name.c_str());
  gtk_about_dialog_set_version(dialog, ctx.identity.version.c_str());
  if (!ctx.package.description.empty())
    gtk_about_dialog_set_comments(dialog, ctx.package.description.c_str());
  if (!ctx.package.authors.empty()) {
    // GTK expects a null-terminated list and copies it, so a local array will do. The whole
    // authors string becomes a single entry.
    const char* authors[] = {ctx.package.authors.c_str(), nullptr};
    gtk_about_dialog_set_authors(dialog, authors);
  }
  const auto& icon = ctx.default_icon;
  // The texture reads width * height * 4 bytes, so a buffer of another size gets no logo: 64 x 64
  // needs exactly 16384. The casts come before the products so that these are not computed in int.
  if (icon.width > 0 &&
      icon.rgba.size() == static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height) * 4) {
    // g_bytes_new copies the pixels, so the logo does not depend on the context's icon staying in
    // memory.
    const glib::BytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    auto texture = adopt(gdk_memory_texture_new(icon.width, icon.height, GDK_MEMORY_R8G8B8A8,
                                                bytes.get(), static_cast<gsize>(icon.width) * 4));
    gtk_about_dialog_set_logo(dialog, GDK_PAINTABLE(texture.get()));
  }
  auto* window = GTK_WINDOW(dialog);
  // Not an application window: it must not keep the application alive.
  gtk_window_set_hide_on_close(window, FALSE);
  gtk_window_set_modal(window, TRUE);
  // Takes effect only through the transient parent set below; with no active window the dialog
  // stands alone.
  gtk_window_set_destroy_with_parent(window, TRUE);
  if (auto* parent = active_window()) gtk_window_set_transient_for(window, parent);
  gtk_window_present(window);
}

// Reached from the menu's actions and from activate_standard_item. The window is looked up when
// the item is chosen, so one action serves all windows; the window commands do nothing when none
// is active.
void run_standard(StandardKind kind) {
  auto* window = active_window();
  switch (kind) {
    case StandardKind::about:
      return show_about();
    case StandardKind::quit:
      return detail::backend::quit();
    case StandardKind::undo:
      return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case StandardKind::redo:
      return edit(WEBKIT_EDITING_COMMAND_REDO);
    case StandardKind::cut:
      return edit(WEBKIT_EDITING_COMMAND_CUT);
    case StandardKind::copy:
      return edit(WEBKIT_EDITING_COMMAND_COPY);
    case StandardKind::paste:
      return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case StandardKind::select_all:
      return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case StandardKind::fullscreen:
      if (!window) return;
      // The item is a toggle: the window's present state picks the direction, so a change made by
      // other means, such as the window manager, is respected.
      if (gtk_window_is_fullscreen(window)) return gtk_window_unfullscreen(window);
      return gtk_window_fullscreen(window);
    case StandardKind::minimize:
      if (window) gtk_window_minimize(window);
      return;
    case StandardKind::maximize:
      if (!window) return;
      if (gtk_window_is_maximized(window)) return gtk_window_unmaximize(window);
      return gtk_window_maximize(window);
    case StandardKind::close_window:
      // Only asks the window to close: its close-request handlers run and may still keep it open.
      if (window) gtk_window_close(window);
      return;
    // Kinds without a row in STANDARD end here and do nothing.
    default:
      return;
  }
}

// Gives the name GDK uses for a portable key name. A single byte is looked up as a character,
// longer names go through the table, and unknown ones pass unchanged, to be rejected by the parser
// in gtk_accelerator.
std::optional<std::string> gdk_key_name(const std::string& key) {
  if (key.size() == 1) {
    // std::isalpha and std::tolower are undefined for negative values, which a plain char may
    // hold.
    const unsigned char c = key[0];
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    // Punctuation needs its keyval name, since the parser takes names and not characters: ","
    // becomes "comma".
    const char* name = gdk_keyval_name(gdk_unicode_to_keyval(c));
    if (!name) return std::nullopt;
    return std::string(name);
  }
  static constexpr std::array<std::pair<std::string_view, const char*>, 7> RENAMED = {{
      {"Enter", "Return"},
      {"Space", "space"},
      {"Backspace", "BackSpace"},
      {"PageUp", "Page_Up"},
      {"PageDown", "Page_Down"},
      {"Plus", "plus"},
      {"Escape", "Escape"},
  }};
  for (const auto& [portable, gdk] : RENAMED)
    if (key == portable) return std::string(gdk);
  return key;  // F1..F24, Tab, Delete, Insert, Home, End, Up, Down, Left, Right
}

// Builds GTK's textual form and lets GTK parse it, so a bad key is found before anything is
// installed. Primary and shift with "S" give "<Control><Shift>s"; control and primary together
// still give one "<Control>".
Result<std::string> gtk_accelerator(const Accelerator& accel) {
  const auto key = gdk_key_name(accel.key);
  std::string out;
  // The primary modifier is Control here.
  if (accel.modifiers & (Accelerator::control | Accelerator::primary)) out += "<Control>";
  if (accel.modifiers & Accelerator::shift) out += "<Shift>";
  if (accel.modifiers & Accelerator::alt) out += "<Alt>";
  if (accel.modifiers & Accelerator::super) out += "<Super>";
  if (key) out += *key;
  guint keyval = 0;
  GdkModifierType mods{};
  // The missing name is tested first, so a string of modifiers alone is not parsed for it. The
  // keyval test catches a string that parses but names no key.
  if (!key || !gtk_accelerator_parse(out.c_str(), &keyval, &mods) || keyval == 0)
    return fail("the key \"" + accel.key + "\" has no counterpart on this platform");
  return glib::take_string(gtk_accelerator_name(keyval, mods));  // GTK's own spelling
}

// An action worked out during translation but not yet on the application. With an id, choosing it
// reports to the delegate; without one, kind says which standard command runs.
struct PendingAction {
  std::string name;  // without "app."
  std::string accel;
  bool enabled = true;
  std::optional<std::string> id;  // custom items
  StandardKind kind{};
};

// One instance collects the actions of all submenus in an install. It must be shared, because
// custom action names are numbered by its size.
struct Translation {
  std::vector<PendingAction> actions;
};

// Declared ahead because append_item and translate_items call each other for nested submenus.
Result<GObjectPtr<GMenu>> translate_items(const std::vector<MenuItem>& items, bool enabled,
                                          Translation& out);

// Adds one entry to the section and records its action in out. Nothing here touches the
// application, so an error can simply be returned.
Result<void> append_item(GMenu* section, const MenuItem& item, bool enabled, Translation& out) {
  const auto& product = state().context->identity.product_name;
  if (const auto* standard = std::get_if<StandardItem>(&item.value)) {
    const auto* spec = standard_spec(standard->kind);
    // The action is stored as "menu-copy", say, but the menu item refers to "app.menu-copy": GTK
    // exposes the application's actions under the "app" prefix.
    const std::string name = std::string(ACTION_PREFIX) + spec->action;
    const std::string label =
        standard->kind == StandardKind::about ? "About " + product : spec->label;
    auto menu_item =
        adopt(g_menu_item_new(literal_menu_label(label).c_str(), ("app." + name).c_str()));
    if (*spec->shown) g_menu_item_set_attribute(menu_item.get(), "accel", "s", spec->shown);
    g_menu_append_item(section, menu_item.get());
    // A standard item placed twice in the menu shares one action, so it is recorded only the first
    // time.
    if (std::ranges::find(out.actions, name, &PendingAction::name) == out.actions.end())
      out.actions.push_back({name, spec->accel, true, std::nullopt, standard->kind});
    return {};
  }
  if (const auto* custom = std::get_if<CustomItem>(&item.value)) {
    // The count so far makes the name unique: after three recorded actions the next custom item is
    // "menu-item-3", and recording it moves the count on.
    const std::string name =
        std::string(ACTION_PREFIX) + "item-" + std::to_string(out.actions.size());
    std::string accel;
    if (custom->accelerator) {
      auto translated = gtk_accelerator(*custom->accelerator);
      if (!translated)
        return fail("menu item \"" + custom->id + "\": " + translated.error().message);
      accel = std::move(*translated);
    }
    auto menu_item =
        adopt(g_menu_item_new(literal_menu_label(custom->label).c_str(), ("app." + name).c_str()));
    // A page-first key is only shown: the window hands it over once the page
    // has let it pass (unclaimed_keys_gtk.cpp).
    if (custom->page_first && !accel.empty())
      g_menu_item_set_attribute(menu_item.get(), "accel", "s", accel.c_str());
    g_menu_append_item(section, menu_item.get());
    // A page-first item gets no registered shortcut, otherwise GTK could take the key. The item is
    // enabled only if it and every submenu around it are.
    out.actions.push_back(
        {name, custom->page_first ? "" : accel, enabled && custom->enabled, custom->id, {}});
    return {};
  }
  if (const auto* sub = std::get_if<Submenu>(&item.value)) {
    // The narrowed flag travels down, so disabling a submenu also disables the custom items nested
    // deeper in it.
    auto model = translate_items(sub->items, enabled && sub->enabled, out);
    if (!model) return std::unexpected(model.error());
    g_menu_append_submenu(section, literal_menu_label(sub->title).c_str(),
                          G_MENU_MODEL(model->get()));
  }
  return {};
}

// GTK has no separator item: the items between separators form sections.
Result<GObjectPtr<GMenu>> translate_items(const std::vector<MenuItem>& items, bool enabled,
                                          Translation& out) {
  // Items A, B, a separator and C become two sections, [A, B] and [C].
  auto menu = adopt(g_menu_new());
  auto section = adopt(g_menu_new());
  for (const auto& item : items) {
    if (std::holds_alternative<Separator>(item.value)) {
      // The menu takes its own reference to the section, so the variable can be reused for the
      // next one.
      g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
      section = adopt(g_menu_new());
      continue;
    }
    if (auto ok = append_item(section.get(), item, enabled, out); !ok)
      return std::unexpected(ok.error());
  }
  // After a trailing separator the last section is empty and is left out. An empty item list still
  // gets its one empty section, so the menu always has at least one.
  if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0 ||
      g_menu_model_get_n_items(G_MENU_MODEL(menu.get())) == 0)
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
  return menu;
}

// The kind travels as an integer inside the user data pointer, so there is nothing to free. GLib
// calls this from C, hence the guard against exceptions.
void on_standard_activate(GSimpleAction*, GVariant*, gpointer kind) noexcept {
  glib::guarded("menu item",
                [&] { run_standard(static_cast<StandardKind>(GPOINTER_TO_INT(kind))); });
}

// The names are a copied list, so actions can be removed while looping. Actions without the prefix
// belong to others and stay.
void remove_menu_actions(GtkApplication* app) {
  const glib::StrvPtr names(g_action_group_list_actions(G_ACTION_GROUP(app)));
  for (gchar** n = names.get(); n && *n; ++n) {
    if (!std::string_view(*n).starts_with(ACTION_PREFIX)) continue;
    const char* none[] = {nullptr};
    // GtkApplication keeps shortcuts apart from actions, so removing the action alone would leave
    // its keys bound. A list holding only the terminator clears them.
    gtk_application_set_accels_for_action(app, ("app." + std::string(*n)).c_str(), none);
    g_action_map_remove_action(G_ACTION_MAP(app), *n);
  }
}

// The action map takes its own reference, which keeps the action alive after the local one is
// released.
void add_action(GtkApplication* app, const PendingAction& pending) {
  auto action = adopt(g_simple_action_new(pending.name.c_str(), nullptr));
  g_simple_action_set_enabled(action.get(), pending.enabled);
  if (pending.id) {
    // The id is copied into the handler because the pending action goes away when install_menu
    // returns. The window's label is read only when the item is chosen.
    glib::connect<void(GSimpleAction*, GVariant*)>(
        action.get(), "activate", [id = *pending.id](GSimpleAction*, GVariant*) {
          if (auto* d = delegate()) d->menu_chosen(MenuEvent{id, active_label()});
        });
  } else {
    g_signal_connect(action.get(), "activate", G_CALLBACK(on_standard_activate),
                     GINT_TO_POINTER(static_cast<int>(pending.kind)));
  }
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
  if (!pending.accel.empty()) {
    const char* accels[] = {pending.accel.c_str(), nullptr};
    gtk_application_set_accels_for_action(app, ("app." + pending.name).c_str(), accels);
  }
}

// The lookup hands back a newly allocated string, which take_string takes over. A missing
// attribute, or one that is not a string, gives an empty result.
std::string string_attribute(GMenuModel* model, int index, const char* name) {
  char* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return {};
  return glib::take_string(value);
}

// Appends a section's entries to out as GTK holds them. Nested submenus are not entered: one shows
// up as an entry with its label and no action.
void read_section(GtkApplication* app, GMenuModel* section,
                  std::vector<detail::backend::InstalledItem>& out) {
  for (int i = 0; i < g_menu_model_get_n_items(section); ++i) {
    detail::backend::InstalledItem item;
    item.label = string_attribute(section, i, G_MENU_ATTRIBUTE_LABEL);
    const auto detailed = string_attribute(section, i, G_MENU_ATTRIBUTE_ACTION);
    // The action group knows "menu-copy" where the menu says "app.menu-copy"; the shortcut lookup
    // below needs the full form.
    item.action = detailed.starts_with("app.") ? detailed.substr(4) : detailed;
    item.accelerator = string_attribute(section, i, "accel");
    // A shortcut that is only shown is found on the item itself. For the others the application is
    // asked: Quit has no attribute, so "<Control>q" comes from here.
    if (item.accelerator.empty() && !detailed.empty()) {
      const glib::StrvPtr accels(gtk_application_get_accels_for_action(app, detailed.c_str()));
      if (accels && accels.get()[0]) item.accelerator = accels.get()[0];
    }
    item.enabled = g_action_group_get_action_enabled(G_ACTION_GROUP(app), item.action.c_str());
    out.push_back(std::move(item));
  }
}

}  // namespace

// Composes the About label as append_item does, so both places show the same text. Here a kind
// without a row is an ordinary answer, not a broken precondition.
std::optional<std::string> standard_item_label(StandardKind kind) {
  const auto* spec = standard_spec(kind);
  if (!spec) return std::nullopt;
  if (kind == StandardKind::about) return "About " + state().context->identity.product_name;
  return std::string(spec->label);
}

// Runs the command directly, without the GAction, so it works even when the installed menu lacks
// the item.
void activate_standard_item(StandardKind kind) { run_standard(kind); }

Result<std::string> accelerator_for_gtk(const Accelerator& accel) { return gtk_accelerator(accel); }

// Underscores in a GTK menu label (and a dbusmenu one) mark mnemonics; ours
// are literal.
std::string literal_menu_label(std::string_view label) {
  std::string out;
  for (char c : label) {
    // Doubling makes GTK draw the character itself: "save_as" becomes "save__as". Bytes of
    // multi-byte UTF-8 characters never equal an underscore, so going byte by byte is enough.
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// Measures a throwaway bar built from the installed model. The answer is 0 when there is no menu
// bar or the desktop shell draws it, since windows then lose no room.
int menubar_height() {
  auto* app = state().app.get();
  GMenuModel* model = app ? gtk_application_get_menubar(app) : nullptr;
  if (!model) return 0;
  auto* settings = gtk_settings_get_default();
  gboolean shown_by_shell = FALSE;
  if (settings) g_object_get(settings, "gtk-shell-shows-menubar", &shown_by_shell, nullptr);
  if (shown_by_shell) return 0;
  // A new widget has a floating reference; sinking it gives the smart pointer a real one to
  // release on return.
  const auto bar = adopt(GTK_WIDGET(g_object_ref_sink(gtk_popover_menu_bar_new_from_model(model))));
  int height = 0;
  // With -1 the width is unconstrained, and the value read is the natural height, not the minimum.
  gtk_widget_measure(bar.get(), GTK_ORIENTATION_VERTICAL, -1, nullptr, &height, nullptr, nullptr);
  return height;
}

}  // namespace shell::gtk

namespace shell::detail::backend {

using namespace shell::gtk;

bool supports_standard(StandardKind kind) { return standard_spec(kind) != nullptr; }

// Works in two phases: translation, which can fail, and then replacement, which has no failing
// step. Keep new checks in the first phase.
Result<void> install_menu(const Menu& menu) {
  auto* app = state().app.get();
  if (!app) return fail("the application is not running");
  const Menu shown = detail::platform_menu(menu, supports_standard);
  // Translate everything first, so that a menu that fails leaves the
  // installed one untouched.
  Translation t;
  std::vector<std::pair<std::string, GObjectPtr<GMenu>>> submenus;
  for (const auto& sub : shown.submenus) {
    auto model = translate_items(sub.items, sub.enabled, t);
    if (!model) return std::unexpected(model.error());
    submenus.emplace_back(literal_menu_label(sub.title), std::move(*model));
  }
  // Must come before the new actions are added: both menus can use names such as "menu-item-0",
  // and removing by prefix afterwards would take the new ones too.
  remove_menu_actions(app);
  for (const auto& pending : t.actions) add_action(app, pending);
  // Windows hold on to the application's menu bar model from the moment they
  // are realised, so the model stays the same object and only its contents
  // are replaced (releasing the previous menu's).
  auto& s = state();
  // Remembered now, because the next line creates the bar and the test would then fail further
  // down.
  const bool first = !s.menubar;
  if (first) s.menubar = adopt(g_menu_new());
  g_menu_remove_all(s.menubar.get());
  for (const auto& [title, model] : submenus)
    g_menu_append_submenu(s.menubar.get(), title.c_str(), G_MENU_MODEL(model.get()));
  if (first) {
    gtk_application_set_menubar(app, G_MENU_MODEL(s.menubar.get()));
    // Workaround. GTK 4.8 (seen with 4.8.3) shows the application's menu bar
    // in a window realised before the bar was set only once the
    // gtk-shell-shows-menubar setting is announced as changed. Remove it when
    // a menu set after the first window appears in that window without the
    // announcement (Menu.InstalledAsTheTableSays, with this taken out).
    if (auto* settings = gtk_settings_get_default())
      g_object_notify(G_OBJECT(settings), "gtk-shell-shows-menubar");
    // The bar takes its height from the window; give it back, so that the
    // page keeps the inner size it was created with.
    const int extra = menubar_height();
    // Done only for the first menu, since later ones reuse the bar and would make the windows grow
    // each time. A default size of 800 x 600 with a bar 30 high becomes 800 x 630.
    for (const auto& native : s.windows) {
      auto* window = native.window;
      int width = 0, height = 0;
      gtk_window_get_default_size(window, &width, &height);
      // A height of 0 means no default was set, so there is nothing to add to. Maximized and
      // fullscreen windows take their size from the screen.
      if (height > 0 && !gtk_window_is_maximized(window) && !gtk_window_is_fullscreen(window))
        gtk_window_set_default_size(window, width, height + extra);
    }
  }
  return {};
}

// Reads the menu back from GTK's models and actions rather than from the Menu that was installed,
// so it reports what is really in place. Labels keep their doubled underscores.
std::vector<InstalledSubmenu> installed_menu() {
  std::vector<InstalledSubmenu> out;
  auto* app = state().app.get();
  if (!app) return out;
  GMenuModel* bar = gtk_application_get_menubar(app);
  if (!bar) return out;
  for (int i = 0; i < g_menu_model_get_n_items(bar); ++i) {
    InstalledSubmenu sub{string_attribute(bar, i, G_MENU_ATTRIBUTE_LABEL), {}};
    // The link comes back as a new reference, which adopt releases; it is null for an entry that
    // is no submenu.
    auto submenu = adopt(g_menu_model_get_item_link(bar, i, G_MENU_LINK_SUBMENU));
    if (!submenu) continue;
    for (int s = 0; s < g_menu_model_get_n_items(submenu.get()); ++s) {
      auto section = adopt(g_menu_model_get_item_link(submenu.get(), s, G_MENU_LINK_SECTION));
      if (!section) continue;
      // Reverses the split made in translate_items: a separator goes before each section but the
      // first, so three sections give two separators.
      if (s > 0) {
        InstalledItem separator;
        separator.separator = true;
        sub.items.push_back(std::move(separator));
      }
      read_section(app, section.get(), sub.items);
    }
    out.push_back(std::move(sub));
  }
  return out;
}

}  // namespace shell::detail::backend
