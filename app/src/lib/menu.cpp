/*
 * Assembles the menu as four submenus: application, Edit, View and Window. Standard items need
 * only a kind, while the program's own items carry an id that on_menu_event in menu_actions.cpp
 * compares to choose the action, so an id changed here must change there too. The first of these
 * items that cannot be made ends the build with its error, and no partial menu is returned.
 */
#include "menu.hpp"

namespace qv {

using shell::StandardKind;

shell::Result<shell::Menu> build_menu(const shell::AppHandle& app) {
  // The application submenu.
  auto about = shell::standard_item(StandardKind::about);
  auto services = shell::standard_item(StandardKind::services);
  auto hide = shell::standard_item(StandardKind::hide);
  auto hide_others = shell::standard_item(StandardKind::hide_others);
  auto show_all = shell::standard_item(StandardKind::show_all);
  auto quit = shell::standard_item(StandardKind::quit);
  // The answers given to sites' permission prompts, to see and take back.
  auto site_permissions = shell::custom_item("site_permissions", "Site Permissions…", true, "");
  // Checked before the item is dereferenced below, as is every other item that can fail.
  if (!site_permissions) return std::unexpected(site_permissions.error());
  auto app_menu =
      shell::submenu(app.context().package.name,
                     {about, *site_permissions, shell::separator(), services, shell::separator(),
                      hide, hide_others, show_all, shell::separator(), quit});

  // As the Edit shortcuts, Ctrl+F is the page's first.
  auto find = shell::page_first_item("find", "Find…", "CmdOrCtrl+F");
  if (!find) return std::unexpected(find.error());
  auto edit = shell::submenu(
      "Edit", {shell::standard_item(StandardKind::undo), shell::standard_item(StandardKind::redo),
               shell::separator(), shell::standard_item(StandardKind::cut),
               shell::standard_item(StandardKind::copy), shell::standard_item(StandardKind::paste),
               shell::standard_item(StandardKind::select_all), shell::separator(), *find});

  // Reload and Developer Tools act on the main window whichever window has the focus; Find and the
  // zoom items act on the window the event names.
  auto reload = shell::custom_item("reload", "Reload", true, "CmdOrCtrl+R");
  if (!reload) return std::unexpected(reload.error());
  auto devtools = shell::custom_item("devtools", "Developer Tools", true, "CmdOrCtrl+Shift+I");
  if (!devtools) return std::unexpected(devtools.error());
  // Zoom keys go to the page first, as in a browser: a page that cancels
  // the keydown keeps them.
  auto zoom_in = shell::page_first_item("zoom_in", "Zoom In", "CmdOrCtrl+Plus", {"CmdOrCtrl+="});
  if (!zoom_in) return std::unexpected(zoom_in.error());
  auto zoom_out = shell::page_first_item("zoom_out", "Zoom Out", "CmdOrCtrl+-");
  if (!zoom_out) return std::unexpected(zoom_out.error());
  // The label says Actual Size, but on_menu_event knows this item by the id zoom_reset.
  auto actual_size = shell::page_first_item("zoom_reset", "Actual Size", "CmdOrCtrl+0");
  if (!actual_size) return std::unexpected(actual_size.error());
  auto view = shell::submenu("View", {*reload, *devtools, shell::separator(),
                                      shell::standard_item(StandardKind::fullscreen),
                                      shell::separator(), *zoom_in, *zoom_out, *actual_size});

  auto new_window = shell::custom_item("new_window", "New Window", true, "CmdOrCtrl+N");
  if (!new_window) return std::unexpected(new_window.error());
  auto window = shell::submenu("Window", {*new_window, shell::standard_item(StandardKind::minimize),
                                          shell::standard_item(StandardKind::maximize),
                                          shell::standard_item(StandardKind::close_window)});

  shell::Menu menu;
  // This list sets the order in the menu, and the application submenu must stay first. Each value
  // is moved out, so the four locals are spent after the loop.
  for (auto* sub : {&app_menu, &edit, &view, &window})
    menu.submenus.push_back(std::get<shell::Submenu>(std::move(sub->value)));
  return menu;
}

}  // namespace qv
