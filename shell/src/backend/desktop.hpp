#pragma once

// Handing things to the rest of the desktop and asking it. Every call returns
// at once; what the desktop makes of a hand-over is not reported (a failure
// is logged).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell::detail::backend {

// Opens `uri` with the desktop's default handler for its scheme (through the
// desktop portal when sandboxed). Main thread.
void open_with_default_handler(const std::string& uri);

// Shows the item at absolute `path` in the file manager
// (org.freedesktop.FileManager1.ShowItems on the session bus). Main thread.
void reveal_in_file_manager(const std::string& path);

// Tells `done`, later on the main thread, whether the application whose
// identifier is `identifier` is the desktop's default handler of URLs of
// `scheme` (on Linux: its desktop entry "<identifier>.desktop" for
// x-scheme-handler/<scheme>). Main thread.
void is_default_scheme_handler(const std::string& scheme, const std::string& identifier,
                               std::function<void(bool)> done);

// How this copy was installed, in the platform's own terms ("flatpak", "snap",
// "appimage" on Linux); nothing when nothing says. Any thread.
std::optional<std::string> bundle_type();

}  // namespace shell::detail::backend
