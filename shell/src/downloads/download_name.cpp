#include "downloads/download_name.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace shell::detail::downloads {
namespace {

// One UTF-8 character at the front of `text`: its code point and length, or
// nothing when the bytes there are not well-formed UTF-8.
struct Decoded {
  char32_t code;
  std::size_t length;
};

std::optional<Decoded> decode(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const auto b0 = byte(0);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, code = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, code = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode's end are not UTF-8.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Decoded{code, length};
}

// Control characters, and the marks that reorder text: "cod.exe" can be made
// to show as "exe.doc" with them.
bool unwanted(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// The length of the longest prefix of `text` (valid UTF-8) that fits in
// `limit` bytes without splitting a character.
std::size_t fitting_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// Extensions that only read as one with the part before them.
constexpr std::array<std::string_view, 5> DOUBLE = {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst",
                                                    ".tar.lz"};
// Past this, the text after the last dot is part of the name, not a type.
constexpr std::size_t MAX_EXTENSION_BYTES = 16;

// Where the extension starts in `name` (name.size() when it has none). A name's
// leading dot never starts one.
std::size_t extension_start(std::string_view name) {
  for (const auto ext : DOUBLE)
    if (name.size() > ext.size() && name.ends_with(ext)) return name.size() - ext.size();
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > MAX_EXTENSION_BYTES)
    return name.size();
  return dot;
}

bool trimmed(char c) { return c == '.' || c == ' '; }

// `stem` + `middle` + `ext`, the stem cut so that the whole stays within
// MAX_NAME_BYTES; the stem keeps at least one character.
std::string fit(std::string_view stem, std::string_view middle, std::string_view ext) {
  const std::size_t tail = middle.size() + ext.size();
  const std::size_t room = tail < MAX_NAME_BYTES ? MAX_NAME_BYTES - tail : 1;
  std::size_t keep = fitting_prefix(stem, room);
  if (keep == 0 && !stem.empty()) keep = decode(stem) ? decode(stem)->length : 1;
  auto kept = stem.substr(0, keep);
  // A cut can leave a space or dot at the stem's end.
  while (!kept.empty() && trimmed(kept.back()) && middle.empty()) kept.remove_suffix(1);
  return std::string(kept) + std::string(middle) + std::string(ext);
}

}  // namespace

std::string sanitize_file_name(std::string_view suggested) {
  std::string clean;
  clean.reserve(suggested.size());
  while (!suggested.empty()) {
    const auto d = decode(suggested);
    if (!d) {
      clean += '_';
      suggested.remove_prefix(1);
      continue;
    }
    if (d->code == '/' || d->code == '\\' || unwanted(d->code))
      clean += '_';
    else
      clean.append(suggested.substr(0, d->length));
    suggested.remove_prefix(d->length);
  }
  std::string_view name = clean;
  while (!name.empty() && trimmed(name.front())) name.remove_prefix(1);
  while (!name.empty() && trimmed(name.back())) name.remove_suffix(1);
  if (name.empty()) return std::string(FALLBACK_NAME);
  if (name.size() <= MAX_NAME_BYTES) return std::string(name);
  const auto ext_at = extension_start(name);
  auto result = fit(name.substr(0, ext_at), {}, name.substr(ext_at));
  return result.empty() ? std::string(FALLBACK_NAME) : result;
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const auto ext_at = extension_start(name);
  return fit(name.substr(0, ext_at), " (" + std::to_string(n) + ")", name.substr(ext_at));
}

}  // namespace shell::detail::downloads
