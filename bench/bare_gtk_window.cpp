// The floor of a window start: a bare GTK window that ends as soon as the
// display server has mapped it.
#include <gtk/gtk.h>

#include <cstdlib>

namespace {

void on_mapped(GdkSurface* surface, GParamSpec*, gpointer) {
  if (gdk_surface_get_mapped(surface)) std::_Exit(0);
}

void on_realize(GtkWidget* window, gpointer) {
  g_signal_connect(gtk_native_get_surface(GTK_NATIVE(window)), "notify::mapped",
                   G_CALLBACK(on_mapped), nullptr);
}

}  // namespace

int main() {
  if (!gtk_init_check()) return 101;
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);
  gtk_window_present(GTK_WINDOW(window));
  for (;;) g_main_context_iteration(nullptr, TRUE);
}
