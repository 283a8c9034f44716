// A bare GTK 4 + WebKitGTK 6.0 window on one address, for comparison with the
// app: bare_window URL CERT.pem [--light]. Default settings unless --light,
// which draws the way the app's light path does.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstring>

namespace {

// The strings point into argv and are not copied; main's own instance outlives the run, so
// activate can borrow it.
struct Options {
  const char* url;
  const char* cert;
  bool light;
};

void activate(GtkApplication* app, gpointer data) {
  const auto& options = *static_cast<Options*>(data);
  auto* session = webkit_network_session_get_default();
  // A certificate that can't be loaded gives null, and the page is then loaded without the
  // exception.
  if (GTlsCertificate* cert = g_tls_certificate_new_from_file(options.cert, nullptr)) {
    // The exception covers this host alone, whatever host the URL names, and has to be in place
    // before the load starts.
    webkit_network_session_allow_tls_certificate_for_host(session, cert, "127.0.0.1");
    g_object_unref(cert);
  }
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  // The argc test comes first, so argv[3] is read only when present; --light in a later position
  // is ignored.
  Options options{argv[1], argv[2], argc > 3 && std::strcmp(argv[3], "--light") == 0};
  // Set before GTK starts and picks its renderer; FALSE keeps a GSK_RENDERER already in the
  // environment.
  if (options.light) g_setenv("GSK_RENDERER", "cairo", FALSE);
  auto* app = gtk_application_new("com.example.BareWindow", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), &options);
  // Passing no arguments keeps GApplication from taking the URL and certificate path for files to
  // open.
  const int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  g_object_unref(app);
  return status;
}
