#pragma once

// The download notice: a small bar over the top of a window's page, one row
// per download, made of GTK widgets (not a page of ours, so no page can
// draw over it or read it). A row shows the file's name and progress, then
// "Open" and "Show in folder" once saved, or why it failed. It hides by itself
// NOTICE_LINGER after the download has ended, or at once with its close button.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace shell::gtk {

inline constexpr std::chrono::seconds NOTICE_LINGER{15};

// What a window's child is: `view` under an overlay that holds the notices.
GtkWidget* with_notice_area(WebKitWebView* view);
// The box over the page that holds a window's notices; null without one.
GtkWidget* notice_area_of(GtkWindow* window);
// The web view in a window's child as with_notice_area made it (or a bare view).
WebKitWebView* view_in(GtkWidget* child);

// A new row in `window`'s notice area, for a download of `name`, with a
// Cancel button that calls `cancel`. Null when the window has no notice area.
// The caller owns the returned reference.
GtkWidget* add_download_notice(GtkWindow* window, const std::string& name,
                               std::function<void()> cancel);
// `fraction` in [0, 1], or negative when the size is unknown.
void notice_progress(GtkWidget* notice, double fraction, std::uint64_t received_bytes);
void notice_saved(GtkWidget* notice, const std::string& path);
void notice_failed(GtkWidget* notice, const std::string& name, bool cancelled);

}  // namespace shell::gtk
