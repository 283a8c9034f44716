#pragma once

// Handing things to the rest of the desktop. Both calls return at once; what
// the desktop makes of them is not reported (a failure is dropped).

#include <string>
#include <string_view>

namespace shell::detail::backend {

// Opens `uri` with the desktop's default handler for its scheme (through the
// desktop portal when sandboxed). Main thread.
void open_with_default_handler(const std::string& uri);

// Shows the item at absolute `path` in the file manager
// (org.freedesktop.FileManager1.ShowItems on the session bus). Main thread.
void reveal_in_file_manager(const std::string& path);

// Whether the desktop entry `desktop_id` ("<id>.desktop") is the default
// handler of x-scheme-handler/<scheme>. Any thread.
bool is_default_scheme_handler(const std::string& scheme, std::string_view desktop_id);

}  // namespace shell::detail::backend
