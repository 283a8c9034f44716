// A stand-in for a dock or a file manager: a GTK window that, at the first key
// the user presses in it, starts a program the way those launch an entry:
// through the display's launch context, which on Wayland asks the compositor
// for an activation token tied to that key press.
//   qv-test-launcher <how> <program> [arguments...]
// <how>: the launch identity the child gets
//   glib      as GLib passes it (its launch context fills DESKTOP_STARTUP_ID,
//             and, from GLib 2.76, XDG_ACTIVATION_TOKEN)
//   token     the same token, in XDG_ACTIVATION_TOKEN alone
//   none      no identity at all
//   unknown   a token the compositor never handed out
// It says on standard output what it did, one line each: "ready" once its
// window is shown, "launched <pid> <identity>", "exited <status>", or
// "failed <message>". SIGTERM ends it, and the child with it.
#include <gio/gdesktopappinfo.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>
#include <string_view>

namespace {

struct Launcher {
  std::string how;
  std::string command_line;
  GMainLoop* loop = nullptr;
  GPid child = 0;
  bool launched = false;
};

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void launch(Launcher& l, GtkWidget* widget) {
  const bool glib_fills = l.how == "glib";
  GError* error = nullptr;
  GAppInfo* info = g_app_info_create_from_commandline(
      l.command_line.c_str(), "Quorvale",
      glib_fills ? G_APP_INFO_CREATE_SUPPORTS_STARTUP_NOTIFICATION : G_APP_INFO_CREATE_NONE,
      &error);
  if (!info) {
    say(std::string("failed ") + error->message);
    g_error_free(error);
    return;
  }
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(widget));
  auto* launch_context = G_APP_LAUNCH_CONTEXT(context);
  // Only what this launch passes on: none of the launcher's own.
  g_app_launch_context_unsetenv(launch_context, "XDG_ACTIVATION_TOKEN");
  g_app_launch_context_unsetenv(launch_context, "DESKTOP_STARTUP_ID");
  std::string identity = "-";
  if (l.how == "token") {
    // The same request GLib makes for the "glib" launch, made here.
    if (char* token = g_app_launch_context_get_startup_notify_id(launch_context, info, nullptr)) {
      identity = token;
      g_free(token);
      g_app_launch_context_setenv(launch_context, "XDG_ACTIVATION_TOKEN", identity.c_str());
    }
  } else if (l.how == "unknown") {
    identity = "made-up-token-the-compositor-never-gave";
    g_app_launch_context_setenv(launch_context, "XDG_ACTIVATION_TOKEN", identity.c_str());
  }
  g_signal_connect(
      launch_context, "launched",
      G_CALLBACK(+[](GAppLaunchContext*, GAppInfo*, GVariant* platform_data, gpointer data) {
        const char* id = nullptr;
        if (g_variant_lookup(platform_data, "startup-notification-id", "&s", &id))
          *static_cast<std::string*>(data) = id;
      }),
      &identity);
  // Not reaped by GLib (which would hand the child to init), so that its exit
  // status can be told and SIGTERM can end it.
  const gboolean started = g_desktop_app_info_launch_uris_as_manager(
      G_DESKTOP_APP_INFO(info), nullptr, launch_context,
      static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
      +[](GDesktopAppInfo*, GPid pid, gpointer data) { static_cast<Launcher*>(data)->child = pid; },
      &l, &error);
  g_object_unref(context);
  g_object_unref(info);
  if (!started) {
    say(std::string("failed ") + error->message);
    g_error_free(error);
    return;
  }
  say("launched " + std::to_string(l.child) + " " + identity);
  g_child_watch_add(
      l.child,
      +[](GPid pid, gint status, gpointer data) {
        auto& launcher = *static_cast<Launcher*>(data);
        launcher.child = 0;
        g_spawn_close_pid(pid);
        say("exited " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
      },
      &l);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    say("failed usage: qv-test-launcher glib|token|none|unknown <program> [arguments...]");
    return 2;
  }
  g_set_prgname("qv-test-launcher");
  gtk_init();
  Launcher launcher{argv[1], {}, g_main_loop_new(nullptr, FALSE)};
  for (int i = 2; i < argc; ++i) {
    char* quoted = g_shell_quote(argv[i]);
    launcher.command_line += (i > 2 ? " " : "") + std::string(quoted);
    g_free(quoted);
  }
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer data) -> gboolean {
        auto& l = *static_cast<Launcher*>(data);
        if (l.child > 0) kill(l.child, SIGTERM);
        g_main_loop_quit(l.loop);
        return G_SOURCE_REMOVE;
      },
      &launcher);

  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "Launcher");
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey* controller, guint, guint, GdkModifierType,
                                  gpointer data) -> gboolean {
                     auto& l = *static_cast<Launcher*>(data);
                     if (!l.launched) {
                       l.launched = true;
                       launch(l, gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)));
                     }
                     return TRUE;
                   }),
                   &launcher);
  gtk_widget_add_controller(window, keys);
  g_signal_connect_swapped(window, "map", G_CALLBACK(+[](gpointer) { say("ready"); }), nullptr);
  gtk_window_present(GTK_WINDOW(window));
  g_main_loop_run(launcher.loop);
  // Still running at SIGTERM: the child was asked to end; wait for it here.
  if (launcher.child > 0) waitpid(launcher.child, nullptr, 0);
  gtk_window_destroy(GTK_WINDOW(window));
  g_main_loop_unref(launcher.loop);
  return 0;
}
