// The reference for the benchmarks: a bare GTK 4 + WebKitGTK 6.0 window that
// loads one URL, trusting one extra certificate for the URL's host, as the
// test build's web views do. Ctrl+N opens one more window on the same URL in
// the same process. --light draws the way the app's light path does.
//   bare_window URL CERT.pem [--light]
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <csignal>
#include <cstring>

namespace {

struct Options {
  const char* url;
  const char* cert;
  bool light;
};

void open_window(GtkApplication* app, const Options& options) {
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  if (options.light)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, options.url);
  gtk_window_present(GTK_WINDOW(window));
}

void activate(GtkApplication* app, gpointer data) {
  const auto& options = *static_cast<Options*>(data);
  GUri* uri = g_uri_parse(options.url, G_URI_FLAGS_NONE, nullptr);
  GTlsCertificate* cert = g_tls_certificate_new_from_file(options.cert, nullptr);
  if (uri && cert)
    webkit_network_session_allow_tls_certificate_for_host(webkit_network_session_get_default(),
                                                          cert, g_uri_get_host(uri));
  if (cert) g_object_unref(cert);
  if (uri) g_uri_unref(uri);

  GSimpleAction* action = g_simple_action_new("new-window", nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer d) {
                     auto* app = GTK_APPLICATION(g_application_get_default());
                     open_window(app, *static_cast<Options*>(d));
                   }),
                   data);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  g_object_unref(action);
  const char* accels[] = {"<Control>n", nullptr};
  gtk_application_set_accels_for_action(app, "app.new-window", accels);
  open_window(app, options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Options options{argv[1], argv[2], argc > 3 && std::strcmp(argv[3], "--light") == 0};
  if (options.light) g_setenv("GSK_RENDERER", "cairo", FALSE);
  auto* app = gtk_application_new("com.example.BareWindow", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), &options);
  g_unix_signal_add(
      SIGTERM, +[](gpointer a) { return g_application_quit(G_APPLICATION(a)), gboolean(FALSE); },
      app);
  const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  g_object_unref(app);
  return status;
}
