// A window's web process on WebKitGTK. The engine reports a process that ended
// (and why) and one that stopped answering; it does nothing more: the view
// keeps the dead page's last frame. What to do about it is the program's, so
// the facts go to the portable core and nothing is decided here.
#include "platform/gtk/web_process_watch.hpp"

#include <dirent.h>
#include <glib-unix.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "backend/page_process.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/guard.hpp"
#include "platform/glib/signal.hpp"
#include "platform/glib/worker.hpp"
#include "platform/gtk/download_notice_gtk.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "policy/page_memory.hpp"

namespace shell::gtk {
namespace {

constexpr const char* NOTICE_KEY = "qv-page-notice";

void report(WebKitWebView* view, PageProcessChange change) {
  const char* uri = webkit_web_view_get_uri(view);
  if (const auto* label = label_of(view); label && delegate())
    delegate()->page_process_changed({*label, change, uri ? uri : ""});
}

PageProcessChange change_for(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return PageProcessChange::exceeded_memory;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return PageProcessChange::ended_by_program;
    case WEBKIT_WEB_PROCESS_CRASHED:
      break;
  }
  return PageProcessChange::crashed;
}

// The engine does not carry a per-host certificate exception into a network
// process it restarts after a crash: the next load of a trusted host fails on
// the certificate. The same certificate for a listed host is the one the build
// trusts; the trust is given again and the load retried, once a second at
// most, so that a certificate the session still refuses cannot loop.
bool trust_again(WebKitWebView* view, const char* failing_uri, GTlsCertificate* certificate) {
  const auto& trust = state().context ? state().context->extra_trust : std::nullopt;
  if (!trust || !failing_uri || !certificate) return false;
  const glib::Owned<GUri, g_uri_unref> uri(g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr));
  const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
  if (!host || std::find(trust->hosts.begin(), trust->hosts.end(), host) == trust->hosts.end())
    return false;
  auto trusted = adopt(g_tls_certificate_new_from_pem(trust->pem.c_str(), -1, nullptr));
  if (!trusted || !g_tls_certificate_is_same(trusted.get(), certificate)) return false;
  const auto now = g_get_monotonic_time();
  auto* last = static_cast<gint64*>(g_object_get_data(G_OBJECT(view), "qv-trusted-again"));
  if (last && now - *last < G_USEC_PER_SEC) return false;
  auto* stamp = g_new(gint64, 1);
  *stamp = now;
  g_object_set_data_full(G_OBJECT(view), "qv-trusted-again", stamp, g_free);
  auto* session = webkit_web_view_get_network_session(view);
  for (const auto& h : trust->hosts)
    webkit_network_session_allow_tls_certificate_for_host(session, trusted.get(), h.c_str());
  webkit_web_view_load_uri(view, failing_uri);
  return true;
}

void give_trust(WebKitNetworkSession* session, const ExtraTrust& trust) {
  auto certificate = adopt(g_tls_certificate_new_from_pem(trust.pem.c_str(), -1, nullptr));
  if (!session || !certificate) return;
  for (const auto& host : trust.hosts)
    webkit_network_session_allow_tls_certificate_for_host(session, certificate.get(), host.c_str());
}

// A fetch that fails on the certificate tells nobody: so the network process
// itself is watched (a pidfd turns readable when it ends, and reaps nothing),
// and the trust is given again the moment it has gone, which also starts its
// successor with the exception in place.
struct NetworkWatch {
  pid_t pid = 0;
  guint source = 0;
  bool looking = false;
  // After a death: the dead one, and how often its successor was looked for.
  // A trust given while the engine still talks to the dead process is lost
  // with it, so the successor gets it again once it is there.
  pid_t gone = 0;
  int tries = 0;
};
NetworkWatch network_watch;

// Read in a worker: /proc is not a file system the main thread waits on, but
// a scan of it is no work for the main thread either.
std::optional<pid_t> network_process() {
  std::optional<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (const dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // not on the loop: a worker (watch_network_process), reading procfs.
    std::ifstream in("/proc/" + name + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    const auto open = stat.find('(');
    if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size())
      continue;
    char status = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &status, &parent) != 2) continue;
    // The kernel keeps 15 characters of the name.
    if (parent == getpid() && status != 'Z' &&
        stat.compare(open + 1, close - open - 1, "WebKitNetworkPr") == 0)
      found = std::stoi(name);
  }
  closedir(proc);
  return found;
}

void watch_network_process();

void give_trust_again() {
  glib::guarded("network process trust", [] {
    auto& s = state();
    if (!s.context || !s.context->extra_trust) return;
    give_trust(s.session.get(), *s.context->extra_trust);
    give_trust(s.private_session.get(), *s.context->extra_trust);
  });
}

// Every 100 ms for 5 s at most: the engine starts the successor on its next request.
constexpr int SUCCESSOR_TRIES = 50;

gboolean look_for_successor(gpointer) noexcept {
  watch_network_process();
  return G_SOURCE_REMOVE;
}

gboolean on_network_process_gone(gint fd, GIOCondition, gpointer) noexcept {
  close(fd);
  const pid_t gone = network_watch.pid;
  network_watch = {};
  network_watch.gone = gone;
  give_trust_again();
  g_timeout_add(100, look_for_successor, nullptr);
  return G_SOURCE_REMOVE;
}

// Once a load has committed the network process exists; until it is found,
// each committed load looks again.
void watch_network_process() {
  if (network_watch.source || network_watch.looking) return;
  network_watch.looking = true;
  glib::run_in_worker(nullptr, network_process, [](std::optional<pid_t> pid) {
    network_watch.looking = false;
    if (network_watch.source) return;
    if (!pid || *pid == network_watch.gone) {
      if (network_watch.gone && ++network_watch.tries < SUCCESSOR_TRIES)
        g_timeout_add(100, look_for_successor, nullptr);
      return;
    }
    if (network_watch.gone) {
      network_watch.gone = 0;
      give_trust_again();
    }
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, *pid, 0));
    if (fd < 0) return;
    network_watch.pid = *pid;
    network_watch.source = g_unix_fd_add(fd, G_IO_IN, on_network_process_gone, nullptr);
  });
}

GtkWidget* notice_of(GtkWindow* window) {
  return window ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), NOTICE_KEY))
                : nullptr;
}

void remove_notice(GtkWindow* window) {
  auto* notice = notice_of(window);
  if (!notice) return;
  if (auto* area = gtk_widget_get_parent(notice)) gtk_box_remove(GTK_BOX(area), notice);
  g_object_set_data(G_OBJECT(window), NOTICE_KEY, nullptr);
}

std::uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? std::uint64_t(pages) * std::uint64_t(size) : 0;
}

}  // namespace

void watch_web_process(WebKitWebView* view) {
  glib::connect<void(WebKitWebView*, WebKitWebProcessTerminationReason)>(
      view, "web-process-terminated",
      [](WebKitWebView* v, WebKitWebProcessTerminationReason r) { report(v, change_for(r)); });
  glib::connect<void(WebKitWebView*, GParamSpec*)>(
      view, "notify::is-web-process-responsive", [](WebKitWebView* v, GParamSpec*) {
        report(v, webkit_web_view_get_is_web_process_responsive(v)
                      ? PageProcessChange::responsive
                      : PageProcessChange::unresponsive);
      });
  glib::connect<gboolean(WebKitWebView*, const char*, GTlsCertificate*, GTlsCertificateFlags)>(
      view, "load-failed-with-tls-errors",
      [](WebKitWebView* v, const char* uri, GTlsCertificate* certificate, GTlsCertificateFlags) {
        return static_cast<gboolean>(trust_again(v, uri, certificate));
      });
  if (state().context && state().context->extra_trust)
    glib::connect<void(WebKitWebView*, WebKitLoadEvent)>(view, "load-changed",
                                                         [](WebKitWebView*, WebKitLoadEvent event) {
                                                           if (event == WEBKIT_LOAD_COMMITTED)
                                                             watch_network_process();
                                                         });
}

GObjectPtr<WebKitWebContext> web_context_with_memory_ceiling(const Context& context) {
  const glib::Owned<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free> settings(
      webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(
      settings.get(),
      detail::page_memory_limit_mib(context.page_memory_limit_mib, physical_memory()));
  // The engine's own thresholds (fractions of the limit) still free caches
  // first; past the whole limit the process is stopped. A runaway page grows
  // by more than a gigabyte a second, so the engine looks twice a second
  // rather than every 30 s.
  webkit_memory_pressure_settings_set_kill_threshold(settings.get(), 1.0);
  webkit_memory_pressure_settings_set_poll_interval(settings.get(), 0.5);
  return adopt(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings.get(), nullptr)));
}

std::optional<PageNotice> page_notice(std::string_view label) {
  auto* notice = notice_of(window_of(label));
  if (!notice) return std::nullopt;
  PageNotice out;
  for (auto* c = gtk_widget_get_first_child(notice); c; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_LABEL(c)) out.text = gtk_label_get_text(GTK_LABEL(c));
    if (GTK_IS_BUTTON(c)) out.buttons.emplace_back(gtk_button_get_label(GTK_BUTTON(c)));
  }
  return out;
}

bool press_page_notice(std::string_view label, std::string_view button) {
  auto* notice = notice_of(window_of(label));
  for (auto* c = notice ? gtk_widget_get_first_child(notice) : nullptr; c;
       c = gtk_widget_get_next_sibling(c))
    if (GTK_IS_BUTTON(c) && button == gtk_button_get_label(GTK_BUTTON(c)))
      return gtk_widget_activate(c);
  return false;
}

std::vector<GObjectPtr<WebKitWebView>> hold_every_view() {
  std::vector<GObjectPtr<WebKitWebView>> out;
  for (const auto& window : state().windows) {
    auto* view = window.view;
    if (!view) continue;
    // Developer extras come on with the inspector's first opening.
    const bool inspected =
        webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view));
    if (!inspected || !webkit_web_view_get_is_web_process_responsive(view))
      out.push_back(GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref(view))));
  }
  return out;
}

void end_web_processes(std::vector<GObjectPtr<WebKitWebView>> views) {
  for (auto& view : views) webkit_web_view_terminate_web_process(view.get());
}

}  // namespace shell::gtk

namespace shell::detail::backend {

using namespace shell::gtk;

void end_page_process(std::string_view label) {
  if (auto* w = window_of(label)) webkit_web_view_terminate_web_process(web_view_of(w));
}

void show_page_notice(std::string_view label, const PageNotice& notice,
                      std::function<void(const std::string&)> chosen) {
  auto* window = window_of(label);
  auto* area = window ? notice_area_of(window) : nullptr;
  if (!area) return;
  remove_notice(window);
  auto* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_name(box, "page-notice");
  gtk_widget_add_css_class(box, "app-notification");
  auto* text = gtk_label_new(notice.text.c_str());
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_widget_set_hexpand(text, TRUE);
  gtk_box_append(GTK_BOX(box), text);
  for (const auto& name : notice.buttons) {
    auto* b = gtk_button_new_with_label(name.c_str());
    gtk_widget_set_valign(b, GTK_ALIGN_CENTER);
    glib::connect<void(GtkButton*)>(b, "clicked", [window, chosen, name](GtkButton*) {
      remove_notice(window);
      if (chosen) chosen(name);
    });
    gtk_box_append(GTK_BOX(box), b);
  }
  // The download rows stay below it.
  gtk_box_prepend(GTK_BOX(area), box);
  g_object_set_data(G_OBJECT(window), NOTICE_KEY, box);
}

void hide_page_notice(std::string_view label) { remove_notice(window_of(label)); }

}  // namespace shell::detail::backend
