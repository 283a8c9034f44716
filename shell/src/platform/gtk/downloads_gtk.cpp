/*
 * Connects WebKit's download signals to the portable dl::Download and to the notice row.
 * watch_downloads calls follow for each download the session starts; follow makes one lifecycle
 * object, held by the signal handlers, and one shared slot for the notice. Signals go into the
 * lifecycle, and the hooks from hooks_for are its way back: setting the destination, cancelling,
 * running work in a worker and updating the notice.
 */
#include "platform/gtk/downloads_gtk.hpp"

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "backend/download_files.hpp"
#include "backend/folders.hpp"
#include "downloads/download_lifecycle.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/signal.hpp"
#include "platform/glib/worker.hpp"
#include "platform/gtk/download_notice_gtk.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::gtk {
namespace {

namespace dl = detail::downloads;

// Null when the download has no web view or the view is not in a window; the download then goes on
// without a notice, since the notice functions accept null.
GtkWindow* window_of_download(WebKitDownload* download) {
  auto* view = webkit_download_get_web_view(download);
  auto* root = view ? gtk_widget_get_root(GTK_WIDGET(view)) : nullptr;
  return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

// Cancels the download if it still exists when the user asks.
std::function<void()> canceller(WebKitDownload* download) {
  // A GWeakRef must stay at one address once initialised, and a std::function must be copyable, so
  // the copies share one on the heap.
  auto weak = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  g_weak_ref_init(weak.get(), download);
  return [weak] {
    // Gives a real reference or null, so the download cannot go away during the cancel; the
    // reference is released right after.
    if (auto* d = static_cast<WebKitDownload*>(g_weak_ref_get(weak.get()))) {
      webkit_download_cancel(d);
      g_object_unref(d);
    }
  };
}

// What the portable lifecycle asks of the engine and of the notice.
dl::DownloadHooks hooks_for(WebKitDownload* download,
                            std::shared_ptr<GObjectPtr<GtkWidget>> notice) {
  dl::DownloadHooks hooks;
  hooks.files = {detail::backend::download_folder, dl::reserve_temporary, dl::move_into_place,
                 dl::discard_temporary};
  // The task holds the download until `then` has run.
  hooks.in_worker = [download](std::function<void()> work, std::function<void()> then) {
    glib::run_in_worker(
        download,
        [work = std::move(work)] {
          work();
          return true;
        },
        [then = std::move(then)](bool) { then(); });
  };
  hooks.set_destination = [download](const std::string& path) {
    // Without this WebKit fails a download whose destination already exists.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, path.c_str());
  };
  hooks.cancel = [download] { webkit_download_cancel(download); };
  hooks.progress = [notice](double fraction, std::uint64_t bytes) {
    notice_progress(notice->get(), fraction, bytes);
  };
  hooks.saved = [notice](const std::string& path) { notice_saved(notice->get(), path); };
  hooks.failed = [notice](const std::string& name, bool by_user) {
    notice_failed(notice->get(), name, by_user);
  };
  // WebKit may write beside the destination before the bytes are complete.
  hooks.partial_suffixes = {".wkdownload"};
  return hooks;
}

void follow(WebKitDownload* download) {
  // An empty slot, because the hooks are made before the row exists; decide-destination fills it,
  // and the hooks read it at each call.
  auto notice = std::make_shared<GObjectPtr<GtkWidget>>();
  auto d = std::make_shared<dl::Download>(hooks_for(download, notice));
  glib::connect<gboolean(WebKitDownload*, const char*)>(
      download, "decide-destination", [d, notice](WebKitDownload* dl, const char* suggested) {
        const auto name = d->destination_asked(suggested ? suggested : "");
        *notice = adopt(add_download_notice(window_of_download(dl), name, canceller(dl)));
        // The engine waits, the download paused, until the destination is set.
        return TRUE;
      });
  glib::connect<void(WebKitDownload*, guint64)>(
      download, "received-data", [d](WebKitDownload* dl, guint64) {
        auto* response = webkit_download_get_response(dl);
        // WebKit gives length 0 when the server sent none; -1 then stands for an unknown size, as
        // in notice_progress.
        const bool sized = response && webkit_uri_response_get_content_length(response) > 0;
        d->received(sized ? webkit_download_get_estimated_progress(dl) : -1,
                    webkit_download_get_received_data_length(dl));
      });
  glib::connect<void(WebKitDownload*, GError*)>(
      download, "failed", [d](WebKitDownload*, GError* error) {
        // The Cancel button ends up here as well: webkit_download_cancel makes WebKit emit
        // "failed" with this code.
        d->failed(
            g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER));
      });
  // Emitted after "failed" too: the lifecycle places only a download that did not fail.
  glib::connect<void(WebKitDownload*)>(download, "finished",
                                       [d](WebKitDownload*) { d->finished(); });
}

}  // namespace

// Call it once per session, before the first download: a second call would follow each download
// twice.
void watch_downloads(WebKitNetworkSession* session) {
  glib::connect<void(WebKitNetworkSession*, WebKitDownload*)>(
      session, "download-started", [](WebKitNetworkSession*, WebKitDownload* d) { follow(d); });
}

}  // namespace shell::gtk
