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

// Tells `done`, later on the main thread, whether the desktop entry
// `desktop_id` ("<id>.desktop") is the default handler of
// x-scheme-handler/<scheme>. Main thread.
void is_default_scheme_handler(const std::string& scheme, std::string desktop_id,
                               std::function<void(bool)> done);

// How this copy was installed, in the platform's own terms ("flatpak", "snap",
// "appimage" on Linux); nothing when nothing says. Any thread.
std::optional<std::string> bundle_type();

}  // namespace shell::detail::backend
