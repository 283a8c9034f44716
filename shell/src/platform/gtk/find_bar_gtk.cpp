// The find bar on GTK: a search field and a match count over the top right of
// the page, on the overlay that holds the download notices. Typing searches
// and highlights, Enter and Shift+Enter go to the next and previous match,
// Escape closes the bar and gives the focus back to the page.
#include <string>

#include "backend/find_bar.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::gtk {
namespace {

constexpr const char* BAR_KEY = "qv-find-bar";
constexpr guint MAX_MATCHES = 1000;
constexpr guint OPTIONS = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// The bar's parts; owned by the bar widget (its data), which the window owns.
struct FindBar {
  GtkWidget* box = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* count = nullptr;
  WebKitWebView* view = nullptr;
  int matches = -1;
};

FindBar* bar_of(GtkWindow* window) {
  auto* child = gtk_window_get_child(window);
  return child ? static_cast<FindBar*>(g_object_get_data(G_OBJECT(child), BAR_KEY)) : nullptr;
}

FindBar* bar_in(GtkWidget* box) {
  return static_cast<FindBar*>(g_object_get_data(G_OBJECT(box), BAR_KEY));
}

void show_count(FindBar& bar, int matches) {
  bar.matches = matches;
  const std::string text = matches <= 0   ? std::string("No matches")
                           : matches == 1 ? std::string("1 match")
                                          : std::to_string(matches) + " matches";
  gtk_label_set_text(GTK_LABEL(bar.count), text.c_str());
}

void search(FindBar& bar) {
  auto* finder = webkit_web_view_get_find_controller(bar.view);
  const char* text = gtk_editable_get_text(GTK_EDITABLE(bar.entry));
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder);
    bar.matches = -1;
    gtk_label_set_text(GTK_LABEL(bar.count), "");
    return;
  }
  webkit_find_controller_count_matches(finder, text, OPTIONS, MAX_MATCHES);
  webkit_find_controller_search(finder, text, OPTIONS, MAX_MATCHES);
}

void close_bar(FindBar& bar) {
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(bar.view));
  gtk_widget_set_visible(bar.box, FALSE);
  gtk_widget_grab_focus(GTK_WIDGET(bar.view));
}

gboolean on_entry_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType modifiers,
                      FindBar* bar) noexcept {
  return glib::guarded("find bar key", FALSE, [&]() -> gboolean {
    auto* finder = webkit_web_view_get_find_controller(bar->view);
    switch (keyval) {
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
        if (modifiers & GDK_SHIFT_MASK)
          webkit_find_controller_search_previous(finder);
        else
          webkit_find_controller_search_next(finder);
        return TRUE;
      case GDK_KEY_Escape:
        close_bar(*bar);
        return TRUE;
      default:
        return FALSE;
    }
  });
}

FindBar& make_bar(GtkWindow* window, WebKitWebView* view) {
  auto* overlay = gtk_window_get_child(window);
  auto* bar = new FindBar;
  bar->view = view;
  bar->box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_add_css_class(bar->box, "toolbar");
  gtk_widget_add_css_class(bar->box, "osd");
  gtk_widget_set_halign(bar->box, GTK_ALIGN_END);
  gtk_widget_set_valign(bar->box, GTK_ALIGN_START);
  gtk_widget_set_margin_top(bar->box, 6);
  gtk_widget_set_margin_end(bar->box, 6);
  bar->entry = gtk_search_entry_new();
  gtk_search_entry_set_search_delay(GTK_SEARCH_ENTRY(bar->entry), 0);
  gtk_widget_set_size_request(bar->entry, 220, -1);
  bar->count = gtk_label_new("");
  gtk_box_append(GTK_BOX(bar->box), bar->entry);
  gtk_box_append(GTK_BOX(bar->box), bar->count);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar->box);
  g_object_set_data_full(G_OBJECT(overlay), BAR_KEY, bar,
                         [](gpointer p) noexcept { delete static_cast<FindBar*>(p); });

  // Ahead of the field's own handling, which would take Enter and Escape.
  auto* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_entry_key), bar);
  gtk_widget_add_controller(bar->entry, keys);
  g_signal_connect(bar->entry, "search-changed",
                   G_CALLBACK(+[](GtkSearchEntry*, FindBar* b) noexcept {
                     glib::guarded("find", [&] { search(*b); });
                   }),
                   bar);
  auto* finder = webkit_web_view_get_find_controller(view);
  // The controller is the view's and may outlive the bar: its signals are
  // tied to the bar's box, which the overlay that owns the bar holds.
  g_signal_connect_object(finder, "counted-matches",
                          G_CALLBACK(+[](WebKitFindController*, guint n, GtkWidget* box) noexcept {
                            if (auto* b = bar_in(box)) show_count(*b, static_cast<int>(n));
                          }),
                          bar->box, G_CONNECT_DEFAULT);
  g_signal_connect_object(finder, "failed-to-find-text",
                          G_CALLBACK(+[](WebKitFindController*, GtkWidget* box) noexcept {
                            if (auto* b = bar_in(box)) show_count(*b, 0);
                          }),
                          bar->box, G_CONNECT_DEFAULT);
  g_object_set_data(G_OBJECT(bar->box), BAR_KEY, bar);
  return *bar;
}

}  // namespace
}  // namespace shell::gtk

namespace shell::detail::backend {

using namespace shell::gtk;

bool show_find_bar(std::string_view label) {
  auto* window = window_of(label);
  if (!window) return false;
  auto* view = web_view_of(window);
  auto* overlay = gtk_window_get_child(window);
  if (!view || !overlay || !GTK_IS_OVERLAY(overlay)) return false;
  FindBar* bar = bar_of(window);
  if (!bar) bar = &make_bar(window, view);
  gtk_widget_set_visible(bar->box, TRUE);
  gtk_widget_grab_focus(bar->entry);
  gtk_editable_select_region(GTK_EDITABLE(bar->entry), 0, -1);
  search(*bar);
  return true;
}

std::optional<FindBarFacts> find_bar_facts(std::string_view label) {
  auto* window = window_of(label);
  if (!window) return std::nullopt;
  FindBarFacts out;
  auto* view = web_view_of(window);
  out.page_focused = view && gtk_widget_has_focus(GTK_WIDGET(view));
  if (const FindBar* bar = bar_of(window)) {
    out.shown = gtk_widget_get_visible(bar->box);
    out.text = gtk_editable_get_text(GTK_EDITABLE(bar->entry));
    out.matches = bar->matches;
    // The search entry's focus is on its inner text widget.
    out.field_focused = gtk_widget_is_focus(bar->entry) ||
                        (gtk_window_get_focus(window) &&
                         gtk_widget_is_ancestor(gtk_window_get_focus(window), bar->entry));
  }
  return out;
}

}  // namespace shell::detail::backend
