/*
 * Encodes a launch (working directory, arguments, optional startup identity) into bytes and
 * decodes such bytes back, giving a reason when they can't be read. The later form is a prefix
 * around a complete first-form message, so both directions hand the inner part to the first-form
 * code. The UTF-8 helpers at the top serve both sides: encoding repairs or drops text that
 * decoding would reject.
 */
#include "facilities/launch_notification.hpp"

#include <cstdint>

namespace shell::detail {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t sequence_length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  // 0xC0 and 0xC1 could only start overlong forms, so they fall through to 0, as do continuation
  // bytes standing alone.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is ill-formed; this also keeps the reads below in
  // range.
  if (s.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

}  // namespace

bool is_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = sequence_length(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

std::string to_utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t n = sequence_length(text);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skips a single byte and tries again from the next, so a cut-off sequence gives one
      // replacement per byte: E2 82 at the end becomes two U+FFFD.
      n = 1;
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

namespace {

using namespace std::string_view_literals;

// Starts every later form; 0xFF never occurs in UTF-8.
constexpr std::string_view LATER_FORM = "\xFFQVL"sv;
constexpr char STARTUP_FORM = '2';

std::expected<LaunchNotification, SkipReason> decode_first_form(std::string_view bytes) {
  if (!is_utf8(bytes)) return std::unexpected(SkipReason::ill_formed_utf8);
  // The first pair of zeros is the separator; later pairs are empty arguments. "/tmp", two zeros,
  // "app", two zeros, "x" gives the directory "/tmp" and the arguments "app", "" and "x".
  const std::size_t separator = bytes.find("\0\0"sv);
  if (separator == std::string_view::npos) return std::unexpected(SkipReason::no_separator);
  LaunchNotification out;
  out.working_directory = std::string(bytes.substr(0, separator));
  std::string_view rest = bytes.substr(separator + 2);
  for (;;) {
    const std::size_t end = rest.find('\0');
    // At the last argument end is npos and substr takes all that remains. The list therefore never
    // comes out empty: nothing after the separator gives one empty argument.
    out.arguments.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

bool is_startup_id(std::string_view text) {
  if (text.empty() || text.size() > STARTUP_ID_MAX) return false;
  // Bytes from 0x80 up fail whether char is signed (they are negative, below 0x21) or unsigned
  // (above 0x7E).
  for (const char c : text)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

std::expected<LaunchNotification, SkipReason> decode_launch(std::string_view bytes) {
  // Bytes that begin with 0xFF but lack the full prefix go to the first form too, which refuses
  // them as ill-formed UTF-8.
  if (!bytes.starts_with(LATER_FORM)) return decode_first_form(bytes);
  bytes.remove_prefix(LATER_FORM.size());
  if (bytes.size() < 2 || bytes[0] != STARTUP_FORM || bytes[1] != '\0')
    return std::unexpected(SkipReason::unknown_form);
  bytes.remove_prefix(2);
  const std::size_t end = bytes.find('\0');
  if (end == std::string_view::npos) return std::unexpected(SkipReason::no_separator);
  const std::string_view startup_id = bytes.substr(0, end);
  // An empty one is never sent (that launch goes in the first form), but means no identity.
  if (!startup_id.empty() && !is_startup_id(startup_id))
    return std::unexpected(SkipReason::bad_startup_id);
  // The prefix is gone by now, so the UTF-8 check in there sees only the inner message, which must
  // have its own separator.
  auto out = decode_first_form(bytes.substr(end + 1));
  if (out) out->startup_id = std::string(startup_id);
  return out;
}

std::string encode_launch(std::string_view working_directory,
                          const std::vector<std::string>& arguments) {
  std::string out;
  // A zero byte inside the directory could be taken for part of the separator, so such a directory
  // is left empty, which decodes as an empty string.
  if (is_utf8(working_directory) && working_directory.find('\0') == std::string_view::npos)
    out = working_directory;
  out.append(2, '\0');
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) out += '\0';
    out += to_utf8_lossy(arguments[i]);
  }
  return out;
}

std::string encode_launch(std::string_view working_directory,
                          const std::vector<std::string>& arguments, std::string_view startup_id) {
  // An empty or unfit identity gives plain first-form bytes, with no prefix at all.
  if (!is_startup_id(startup_id)) return encode_launch(working_directory, arguments);
  std::string out(LATER_FORM);
  out += STARTUP_FORM;
  out += '\0';
  out += startup_id;
  out += '\0';
  return out + encode_launch(working_directory, arguments);
}

std::vector<std::string> launch_messages(std::string_view working_directory,
                                         const std::vector<std::string>& arguments,
                                         std::string_view startup_id) {
  std::vector<std::string> out{encode_launch(working_directory, arguments, startup_id)};
  // Both encodings are equal when the identity was empty or unfit, and then nothing is sent twice.
  if (auto first_form = encode_launch(working_directory, arguments); first_form != out.front())
    out.push_back(std::move(first_form));
  return out;
}

// A variable that is set but empty counts as unset, so the next name is tried; with neither, the
// result is empty.
std::string startup_id_from(const std::function<std::string(std::string_view name)>& variable) {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    if (auto value = variable(name); !value.empty()) return value;
  return {};
}

std::string endpoint_name(std::string_view identifier) {
  std::string out(identifier);
  for (char& c : out)
    if (c == '-' || c == '.') c = '_';
  return out + "_si.sock";
}

}  // namespace shell::detail
