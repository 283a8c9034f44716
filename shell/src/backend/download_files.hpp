#pragma once

// The file work of a download, on POSIX. Every call blocks on the file
// system: run them off the main thread. A download's bytes go to a temporary
// file of its own in the destination folder and reach their final name only
// when complete, without ever replacing a file that is there.

#include <expected>
#include <string>

namespace shell::detail::downloads {

// Creates `folder` (and its parents) if needed, and a new empty hidden file
// in it that nothing else can have: the download's temporary file. Its path.
std::expected<std::string, std::string> reserve_temporary(const std::string& folder);

// Moves `temporary` to `folder`/`name`, or, when a file of that name exists
// (or appears meanwhile), to the first free numbered name ("name (1).ext",
// ...). Never replaces a file. The final path.
std::expected<std::string, std::string> move_into_place(const std::string& temporary,
                                                        const std::string& folder,
                                                        const std::string& name);

// Removes the download's own temporary file, and nothing else.
void discard_temporary(const std::string& temporary);

}  // namespace shell::detail::downloads
