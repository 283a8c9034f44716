/*
 * Shows a page's permission request as a row of widgets over the page and turns a press of a
 * button into the engine's answer. ask_in_window wraps the request in a Prompt that the new row
 * owns. A button press and a committed load both end in settle, which answers and removes the row;
 * a row destroyed unanswered denies its request as it goes. The test functions walk the same
 * widgets, so they depend on the child order and names given in make_row.
 */
#include "platform/gtk/permission_prompt_gtk.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "platform/glib/gobject_ptr.hpp"
#include "platform/glib/signal.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/permission_prompt_facts.hpp"
#include "platform/gtk/power_answers_file_gtk.hpp"
#include "policy/power_answers.hpp"

namespace shell::gtk {
namespace {

constexpr const char* AREA_KEY = "qv-prompt-area";
constexpr const char* PROMPT_KEY = "qv-prompt";

// What a prompt row answers for.
struct Prompt {
  // Non-null means not yet answered. settle moves it out, and that is what keeps a request from
  // being answered twice.
  GObjectPtr<WebKitPermissionRequest> request;
  std::string origin;
  std::vector<detail::PagePower> kinds;
  GtkWidget* row = nullptr;  // owned by its area
};

// Joins the names as prose: for three kinds, i = 1 adds ", " and i = 2, the last, adds " and ",
// giving "A, B and C". Two kinds get only " and ".
std::string wanted(const std::vector<detail::PagePower>& kinds) {
  std::string out;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) out += i + 1 == kinds.size() ? " and " : ", ";
    out += detail::power_name(kinds[i]);
  }
  return out;
}

// Camera and microphone share one wording, alone or together. Other single kinds have their own,
// and whatever is left falls to the generic last line.
std::string sentence(const Prompt& p) {
  const bool device = std::ranges::all_of(p.kinds, [](auto k) {
    return k == detail::PagePower::camera || k == detail::PagePower::microphone;
  });
  if (device) return p.origin + " wants to use your " + wanted(p.kinds);
  if (p.kinds.size() == 1 && p.kinds[0] == detail::PagePower::display_capture)
    return p.origin + " wants to share your screen";
  if (p.kinds.size() == 1 && p.kinds[0] == detail::PagePower::location)
    return p.origin + " wants to know your location";
  if (p.kinds.size() == 1 && p.kinds[0] == detail::PagePower::clipboard_read)
    return p.origin + " wants to read your clipboard";
  return p.origin + " wants " + wanted(p.kinds);
}

// The window's prompt area, made on first use, over the top of the page.
GtkWidget* area_of(GtkWindow* window, bool make) {
  auto* child = window ? gtk_window_get_child(window) : nullptr;
  if (!child || !GTK_IS_OVERLAY(child)) return nullptr;
  auto* area = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(child), AREA_KEY));
  if (area || !make) return area;
  area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  // Centred at the top, the area takes only the size it needs, so the rest of the page stays
  // usable.
  gtk_widget_set_halign(area, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(area, GTK_ALIGN_START);
  gtk_widget_set_margin_top(area, 6);
  gtk_overlay_add_overlay(GTK_OVERLAY(child), area);
  // Only the bare pointer is kept here; the overlay owns the area as its child.
  g_object_set_data(G_OBJECT(child), AREA_KEY, area);
  return area;
}

Prompt* prompt_of(GtkWidget* row) {
  return static_cast<Prompt*>(g_object_get_data(G_OBJECT(row), PROMPT_KEY));
}

// Answers the prompt's request once and takes the row away. `remember`: the
// user answered (not the page going away).
void settle(GtkWidget* row, bool allow, bool remember) {
  auto* p = prompt_of(row);
  if (!p || !p->request) return;
  // Taken out before any call below, so a second call for this row returns early and the row's
  // destroy function finds nothing to deny.
  auto request = std::move(p->request);
  if (remember)
    if (auto* d = delegate())
      for (const auto kind : p->kinds) d->power_answered(p->origin, kind, allow);
  if (allow)
    webkit_permission_request_allow(request.get());
  else
    webkit_permission_request_deny(request.get());
  // Must come last: removing the row can free it, and `p` with it.
  if (auto* area = gtk_widget_get_parent(row)) gtk_box_remove(GTK_BOX(area), row);
}

GtkWidget* button(const char* name, const char* label, GtkWidget* row, bool allow) {
  auto* b = gtk_button_new_with_label(label);
  gtk_widget_set_name(b, name);
  gtk_widget_set_valign(b, GTK_ALIGN_CENTER);
  if (allow) gtk_widget_add_css_class(b, "suggested-action");
  // The handler keeps a bare pointer to the row that holds the button; a counted reference would
  // form a cycle and keep both alive.
  glib::connect<void(GtkButton*)>(b, "clicked",
                                  [row, allow](GtkButton*) { settle(row, allow, true); });
  return b;
}

GtkWidget* make_row(std::unique_ptr<Prompt> prompt) {
  auto* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_name(row, "permission-prompt");
  gtk_widget_add_css_class(row, "app-notification");
  // A plain label, not markup, so characters such as & or < in an origin show as they are.
  auto* text = gtk_label_new(sentence(*prompt).c_str());
  gtk_widget_set_name(text, "text");
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 50);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_widget_set_hexpand(text, TRUE);
  gtk_box_append(GTK_BOX(row), text);
  gtk_box_append(GTK_BOX(row), button("deny", "Deny", row, false));
  gtk_box_append(GTK_BOX(row), button("allow", "Allow", row, true));
  prompt->row = row;
  // An unanswered prompt is a denial, whenever the row goes.
  g_object_set_data_full(G_OBJECT(row), PROMPT_KEY, prompt.release(), [](gpointer data) noexcept {
    const std::unique_ptr<Prompt> p(static_cast<Prompt*>(data));
    if (p->request) webkit_permission_request_deny(p->request.get());
  });
  return row;
}

// The view's page went: its prompts go, denied, and nothing is remembered.
void drop_prompts(WebKitWebView* view) {
  auto* area = area_of(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view))), false);
  if (!area) return;
  for (auto* row = gtk_widget_get_first_child(area); row;) {
    // Read before settle, which takes `row` out of the area.
    auto* next = gtk_widget_get_next_sibling(row);
    settle(row, false, false);
    row = next;
  }
}

}  // namespace

void ask_in_window(WebKitWebView* view, WebKitPermissionRequest* request, std::string origin,
                   std::vector<detail::PagePower> kinds) {
  auto* area = area_of(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view))), true);
  // With nowhere to show the prompt, the request is denied at once instead of leaving the page
  // waiting.
  if (!area) return webkit_permission_request_deny(request);
  // The mark keeps this to one handler per view, however many prompts its pages raise.
  if (!g_object_get_data(G_OBJECT(view), "qv-prompts-watched")) {
    g_object_set_data(G_OBJECT(view), "qv-prompts-watched", GINT_TO_POINTER(1));
    glib::connect<void(WebKitWebView*, WebKitLoadEvent)>(
        view, "load-changed", [](WebKitWebView* v, WebKitLoadEvent event) {
          if (event == WEBKIT_LOAD_COMMITTED) drop_prompts(v);
        });
  }
  auto prompt = std::make_unique<Prompt>();
  // The prompt takes its own reference, because the answer comes after the engine's signal has
  // returned.
  prompt->request = adopt(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
  prompt->origin = std::move(origin);
  prompt->kinds = std::move(kinds);
  gtk_box_append(GTK_BOX(area), make_row(std::move(prompt)));
}

std::vector<std::string> permission_prompts(std::string_view label) {
  std::vector<std::string> out;
  auto* area = area_of(window_of(label), false);
  if (!area) return out;
  for (auto* row = gtk_widget_get_first_child(area); row; row = gtk_widget_get_next_sibling(row))
    if (auto* text = gtk_widget_get_first_child(row))
      out.emplace_back(gtk_label_get_text(GTK_LABEL(text)));
  return out;
}

bool answer_permission_prompt(std::string_view label, std::size_t index, bool allow) {
  auto* area = area_of(window_of(label), false);
  auto* row = area ? gtk_widget_get_first_child(area) : nullptr;
  // With two rows, index 1 takes one step to the second, while index 2 runs off the end and gives
  // false.
  for (; row && index > 0; --index) row = gtk_widget_get_next_sibling(row);
  if (!row) return false;
  // Activating the button goes through the same click handler as a user's press, so the answer is
  // remembered too. The result tells only that the button could be activated.
  for (auto* b = gtk_widget_get_first_child(row); b; b = gtk_widget_get_next_sibling(b))
    if (g_strcmp0(gtk_widget_get_name(b), allow ? "allow" : "deny") == 0)
      return gtk_widget_activate(b);
  return false;
}

}  // namespace shell::gtk
