// The reference for launch_bench: a bare GTK 4 + WebKitGTK 6.0 window that
// loads one URL, trusting one extra certificate for one host, as our test
// build's web views do. Usage: bare_window URL CERT.pem HOST
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <csignal>

int main(int argc, char** argv) {
  if (argc != 4 || !gtk_init_check()) return 2;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], nullptr);
  if (!certificate) return 2;
  webkit_network_session_allow_tls_certificate_for_host(webkit_network_session_get_default(),
                                                        certificate, argv[3]);
  g_object_unref(certificate);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  const auto quit = +[](gpointer l) {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return gboolean(G_SOURCE_REMOVE);
  };
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(quit), loop);
  g_unix_signal_add(SIGTERM, quit, loop);
  gtk_window_present(GTK_WINDOW(window));
  g_main_loop_run(loop);
  return 0;
}
