/*
 * Puts a GTK print dialog in place of WebKit's own: a view's "print" signal opens a modal dialog
 * filled from the operation and returns without waiting, and the dialog's response later starts
 * the printing with the chosen settings or drops the operation.
 */
#include "platform/gtk/print_gtk.hpp"

#include <gtk/gtkunixprint.h>

#include "platform/glib/signal.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::gtk {
namespace {

void print_as_chosen(WebKitPrintOperation* operation, GtkPrintUnixDialog* dialog) {
  // The settings come back as a new reference, hence the adopt; the printer and page setup stay
  // the dialog's.
  auto settings = adopt(gtk_print_unix_dialog_get_settings(dialog));
  if (auto* printer = gtk_print_unix_dialog_get_selected_printer(dialog))
    gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
  webkit_print_operation_set_print_settings(operation, settings.get());
  webkit_print_operation_set_page_setup(operation, gtk_print_unix_dialog_get_page_setup(dialog));
  webkit_print_operation_print(operation);
}

gboolean run(WebKitWebView* view, WebKitPrintOperation* operation) {
  auto* root = gtk_widget_get_root(GTK_WIDGET(view));
  auto* parent = root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
  auto* dialog = gtk_print_unix_dialog_new("Print", parent);
  auto* print = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_print_unix_dialog_set_embed_page_setup(print, TRUE);
  if (auto* settings = webkit_print_operation_get_print_settings(operation))
    gtk_print_unix_dialog_set_settings(print, settings);
  if (auto* setup = webkit_print_operation_get_page_setup(operation))
    gtk_print_unix_dialog_set_page_setup(print, setup);
  // Capabilities the program supplies itself, so the dialog can offer copies and collation even
  // where the printer has neither.
  gtk_print_unix_dialog_set_manual_capabilities(
      print, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_GENERATE_PDF |
                                               GTK_PRINT_CAPABILITY_COPIES |
                                               GTK_PRINT_CAPABILITY_COLLATE));
  // The operation is kept until the dialog is answered.
  glib::connect<void(GtkDialog*, int)>(
      dialog, "response",
      [pending = GObjectPtr<WebKitPrintOperation>::adopt(
           WEBKIT_PRINT_OPERATION(g_object_ref(operation)))](GtkDialog* d, int response) {
        // Cancelling or closing the dialog prints nothing. A GTK dialog stays open after its
        // response, so both paths destroy it.
        if (response == GTK_RESPONSE_OK) print_as_chosen(pending.get(), GTK_PRINT_UNIX_DIALOG(d));
        gtk_window_destroy(GTK_WINDOW(d));
      });
  gtk_window_present(GTK_WINDOW(dialog));
  // TRUE keeps WebKit from showing its own dialog while this one waits.
  return TRUE;
}

}  // namespace

void watch_printing(WebKitWebView* view) {
  glib::connect<gboolean(WebKitWebView*, WebKitPrintOperation*)>(view, "print", run);
}

}  // namespace shell::gtk
