// Internals shared by the url_*.cpp files; not part of the public interface.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell::url_detail {

// Percent-encode sets, one bit each. Every byte >= 0x7F is in all of them, which is
// the same as UTF-8 percent-encoding whole code points above U+007E byte by byte.
enum EncodeSet : std::uint8_t {
  kC0Control = 1 << 0,
  kFragment = 1 << 1,
  kQuery = 1 << 2,
  kSpecialQuery = 1 << 3,
  kPath = 1 << 4,
  kUserinfo = 1 << 5,
};

inline constexpr std::array<std::uint8_t, 256> kEncodeTable = [] {
  std::array<std::uint8_t, 256> t{};
  auto add = [&t](std::string_view chars, std::uint8_t sets) {
    for (char ch : chars) t[static_cast<unsigned char>(ch)] |= sets;
  };
  constexpr std::uint8_t all = kC0Control | kFragment | kQuery | kSpecialQuery | kPath | kUserinfo;
  for (int b = 0; b < 0x20; ++b) t[b] = all;
  for (int b = 0x7F; b < 0x100; ++b) t[b] = all;
  add(" \"<>", kFragment | kQuery | kSpecialQuery | kPath | kUserinfo);
  add("`", kFragment | kPath | kUserinfo);
  add("#", kQuery | kSpecialQuery | kPath | kUserinfo);
  add("'", kSpecialQuery);
  add("?^{}", kPath | kUserinfo);
  add("/:;=@[\\]|", kUserinfo);
  return t;
}();

inline bool in_set(unsigned char b, EncodeSet set) { return (kEncodeTable[b] & set) != 0; }

inline void append_percent_encoded_byte(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char enc[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
  out.append(enc, 3);
}

inline void append_encoded(std::string& out, unsigned char b, EncodeSet set) {
  if (in_set(b, set)) {
    append_percent_encoded_byte(out, b);
  } else {
    out.push_back(static_cast<char>(b));
  }
}

// Appends in, percent-encoding bytes in set; copies clean runs in one go.
inline void append_encoded(std::string& out, std::string_view in, EncodeSet set) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (in_set(b, set)) {
      out.append(in.data() + run, i - run);
      append_percent_encoded_byte(out, b);
      run = i + 1;
    }
  }
  out.append(in.data() + run, in.size() - run);
}

inline bool is_scheme_char(int c);
inline bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline int hex_value(int c) { return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
inline bool is_scheme_char(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Length of the well-formed UTF-8 prefix of s (s.size() when all of s is well formed).
std::size_t valid_utf8_prefix(std::string_view s);
// Copies s with each ill-formed subsequence replaced by U+FFFD, as the Encoding
// Standard's UTF-8 decoder does.
std::string replace_ill_formed_utf8(std::string_view s);

// Host parser: appends the serialised host to out (domains lower-cased ASCII,
// IPv4 dotted decimal, IPv6 in brackets, opaque hosts percent-encoded).
bool parse_host(std::string_view input, bool is_opaque, std::string& out);

// Forbidden host code points; forbidden domain code points add C0 controls, '%' and DEL.
inline constexpr std::array<bool, 256> kForbiddenHost = [] {
  std::array<bool, 256> t{};
  for (char ch : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17))
    t[static_cast<unsigned char>(ch)] = true;
  return t;
}();
inline constexpr std::array<bool, 256> kForbiddenDomain = [] {
  std::array<bool, 256> t = kForbiddenHost;
  for (int b = 0; b < 0x20; ++b) t[b] = true;
  t['%'] = true;
  t[0x7F] = true;
  return t;
}();

// Domain to ASCII into out; false on failure.
bool domain_to_ascii(std::string_view domain, bool be_strict, std::string& out);

}  // namespace shell::url_detail
