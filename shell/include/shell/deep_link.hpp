#pragma once

// The deep-link facility: the desktop hands a link of one of the application's
// URL schemes to a new launch as a command-line argument. The facility takes
// such links from the first launch's arguments and from every later launch the
// single-instance facility hands over, raises URL_OPENED_EVENT with them and
// keeps the latest list as the current links.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/events.hpp"

namespace shell {

// Native listeners and pages hear the opened links under this name; the
// payload is a JSON array of absolute URL strings.
inline constexpr std::string_view URL_OPENED_EVENT = "deep-link://new-url";

// A real link always fits; anything beyond is skipped.
inline constexpr std::size_t MAX_OPENED_LINKS = 16;
inline constexpr std::size_t MAX_LINK_BYTES = 4096;

// The arguments (program path excluded) that are absolute URLs of one of
// `schemes`, serialised by the URL parser, at most MAX_OPENED_LINKS of them,
// each at most MAX_LINK_BYTES long before and after parsing.
std::vector<std::string> links_in(const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& schemes);

struct DeepLinkOptions {
  // Tests only: the first launch's command line (program path first) in place
  // of this process's.
  std::optional<std::vector<std::string>> launch_arguments;
};

// Takes its scheme list from the context's facility settings
// ("deep-link" -> "desktop" -> "schemes"). Register it before the
// single-instance facility.
Facility deep_link(DeepLinkOptions options = {});

// Calls `handler` with the URLs each time the facility raises its event (on
// the main thread). The first launch's links are raised on the first turn of
// the event loop, after the setup step, so a handler registered there hears them.
EventId on_open_url(const AppHandle& app, EventHandler handler);

// The most recent list of links the facility raised; empty before the first.
std::vector<std::string> current_links(const AppHandle& app);

}  // namespace shell
