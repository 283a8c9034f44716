/*
 * Answers a page's request for files with a GTK dialog. watch_file_chooser() connects run(), which
 * sets up the dialog and returns at once; the "response" handler later passes the choice through
 * answer() to WebKit. The request and the dialog must both outlive run(), so the handler holds one
 * and releases the other.
 */
#include "platform/gtk/file_chooser_gtk.hpp"

#include <string>
#include <vector>

#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/signal.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::gtk {
namespace {

// A file without a local path, such as one on a remote location, is skipped, so the result can be
// shorter than the selection or empty.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  auto* files = gtk_file_chooser_get_files(chooser);
  const auto count = g_list_model_get_n_items(files);
  for (guint i = 0; i < count; ++i) {
    const auto file = adopt(G_FILE(g_list_model_get_item(files, i)));
    if (auto path = glib::take_string(g_file_get_path(file.get())); !path.empty())
      paths.push_back(std::move(path));
  }
  g_object_unref(files);
  return paths;
}

void answer(WebKitFileChooserRequest* request, GtkFileChooser* chooser, int response) {
  const auto paths =
      response == GTK_RESPONSE_ACCEPT ? chosen_paths(chooser) : std::vector<std::string>{};
  // Cancelling, or choosing nothing the page can read, gives the page no file.
  if (paths.empty()) return webkit_file_chooser_request_cancel(request);
  // WebKit takes a null-terminated array. Its entries point into `paths`, which must stay
  // unchanged until the call below.
  std::vector<const char*> list;
  for (const auto& p : paths) list.push_back(p.c_str());
  list.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, list.data());
}

// Returning TRUE tells WebKit that the request is handled here, so its default chooser does not
// open as well.
gboolean run(WebKitWebView* view, WebKitFileChooserRequest* request) {
  auto* root = gtk_widget_get_root(GTK_WIDGET(view));
  auto* parent = root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  auto* native = gtk_file_chooser_native_new(multiple ? "Choose Files" : "Choose a File", parent,
                                             GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // The page's accept list first, as the default; everything else on request.
  if (auto* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
    gtk_file_chooser_add_filter(chooser, filter);
    auto* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All Files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
    g_object_unref(all);
    gtk_file_chooser_set_filter(chooser, filter);
  }
  // The dialog is kept until it answers; the request until the dialog goes.
  glib::connect<void(GtkNativeDialog*, int)>(
      native, "response",
      [pending = GObjectPtr<WebKitFileChooserRequest>::adopt(WEBKIT_FILE_CHOOSER_REQUEST(
           g_object_ref(request)))](GtkNativeDialog* dialog, int response) {
        // The answer reads the selection from the dialog, so it must come before the release of
        // the reference that gtk_file_chooser_native_new gave.
        answer(pending.get(), GTK_FILE_CHOOSER(dialog), response);
        g_object_unref(dialog);
      });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  return TRUE;
}

}  // namespace

void watch_file_chooser(WebKitWebView* view) {
  glib::connect<gboolean(WebKitWebView*, WebKitFileChooserRequest*)>(view, "run-file-chooser", run);
}

}  // namespace shell::gtk
