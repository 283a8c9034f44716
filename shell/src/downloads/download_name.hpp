#pragma once

// File names for downloads. A server or page suggests the name, so it is
// untrusted: it must not leave the download folder, hide itself, carry
// control characters into a file manager, or exceed what the file system takes.
// Text only: nothing here touches the file system.

#include <cstddef>
#include <string>
#include <string_view>

namespace shell::detail::downloads {

// The longest name most Linux file systems take, in bytes.
inline constexpr std::size_t MAX_NAME_BYTES = 255;
// What a name that sanitising leaves empty becomes.
inline constexpr std::string_view FALLBACK_NAME = "download";

// A safe file name made from `suggested`: valid UTF-8 (bad bytes become '_'),
// no '/' or '\\' (they become '_'), no control or direction-changing
// characters (they become '_'), no leading dots or spaces and no trailing dots
// or spaces, at most MAX_NAME_BYTES bytes with its extension kept and UTF-8
// cut on a character boundary; FALLBACK_NAME when nothing is left.
std::string sanitize_file_name(std::string_view suggested);

// `name` (already sanitised) for the `n`th try: n == 0 is the name itself,
// then "report (1).csv", "report (2).csv"; a name without an extension gets
// " (n)" at its end. The stem is shortened, on a character boundary, so that
// the result stays within MAX_NAME_BYTES.
std::string numbered_name(std::string_view name, unsigned n);

}  // namespace shell::detail::downloads
