// Menus that pages make, on GTK: every item is an application action
// ("app.pagemenu-<id>"), menus become GMenu models, shown as the window menu
// bar (in place of the application's menu, which comes back when the page's
// menu goes) or popped up in a GtkPopoverMenu in the calling window.
#include <exception>

#include "backend/page_menu.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/png.hpp"
#include "platform/gtk/standard_items.hpp"

namespace shell::detail::backend {
namespace {

using gtk::adopt;
using gtk::GObjectPtr;
using gtk::state;
using Kind = PageMenuItem::Kind;

constexpr std::string_view PREFIX = "pagemenu-";

std::string action_name(const PageMenuItem& item) { return std::string(PREFIX) + item.id; }

bool has_action(Kind kind) {
  return kind == Kind::normal || kind == Kind::check || kind == Kind::predefined;
}

void on_activate(GSimpleAction*, GVariant*, gpointer data) noexcept {
  glib::guarded("a page menu item", [data] {
    const auto item = static_cast<std::weak_ptr<PageMenuItem>*>(data)->lock();
    auto* d = gtk::delegate();
    if (!item || !d) return;
    if (item->kind == Kind::predefined) return gtk::activate_standard_item(item->predefined);
    if (!item->enabled) return;
    d->page_item_chosen(*item);
    sync_item_action(*item);
  });
}

// The application's menu bar while a page's menu stands in it.
struct Bar {
  std::uint64_t generation = 0;  // which installation the shown menu belongs to
  std::weak_ptr<PageMenu> menu;  // the page menu shown, if any
  GObjectPtr<GMenu> saved;       // the application's entries, put back on release
  GObjectPtr<GMenuModel> first;  // our first entry's submenu: tells whether the bar is still ours
  std::vector<std::string> accel_actions;
};
Bar& bar() {
  static Bar b;
  return b;
}

GObjectPtr<GMenu> translate(const PageMenu& menu, std::vector<const PageMenuItem*>* accels,
                            std::size_t depth = 0);

void append(GMenu* section, const PageMenuItem& item, std::vector<const PageMenuItem*>* accels,
            std::size_t depth) {
  if (item.kind == Kind::submenu) {
    if (!item.submenu || depth >= MAX_MENU_DEPTH) return;
    auto sub = translate(*item.submenu, accels, depth + 1);
    g_menu_append_submenu(section, gtk::literal_menu_label(item.text).c_str(),
                          G_MENU_MODEL(sub.get()));
    return;
  }
  std::string label = gtk::literal_menu_label(item.text);
  if (item.kind == Kind::predefined) {
    auto standard = gtk::standard_item_label(item.predefined);
    if (!standard) return;  // no such item on this platform
    label = gtk::literal_menu_label(*standard);
  }
  auto entry = adopt(g_menu_item_new(label.c_str(), ("app." + action_name(item)).c_str()));
  if (item.accelerator) {
    if (auto accel = gtk::accelerator_for_gtk(*item.accelerator)) {
      g_menu_item_set_attribute(entry.get(), "accel", "s", accel->c_str());
      if (accels) accels->push_back(&item);
    }
  }
  if (item.icon) {
    const auto png = gtk::png_of(*item.icon);
    if (!png.empty()) {
      auto bytes = g_bytes_new(png.data(), png.size());
      auto icon = adopt(g_bytes_icon_new(bytes));
      g_bytes_unref(bytes);
      g_menu_item_set_icon(entry.get(), icon.get());
    }
  }
  g_menu_append_item(section, entry.get());
}

// GTK has no separator item: the items between separators form sections.
GObjectPtr<GMenu> translate(const PageMenu& menu, std::vector<const PageMenuItem*>* accels,
                            std::size_t depth) {
  auto model = adopt(g_menu_new());
  auto section = adopt(g_menu_new());
  const auto flush = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
      g_menu_append_section(model.get(), nullptr, G_MENU_MODEL(section.get()));
    section = adopt(g_menu_new());
  };
  for (const auto& item : menu.items) {
    if (item->kind == Kind::separator)
      flush();
    else
      append(section.get(), *item, accels, depth);
  }
  flush();
  return model;
}

void clear_accels(GtkApplication* app) {
  const char* none[] = {nullptr};
  for (const auto& name : bar().accel_actions)
    gtk_application_set_accels_for_action(app, ("app." + name).c_str(), none);
  bar().accel_actions.clear();
}

bool bar_is_ours(GMenu* menubar) {
  auto& b = bar();
  auto* model = G_MENU_MODEL(menubar);
  if (!b.first) return g_menu_model_get_n_items(model) == 0;
  if (g_menu_model_get_n_items(model) == 0) return false;
  auto link = adopt(g_menu_model_get_item_link(model, 0, G_MENU_LINK_SUBMENU));
  return link.get() == b.first.get();
}

// Fills the bar with the page menu's submenus; other top-level items have no
// place in a GTK menu bar.
void fill_bar(GtkApplication* app, GMenu* menubar, const PageMenu& menu) {
  clear_accels(app);
  std::vector<const PageMenuItem*> accels;
  g_menu_remove_all(menubar);
  bar().first.reset();
  for (const auto& item : menu.items) {
    if (item->kind != Kind::submenu || !item->submenu) continue;
    auto sub = translate(*item->submenu, &accels, 1);
    if (!bar().first) bar().first = adopt(G_MENU_MODEL(g_object_ref(sub.get())));
    g_menu_append_submenu(menubar, gtk::literal_menu_label(item->text).c_str(),
                          G_MENU_MODEL(sub.get()));
  }
  for (const auto* item : accels) {
    auto accel = gtk::accelerator_for_gtk(*item->accelerator);
    const char* list[] = {accel->c_str(), nullptr};
    gtk_application_set_accels_for_action(app, ("app." + action_name(*item)).c_str(), list);
    bar().accel_actions.push_back(action_name(*item));
  }
}

void restore_bar(std::uint64_t generation) {
  auto& b = bar();
  if (b.generation != generation) return;  // another page menu took the bar since
  auto* app = state().app.get();
  auto* menubar = state().menubar.get();
  b.menu.reset();
  if (!app || !menubar) return;
  clear_accels(app);
  // When the application installed a menu of its own meanwhile, that one stays.
  if (b.saved && bar_is_ours(menubar)) {
    g_menu_remove_all(menubar);
    auto* saved = G_MENU_MODEL(b.saved.get());
    for (int i = 0; i < g_menu_model_get_n_items(saved); ++i) {
      auto entry = adopt(g_menu_item_new_from_model(saved, i));
      g_menu_append_item(menubar, entry.get());
    }
  }
  b.saved.reset();
  b.first.reset();
}

}  // namespace

std::shared_ptr<void> make_item_action(const std::shared_ptr<PageMenuItem>& item) {
  auto* app = state().app.get();
  if (!app || !has_action(item->kind)) return nullptr;
  const auto name = action_name(*item);
  auto action = adopt(item->kind == Kind::check
                          ? g_simple_action_new_stateful(name.c_str(), nullptr,
                                                         g_variant_new_boolean(item->checked))
                          : g_simple_action_new(name.c_str(), nullptr));
  g_simple_action_set_enabled(action.get(), item->enabled);
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(on_activate), new std::weak_ptr<PageMenuItem>(item),
      [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<PageMenuItem>*>(data); },
      GConnectFlags{});
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
  return std::shared_ptr<void>(nullptr, [name](void*) {
    if (auto* app = state().app.get()) {
      const char* none[] = {nullptr};
      gtk_application_set_accels_for_action(app, ("app." + name).c_str(), none);
      g_action_map_remove_action(G_ACTION_MAP(app), name.c_str());
    }
  });
}

void sync_item_action(const PageMenuItem& item) {
  auto* app = state().app.get();
  if (!app) return;
  auto* action = g_action_map_lookup_action(G_ACTION_MAP(app), action_name(item).c_str());
  if (!action || !G_IS_SIMPLE_ACTION(action)) return;
  g_simple_action_set_enabled(G_SIMPLE_ACTION(action), item.enabled);
  if (item.kind == Kind::check)
    g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(item.checked));
}

Result<void> install_page_menu(const std::shared_ptr<PageMenu>& menu) {
  auto& s = state();
  auto* app = s.app.get();
  if (!app) return fail("the application is not running");
  auto& b = bar();
  if (!s.menubar) {
    s.menubar = adopt(g_menu_new());
    gtk_application_set_menubar(app, G_MENU_MODEL(s.menubar.get()));
  }
  if (auto previous = b.menu.lock(); !previous || !b.saved || !bar_is_ours(s.menubar.get())) {
    // Keep what the application shows, to put back when the page's menu goes.
    b.saved = adopt(g_menu_new());
    auto* shown = G_MENU_MODEL(s.menubar.get());
    for (int i = 0; i < g_menu_model_get_n_items(shown); ++i) {
      auto entry = adopt(g_menu_item_new_from_model(shown, i));
      g_menu_append_item(b.saved.get(), entry.get());
    }
  }
  // A new generation first: the menu it replaces must not put anything back.
  const auto generation = ++b.generation;
  if (auto previous = b.menu.lock(); previous && previous != menu) previous->installed.reset();
  b.menu = menu;
  fill_bar(app, s.menubar.get(), *menu);
  menu->installed = std::shared_ptr<void>(nullptr, [generation](void*) {
    try {
      restore_bar(generation);
    } catch (...) {
    }
  });
  return {};
}

void page_menus_changed() {
  auto* app = state().app.get();
  auto* menubar = state().menubar.get();
  const auto menu = bar().menu.lock();
  if (!app || !menubar || !menu || !bar_is_ours(menubar)) return;
  fill_bar(app, menubar, *menu);
}

namespace {

// A web view keeps its last page pop-up (closed or open) until the next one
// or its own end: unparented earlier, the popover could be gone before GTK
// looks up the action of the item chosen in it.
constexpr const char* POPOVER_KEY = "qv-page-popover";
constexpr const char* WATCHED_KEY = "qv-page-popover-watched";

void drop_popover(GtkWidget* view) {
  auto* popover = static_cast<GtkWidget*>(g_object_steal_data(G_OBJECT(view), POPOVER_KEY));
  if (popover && gtk_widget_get_parent(popover) == view) gtk_widget_unparent(popover);
}

// A widget must let go of its children before it is finalized.
void on_view_destroy(GtkWidget* view, gpointer) { drop_popover(view); }

std::pair<double, double> pointer_in(GtkWindow* window, GtkWidget* view) {
  auto* surface = gtk_native_get_surface(GTK_NATIVE(window));
  auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  double sx = 0, sy = 0, tx = 0, ty = 0;
  if (!surface || !pointer) return {0, 0};
  gdk_surface_get_device_position(surface, pointer, &sx, &sy, nullptr);
  gtk_native_get_surface_transform(GTK_NATIVE(window), &tx, &ty);
  graphene_point_t in_window;
  in_window.x = static_cast<float>(sx - tx);
  in_window.y = static_cast<float>(sy - ty);
  graphene_point_t in_view;
  if (!gtk_widget_compute_point(GTK_WIDGET(window), view, &in_window, &in_view)) return {0, 0};
  return {in_view.x, in_view.y};
}

}  // namespace

Result<void> popup_page_menu(std::string_view label, const PageMenu& menu,
                             std::optional<std::pair<double, double>> at) {
  auto* window = gtk::window_of(label);
  auto* view = window ? GTK_WIDGET(gtk::web_view_of(window)) : nullptr;
  if (!view || !gtk_widget_get_mapped(view)) return fail("the window is not shown");
  const auto [x, y] = at ? *at : pointer_in(window, view);
  auto model = translate(menu, nullptr);
  drop_popover(view);
  if (!g_object_get_data(G_OBJECT(view), WATCHED_KEY)) {
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), nullptr);
    g_object_set_data(G_OBJECT(view), WATCHED_KEY, GINT_TO_POINTER(1));
  }
  GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(model.get()));
  gtk_widget_set_parent(popover, view);
  g_object_set_data(G_OBJECT(view), POPOVER_KEY, popover);
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
  const GdkRectangle rect = {static_cast<int>(x), static_cast<int>(y), 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &rect);
  gtk_popover_popup(GTK_POPOVER(popover));
  return {};
}

// GTK gives no submenu the help or window-list role: nothing to do.
void set_submenu_role(const PageMenuItem&, SubmenuRole) {}

bool page_popup_open(std::string_view label) {
  auto* window = gtk::window_of(label);
  auto* view = window ? GTK_WIDGET(gtk::web_view_of(window)) : nullptr;
  if (!view) return false;
  for (auto* child = gtk_widget_get_first_child(view); child;
       child = gtk_widget_get_next_sibling(child))
    if (GTK_IS_POPOVER_MENU(child) && gtk_widget_get_visible(child)) return true;
  return false;
}

}  // namespace shell::detail::backend
