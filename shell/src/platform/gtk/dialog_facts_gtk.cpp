/*
 * Finds the program's open dialogs by walking GTK's list of toplevel windows, sorts them with
 * kind_of, and reads or answers them through the toolkit. The three entry points start from
 * visible_toplevels, so a hidden dialog counts as none, and nothing is cached between calls.
 * Reading copies the facts out; selecting and answering act on the first match in list order and
 * stop there.
 */
#include <optional>

#include "platform/glib/glib_ptr.hpp"
#include "platform/gtk/dialog_facts.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::gtk {
namespace {

std::optional<DialogKind> kind_of(GtkWidget* w) {
  if (GTK_IS_FILE_CHOOSER_DIALOG(w)) return DialogKind::file_chooser;
  // By name: the print dialog's header is a library of its own.
  if (g_strcmp0(G_OBJECT_TYPE_NAME(w), "GtkPrintUnixDialog") == 0) return DialogKind::print;
  return std::nullopt;
}

std::string window_label(GtkWindow* window) {
  const auto* native = window ? native_of(window) : nullptr;
  return native ? native->label : "";
}

// The pointers are borrowed: each pass drops the reference that g_list_model_get_item gave, so use
// them before anything can destroy a window.
std::vector<GtkWidget*> visible_toplevels() {
  std::vector<GtkWidget*> out;
  auto* list = gtk_window_get_toplevels();
  const auto count = g_list_model_get_n_items(list);
  for (guint i = 0; i < count; ++i) {
    const GObjectPtr<GtkWidget> w = adopt(GTK_WIDGET(g_list_model_get_item(list, i)));
    if (gtk_widget_get_visible(w.get())) out.push_back(w.get());
  }
  return out;
}

}  // namespace

std::vector<DialogFacts> open_dialogs() {
  std::vector<DialogFacts> out;
  for (auto* w : visible_toplevels()) {
    const auto kind = kind_of(w);
    if (!kind) continue;
    auto* window = GTK_WINDOW(w);
    DialogFacts facts;
    facts.kind = *kind;
    facts.parent = window_label(gtk_window_get_transient_for(window));
    facts.modal = gtk_window_get_modal(window);
    if (const char* title = gtk_window_get_title(window)) facts.title = title;
    if (*kind == DialogKind::file_chooser) {
      auto* chooser = GTK_FILE_CHOOSER(w);
      facts.select_multiple = gtk_file_chooser_get_select_multiple(chooser);
      auto* filters = gtk_file_chooser_get_filters(chooser);
      for (guint i = 0; i < g_list_model_get_n_items(filters); ++i) {
        const GObjectPtr<GtkFileFilter> f =
            adopt(GTK_FILE_FILTER(g_list_model_get_item(filters, i)));
        const char* name = gtk_file_filter_get_name(f.get());
        facts.filters.emplace_back(name ? name : "");
      }
      // Unlike the toplevels list, which GTK keeps, this list comes with a reference that the
      // caller must release.
      g_object_unref(filters);
    }
    out.push_back(std::move(facts));
  }
  return out;
}

bool select_in_chooser(const std::string& file) {
  for (auto* w : visible_toplevels()) {
    if (kind_of(w) != DialogKind::file_chooser) continue;
    auto* chooser = GTK_FILE_CHOOSER(w);
    const auto wanted = adopt(g_file_new_for_path(file.c_str()));
    const auto selected = adopt(gtk_file_chooser_get_file(chooser));
    // Two GFile objects for one path are different pointers, so they are compared with
    // g_file_equal.
    if (selected && g_file_equal(selected.get(), wanted.get())) return true;
    gtk_file_chooser_set_file(chooser, wanted.get(), nullptr);
    return false;
  }
  return false;
}

bool answer_dialog(DialogKind kind, bool accept) {
  for (auto* w : visible_toplevels()) {
    if (kind_of(w) != kind) continue;
    const bool print = kind == DialogKind::print;
    // The two kinds accept with different codes: a print dialog with OK, a file chooser with
    // ACCEPT. Cancel is the same for both.
    gtk_dialog_response(GTK_DIALOG(w), accept ? (print ? GTK_RESPONSE_OK : GTK_RESPONSE_ACCEPT)
                                              : GTK_RESPONSE_CANCEL);
    return true;
  }
  return false;
}

}  // namespace shell::gtk
