#include "platform/gtk/downloads_gtk.hpp"

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "backend/download_files.hpp"
#include "downloads/download_folder.hpp"
#include "downloads/download_name.hpp"
#include "paths/environment.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/signal.hpp"
#include "platform/glib/worker.hpp"
#include "platform/gtk/download_notice_gtk.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::gtk {
namespace {

namespace dl = detail::downloads;

// One download, shared by its signal handlers; main thread only.
struct Download {
  std::string name;       // the sanitised suggestion
  std::string folder;     // where it goes, once known
  std::string temporary;  // its bytes, until moved into place
  std::string failure;    // why we stopped it, when we did
  bool ended = false;     // failed or cancelled
  GObjectPtr<GtkWidget> notice;
};
using Shared = std::shared_ptr<Download>;

struct Reserved {
  std::string folder;
  std::string temporary;
};

// The folder and a temporary file in it. Blocks: a worker's job.
std::expected<Reserved, std::string> reserve() {
  auto folder = dl::download_folder(detail::paths::current_environment());
  if (!folder) return std::unexpected(folder.error());
  auto temporary = dl::reserve_temporary(*folder);
  if (!temporary) return std::unexpected(temporary.error());
  return Reserved{*folder, *temporary};
}

void discard(const std::string& temporary) {
  if (temporary.empty()) return;
  // WebKit may write beside the destination before the bytes are complete.
  const std::string partial = temporary + ".wkdownload";
  glib::run_in_worker(
      nullptr,
      [temporary, partial] {
        dl::discard_temporary(partial);
        dl::discard_temporary(temporary);
        return true;
      },
      [](bool) {});
}

GtkWindow* window_of_download(WebKitDownload* download) {
  auto* view = webkit_download_get_web_view(download);
  auto* root = view ? gtk_widget_get_root(GTK_WIDGET(view)) : nullptr;
  return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

// Cancels the download if it still exists when the user asks.
std::function<void()> canceller(WebKitDownload* download) {
  auto weak = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  g_weak_ref_init(weak.get(), download);
  return [weak] {
    if (auto* d = static_cast<WebKitDownload*>(g_weak_ref_get(weak.get()))) {
      webkit_download_cancel(d);
      g_object_unref(d);
    }
  };
}

gboolean decide_destination(WebKitDownload* download, const char* suggested, const Shared& d) {
  d->name = dl::sanitize_file_name(suggested ? suggested : "");
  d->notice =
      adopt(add_download_notice(window_of_download(download), d->name, canceller(download)));
  // The engine waits, the download paused, until the destination is set.
  glib::run_in_worker(download, reserve, [download, d](std::expected<Reserved, std::string> r) {
    if (!r) {
      d->failure = r.error();
      webkit_download_cancel(download);
      return;
    }
    d->folder = r->folder;
    d->temporary = r->temporary;
    if (d->ended) return discard(d->temporary);
    // The file there is the empty one we made for this download alone.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, d->temporary.c_str());
  });
  return TRUE;
}

void received(WebKitDownload* download, const Shared& d) {
  auto* response = webkit_download_get_response(download);
  const bool sized = response && webkit_uri_response_get_content_length(response) > 0;
  notice_progress(d->notice.get(), sized ? webkit_download_get_estimated_progress(download) : -1,
                  webkit_download_get_received_data_length(download));
}

void failed(WebKitDownload*, GError* error, const Shared& d) {
  d->ended = true;
  const bool by_user =
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) &&
      d->failure.empty();
  if (!d->failure.empty()) g_warning("download of %s: %s", d->name.c_str(), d->failure.c_str());
  discard(d->temporary);
  notice_failed(d->notice.get(), d->name, by_user);
}

// Emitted after "failed" too: only a download that did not fail is placed.
void finished(WebKitDownload* download, const Shared& d) {
  if (d->ended || d->temporary.empty()) return;
  glib::run_in_worker(
      download,
      [temporary = d->temporary, folder = d->folder, name = d->name] {
        return dl::move_into_place(temporary, folder, name);
      },
      [d](std::expected<std::string, std::string> placed) {
        if (placed) return notice_saved(d->notice.get(), *placed);
        g_warning("download of %s: %s", d->name.c_str(), placed.error().c_str());
        discard(d->temporary);
        notice_failed(d->notice.get(), d->name, false);
      });
}

void follow(WebKitDownload* download) {
  auto d = std::make_shared<Download>();
  glib::connect<gboolean(WebKitDownload*, const char*)>(
      download, "decide-destination", [d](WebKitDownload* dl, const char* suggested) {
        return decide_destination(dl, suggested, d);
      });
  glib::connect<void(WebKitDownload*, guint64)>(
      download, "received-data", [d](WebKitDownload* dl, guint64) { received(dl, d); });
  glib::connect<void(WebKitDownload*, GError*)>(
      download, "failed", [d](WebKitDownload* dl, GError* error) { failed(dl, error, d); });
  glib::connect<void(WebKitDownload*)>(download, "finished",
                                       [d](WebKitDownload* dl) { finished(dl, d); });
}

}  // namespace

void watch_downloads(WebKitNetworkSession* session) {
  glib::connect<void(WebKitNetworkSession*, WebKitDownload*)>(
      session, "download-started", [](WebKitNetworkSession*, WebKitDownload* d) { follow(d); });
}

}  // namespace shell::gtk
