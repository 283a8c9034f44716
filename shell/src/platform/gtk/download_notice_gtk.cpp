/*
 * Builds and updates the rows that report downloads over a page, and reads them back for tests.
 * with_notice_area puts the view under an overlay and keeps the notice box as data on it, where
 * later lookups find it through the window's child. A row is a revealer whose parts are found by
 * widget name, so the names set in make_row must match those used by the update and test
 * functions. notice_saved and notice_failed end a row's life: they start the timer that slides it
 * out, and once hidden it is removed.
 */
#include "platform/gtk/download_notice_gtk.hpp"

#include <cmath>
#include <memory>

#include "backend/desktop.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/signal.hpp"
#include "platform/gtk/download_notice_facts.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::gtk {
namespace {

constexpr const char* AREA_KEY = "qv-notice-area";
constexpr const char* PATH_KEY = "qv-notice-path";

// Null when the window is null, has no child, or has a child without the data, such as a bare web
// view; callers pass the window unchecked and test only the result.
GtkWidget* area_of(GtkWindow* window) {
  auto* child = window ? gtk_window_get_child(window) : nullptr;
  return child ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(child), AREA_KEY)) : nullptr;
}

// The row's part named `name` (gtk_widget_set_name), searched depth first.
GtkWidget* part(GtkWidget* widget, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
  for (auto* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    if (auto* found = part(c, name)) return found;
  return nullptr;
}

void show_part(GtkWidget* row, const char* name, bool shown) {
  if (auto* w = part(row, name)) gtk_widget_set_visible(w, shown);
}

// An empty text hides the label as well, and a later text shows it again.
void set_text(GtkWidget* row, const char* name, const std::string& text) {
  if (auto* w = part(row, name)) {
    gtk_label_set_text(GTK_LABEL(w), text.c_str());
    gtk_widget_set_visible(w, !text.empty());
  }
}

const char* path_of(GtkWidget* row) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(row), PATH_KEY));
}

// Slides the row away; it leaves the area once hidden.
void dismiss(GtkWidget* row) {
  // The timer can fire after the close button has already had the row removed; a row without a
  // parent is left alone.
  if (gtk_widget_get_parent(row)) gtk_revealer_set_reveal_child(GTK_REVEALER(row), FALSE);
}

void remove_when_hidden(GtkWidget* row) {
  glib::connect<void(GtkRevealer*, GParamSpec*)>(
      row, "notify::child-revealed", [](GtkRevealer* r, GParamSpec*) {
        auto* w = GTK_WIDGET(r);
        auto* area = gtk_widget_get_parent(w);
        // child-revealed also changes when the row has finished sliding in, so both states must be
        // false before it is removed. The box drops its reference here; the caller's own keeps the
        // row valid for later updates.
        if (!gtk_revealer_get_child_revealed(r) && !gtk_revealer_get_reveal_child(r) && area)
          gtk_box_remove(GTK_BOX(area), w);
      });
}

// The timer holds its own reference, released when the source is removed, so the row still exists
// when it fires even if nobody else kept it.
void dismiss_later(GtkWidget* row) {
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(NOTICE_LINGER.count()),
      [](gpointer r) noexcept -> gboolean {
        dismiss(GTK_WIDGET(r));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(row), g_object_unref);
}

GtkWidget* button(const char* name, const char* label, std::function<void()> pressed) {
  auto* b = label ? gtk_button_new_with_label(label) : gtk_button_new();
  gtk_widget_set_name(b, name);
  gtk_widget_set_valign(b, GTK_ALIGN_CENTER);
  glib::connect<void(GtkButton*)>(b, "clicked",
                                  [pressed = std::move(pressed)](GtkButton*) { pressed(); });
  return b;
}

// Returns a floating, unrevealed row that the notice box takes over on append. The handlers
// capture `row` without a reference because the row owns the buttons; a reference would keep both
// alive for good.
GtkWidget* make_row(const std::string& name, std::function<void()> cancel) {
  auto* row = gtk_revealer_new();
  gtk_widget_set_name(row, "download-notice");
  gtk_revealer_set_transition_type(GTK_REVEALER(row), GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);

  auto* card = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_add_css_class(card, "app-notification");
  gtk_widget_set_size_request(card, 420, -1);

  auto* text = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_hexpand(text, TRUE);
  gtk_widget_set_valign(text, GTK_ALIGN_CENTER);
  auto* title = gtk_label_new(name.c_str());
  gtk_widget_set_name(title, "title");
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  // Cut in the middle, so a long name keeps its beginning and its extension.
  gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(title), 40);
  gtk_widget_add_css_class(title, "heading");
  auto* status = gtk_label_new("Downloading…");
  gtk_widget_set_name(status, "status");
  gtk_label_set_xalign(GTK_LABEL(status), 0);
  gtk_label_set_ellipsize(GTK_LABEL(status), PANGO_ELLIPSIZE_END);
  gtk_widget_add_css_class(status, "caption");
  auto* progress = gtk_progress_bar_new();
  gtk_widget_set_name(progress, "progress");
  gtk_box_append(GTK_BOX(text), title);
  gtk_box_append(GTK_BOX(text), status);
  gtk_box_append(GTK_BOX(text), progress);
  gtk_box_append(GTK_BOX(card), text);

  // The buttons find the saved file's path on the row when pressed.
  auto* open = button("open", "Open", [row] {
    if (const char* path = path_of(row))
      detail::backend::open_with_default_handler(
          glib::take_string(g_filename_to_uri(path, nullptr, nullptr)));
  });
  auto* reveal = button("reveal", "Show in folder", [row] {
    if (const char* path = path_of(row)) detail::backend::reveal_in_file_manager(path);
  });
  // Both stay hidden until notice_saved has stored a path.
  gtk_widget_set_visible(open, FALSE);
  gtk_widget_set_visible(reveal, FALSE);
  gtk_box_append(GTK_BOX(card), open);
  gtk_box_append(GTK_BOX(card), reveal);
  gtk_box_append(GTK_BOX(card), button("cancel", "Cancel", std::move(cancel)));
  auto* close = button("close", nullptr, [row] { dismiss(row); });
  gtk_button_set_icon_name(GTK_BUTTON(close), "window-close-symbolic");
  gtk_widget_add_css_class(close, "flat");
  // The button has no label, so shown_label reports this text and press_notice_button matches it.
  gtk_widget_set_tooltip_text(close, "Dismiss");
  gtk_box_append(GTK_BOX(card), close);

  gtk_revealer_set_child(GTK_REVEALER(row), card);
  remove_when_hidden(row);
  return row;
}

// A button's label, or its tooltip when it shows an icon.
std::string shown_label(GtkWidget* b) {
  const char* text = gtk_button_get_label(GTK_BUTTON(b));
  if (text && *text) return text;
  const char* tip = gtk_widget_get_tooltip_text(b);
  return tip ? tip : "";
}

// For "/home/user/Downloads/a.pdf" the directory is "/home/user/Downloads" and the result
// "Downloads".
std::string folder_name(const std::string& path) {
  const auto folder = glib::take_string(g_path_get_dirname(path.c_str()));
  return glib::take_string(g_path_get_basename(folder.c_str()));
}

}  // namespace

GtkWidget* with_notice_area(WebKitWebView* view) {
  auto* overlay = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(overlay), GTK_WIDGET(view));
  auto* area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_set_halign(area, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(area, GTK_ALIGN_START);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), area);
  // Stored without a destroy function: the overlay owns the box as its child, and this is just a
  // way to find it.
  g_object_set_data(G_OBJECT(overlay), AREA_KEY, area);
  return overlay;
}

GtkWidget* notice_area_of(GtkWindow* window) { return area_of(window); }

WebKitWebView* view_in(GtkWidget* child) {
  if (child && GTK_IS_OVERLAY(child)) child = gtk_overlay_get_child(GTK_OVERLAY(child));
  return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

GtkWidget* add_download_notice(GtkWindow* window, const std::string& name,
                               std::function<void()> cancel) {
  auto* area = area_of(window);
  if (!area) return nullptr;
  auto* row = make_row(name, std::move(cancel));
  gtk_box_append(GTK_BOX(area), row);
  gtk_revealer_set_reveal_child(GTK_REVEALER(row), TRUE);
  // One reference for the caller besides the box's, so updates may still arrive after the user has
  // dismissed the row.
  return GTK_WIDGET(g_object_ref(row));
}

void notice_progress(GtkWidget* notice, double fraction, std::uint64_t received_bytes) {
  if (!notice) return;
  std::string status = "Downloading… ";
  if (fraction >= 0) {
    // Rounded down, so 100% appears only when the fraction reaches 1: 0.996 gives 99%, and 1.2 is
    // capped to 100%.
    const int percent = static_cast<int>(std::floor(std::min(fraction, 1.0) * 100));
    status += std::to_string(percent) + "%";
    if (auto* bar = part(notice, "progress"))
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), std::min(fraction, 1.0));
  } else {
    status += glib::take_string(g_format_size(received_bytes));
    // Without a size there is no share to show: the bar pulses one step per call and the status
    // gives the bytes so far, such as "Downloading… 1.5 MB" for 1500000.
    if (auto* bar = part(notice, "progress")) gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
  }
  set_text(notice, "status", status);
}

void notice_saved(GtkWidget* notice, const std::string& path) {
  if (!notice) return;
  // Stored before the buttons that read it are shown. The row owns the copy, which is freed with
  // the row or when another path replaces it.
  g_object_set_data_full(G_OBJECT(notice), PATH_KEY, g_strdup(path.c_str()), g_free);
  set_text(notice, "title", glib::take_string(g_path_get_basename(path.c_str())));
  set_text(notice, "status", "Saved in " + folder_name(path));
  show_part(notice, "progress", false);
  show_part(notice, "cancel", false);
  show_part(notice, "open", true);
  show_part(notice, "reveal", true);
  dismiss_later(notice);
}

void notice_failed(GtkWidget* notice, const std::string& name, bool cancelled) {
  if (!notice) return;
  set_text(notice, "title", (cancelled ? "Download cancelled: " : "Download failed: ") + name);
  // Hides the status line, so the title alone carries the outcome.
  set_text(notice, "status", "");
  show_part(notice, "progress", false);
  show_part(notice, "cancel", false);
  dismiss_later(notice);
}

std::vector<DownloadNoticeFacts> download_notices(std::string_view label) {
  std::vector<DownloadNoticeFacts> out;
  auto* area = area_of(window_of(label));
  if (!area) return out;
  for (auto* row = gtk_widget_get_first_child(area); row; row = gtk_widget_get_next_sibling(row)) {
    DownloadNoticeFacts facts;
    // The target state, not the animation's: it turns false as soon as a dismissal starts, while
    // the row is still in the box and still listed.
    facts.revealed = gtk_revealer_get_reveal_child(GTK_REVEALER(row));
    if (auto* w = part(row, "title"); w && gtk_widget_get_visible(w))
      facts.title = gtk_label_get_text(GTK_LABEL(w));
    if (auto* w = part(row, "status"); w && gtk_widget_get_visible(w))
      facts.status = gtk_label_get_text(GTK_LABEL(w));
    if (auto* w = part(row, "progress")) {
      facts.progress_shown = gtk_widget_get_visible(w);
      facts.fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w));
    }
    for (const char* name : {"open", "reveal", "cancel", "close"}) {
      auto* b = part(row, name);
      if (!b || !gtk_widget_get_visible(b)) continue;
      facts.buttons.push_back(shown_label(b));
    }
    out.push_back(std::move(facts));
  }
  return out;
}

bool press_notice_button(std::string_view label, std::size_t index, std::string_view button) {
  auto* area = area_of(window_of(label));
  auto* row = area ? gtk_widget_get_first_child(area) : nullptr;
  // Counts rows that are sliding away too, in the same order as download_notices. With two rows,
  // index 2 steps past the last one to null and gives false.
  for (; row && index > 0; --index) row = gtk_widget_get_next_sibling(row);
  if (!row) return false;
  for (const char* name : {"open", "reveal", "cancel", "close"}) {
    auto* b = part(row, name);
    if (!b || !gtk_widget_get_visible(b)) continue;
    // The result is GTK's: whether the widget could be activated, not what the handler achieved.
    if (shown_label(b) == button) return gtk_widget_activate(b);
  }
  return false;
}

}  // namespace shell::gtk
