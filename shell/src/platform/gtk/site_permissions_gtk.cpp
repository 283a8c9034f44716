// The window of remembered prompt answers: one row per origin and kind, with
// Forget, and Forget All. Made of GTK widgets, one at a time.
#include "platform/gtk/site_permissions_gtk.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/site_permissions.hpp"
#include "platform/glib/signal.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "policy/power_answers.hpp"

namespace shell::gtk {
namespace {

// Set when the window is made and cleared by its "destroy" handler, so however the window goes
// away, this never points at a destroyed one.
GtkWindow* open_window = nullptr;  // the one shown, if any

// Alignment 0 keeps the text at the left of its space. With `expand` the label takes the row's
// spare width, which pushes the labels and button after it to the right edge.
GtkWidget* labelled(const std::string& text, bool expand) {
  auto* l = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  gtk_widget_set_hexpand(l, expand);
  return l;
}

// Declared ahead because the two call each other: filling makes the buttons, and a click on one
// fills the list again.
void fill(GtkWidget* list);

// `forget` tells the delegate, which forgets and writes the file.
GtkWidget* forget_button(const char* label, std::function<void(detail::backend::Delegate&)> forget,
                         GtkWidget* list) {
  auto* b = gtk_button_new_with_label(label);
  glib::connect<void(GtkButton*)>(b, "clicked", [forget = std::move(forget), list](GtkButton*) {
    if (auto* d = delegate()) forget(*d);
    fill(list);
  });
  return b;
}

// Rebuilds the whole list from the delegate's current answers. Without a delegate there are none,
// so the list shows the same sentence as when nothing is remembered.
void fill(GtkWidget* list) {
  while (auto* child = gtk_widget_get_first_child(list)) gtk_box_remove(GTK_BOX(list), child);
  auto* d = delegate();
  const auto remembered = d ? d->remembered_powers() : std::vector<detail::RememberedPower>{};
  if (remembered.empty())
    gtk_box_append(GTK_BOX(list), labelled("No site has a remembered answer.", true));
  for (const auto& r : remembered) {
    auto* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_box_append(GTK_BOX(row), labelled(r.origin, true));
    gtk_box_append(GTK_BOX(row), labelled(std::string(detail::power_name(r.kind)), false));
    gtk_box_append(GTK_BOX(row), labelled(r.allowed ? "Allowed" : "Denied", false));
    // Origin and kind are copied into the callback, since `remembered` ends with this call and the
    // click comes later.
    gtk_box_append(GTK_BOX(row), forget_button(
                                     "Forget",
                                     [origin = r.origin, kind = r.kind](auto& d) {
                                       d.power_forgotten(origin, kind);
                                     },
                                     list));
    gtk_box_append(GTK_BOX(list), row);
  }
  if (!remembered.empty())
    gtk_box_append(GTK_BOX(list),
                   forget_button(
                       "Forget All", [](auto& d) { d.all_powers_forgotten(); }, list));
}

}  // namespace

// Destroying the window runs its "destroy" handler, which clears `open_window`, so a second call
// does nothing.
void close_site_permissions() {
  if (open_window) gtk_window_destroy(open_window);
}

}  // namespace shell::gtk

namespace shell::detail::backend {

void show_site_permissions() {
  using namespace shell::gtk;
  // A second request brings the open window forward instead of making another.
  if (open_window) return gtk_window_present(open_window);
  auto* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(window, "Site Permissions");
  gtk_window_set_default_size(window, 520, -1);
  // Taken before the new window is presented, so the active window is one the program already had;
  // with none active, this one stands alone.
  if (auto& s = state(); s.app)
    if (auto* active = gtk_application_get_active_window(s.app.get()))
      gtk_window_set_transient_for(window, active);
  auto* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  for (auto* set : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom,
                    gtk_widget_set_margin_start, gtk_widget_set_margin_end})
    set(list, 12);
  fill(list);
  gtk_window_set_child(window, list);
  open_window = window;
  g_signal_connect(window, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer) noexcept { open_window = nullptr; }),
                   nullptr);
  gtk_window_present(window);
}

}  // namespace shell::detail::backend
