#pragma once

#include <webkit/webkit.h>

#include <cstdint>

#include "shell/context.hpp"

namespace shell::gtk {

// Names our web-process extension to the web context, with what it needs to
// know: the page interface and which origins the table admits at all. Once,
// before the context's first web process starts.
void offer_page_channel(WebKitWebContext* context, const Context& app);

// Answers the calls of `view`'s pages, which the extension sends with the
// calling frame's origin, and carries their documents' events back.
void watch_page_channel(WebKitWebView* view);

// Calls that reached this process since it started: what tests and
// benchmarks read to show that a frame's traffic stopped in the web process.
std::uint64_t page_calls_received();

}  // namespace shell::gtk
