/*
 * Builds RGBA images from checked sizes and pixels, and gets bytes from base64 text, JSON values
 * or files. Each byte source takes a cap from its caller and returns either the bytes or a short
 * error text. bytes_from_json passes strings on to decode_base64, so both forms obey the same cap.
 * No function keeps state between calls.
 */
#include "images/image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace shell::detail {

std::expected<Image, std::string> image_from_rgba(std::int64_t width, std::int64_t height,
                                                  std::vector<std::uint8_t> pixels) {
  // Tested while still signed: cast to unsigned first, -1 would turn into a huge width.
  if (width < 1 || height < 1) return std::unexpected("width and height must be at least 1");
  // Each side alone is within the cap, so the product cannot overflow.
  if (static_cast<std::uint64_t>(width) > MAX_IMAGE_PIXELS ||
      static_cast<std::uint64_t>(height) > MAX_IMAGE_PIXELS ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > MAX_IMAGE_PIXELS)
    return std::unexpected("an image may have at most " + std::to_string(MAX_IMAGE_PIXELS) +
                           " pixels");
  // Four bytes a pixel, and the size must match exactly: 2 x 3 pixels need 24 bytes, neither more
  // nor fewer.
  const auto expected = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  if (pixels.size() != expected)
    return std::unexpected("RGBA data of " + std::to_string(pixels.size()) + " bytes for " +
                           std::to_string(width) + " x " + std::to_string(height) +
                           " pixels; expected " + std::to_string(expected));
  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba = std::move(pixels);
  return image;
}

namespace {

// A character's position is its six-bit value. The array also holds a terminating zero, so loops
// over it stop at 64.
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte to its six-bit value, with -1 for bytes outside the alphabet; hence the signed
// element type.
constexpr std::array<std::int8_t, 256> reverse_alphabet() {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
  return table;
}

std::string too_many(std::size_t max_bytes) {
  return "more than " + std::to_string(max_bytes) + " bytes";
}

}  // namespace

// Padding is optional, but white space and the URL variant's '-' and '_' are refused. Unused low
// bits in the last character are ignored.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text,
                                                                    std::size_t max_bytes) {
  static constexpr auto REVERSE = reverse_alphabet();
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A lone last character carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::unexpected(std::string("not base64: truncated"));
  // The exact decoded size, known before anything is allocated: each four characters give three
  // bytes, and two or three left over give one or two. "TWFuTQ" has six characters, so 3 + 1 = 4
  // bytes.
  if (text.size() / 4 * 3 + (text.size() % 4 ? text.size() % 4 - 1 : 0) > max_bytes)
    return std::unexpected(too_many(max_bytes));
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const auto v = REVERSE[static_cast<unsigned char>(c)];
    if (v < 0) return std::unexpected(std::string("not base64: unexpected character"));
    // Each character adds six bits at the low end. "TWFu" has the values 19, 22, 5 and 46, which
    // make 0x4D616E, the bytes of "Man".
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // Two characters hold 12 bits, of which the top eight are the byte: "TQ" gives 19 * 64 + 16 =
  // 1232, and 1232 >> 4 is 77, 'M'. Three hold 18 bits, hence the shifts by 10 and 2 below.
  if (count == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups: four bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) out.push_back(ALPHABET[(v >> shift) & 63]);
  }
  // One or two bytes are left, placed at the top of the 24 bits as in a full group. The single
  // byte 0x4D gives the values 19 and 16, so "TQ==".
  if (const auto rest = bytes.size() - i) {
    std::uint32_t v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    out.push_back(ALPHABET[(v >> 18) & 63]);
    out.push_back(ALPHABET[(v >> 12) & 63]);
    out.push_back(rest == 2 ? ALPHABET[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> bytes_from_json(const nlohmann::json& value,
                                                                      std::size_t max_bytes) {
  if (value.is_string()) return decode_base64(value.get_ref<const std::string&>(), max_bytes);
  if (!value.is_array())
    return std::unexpected(std::string("expected a base64 string or an array of bytes"));
  if (value.size() > max_bytes) return std::unexpected(too_many(max_bytes));
  std::vector<std::uint8_t> out;
  out.reserve(value.size());
  for (const auto& b : value) {
    // 1.0 is refused because it is stored as a floating-point number. An unsigned value past the
    // signed range turns negative in the conversion and is refused too.
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
      return std::unexpected(std::string("expected an array of whole numbers from 0 to 255"));
    out.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> read_image_file(const std::string& path,
                                                                      std::size_t max_bytes) {
  if (path.empty() || path.front() != '/') return std::unexpected(std::string("must be absolute"));
  // O_NONBLOCK: opening a FIFO must not hang; everything but a regular file is
  // refused right after, on the descriptor, so nothing can swap the file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link; links in
    // parent folders are still followed.
    if (errno == ELOOP) return std::unexpected(std::string("is a symbolic link"));
    return std::unexpected(std::string("cannot open: ") + std::strerror(errno));
  }
  // Closes the descriptor on every return below. It is created after the failure check, so it
  // never holds a negative one.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(std::string("cannot read its status"));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("not a regular file"));
  // Refuses a large file before reserving memory for it; the loop repeats the check on the bytes
  // actually read.
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
    return std::unexpected(too_many(max_bytes));
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(info.st_size));
  std::array<std::uint8_t, 65536> chunk;
  for (;;) {
    // not on the loop: callers run it on a worker (ops/image.cpp).
    const auto n = ::read(fd, chunk.data(), chunk.size());
    // A signal arrived before any data was read, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string("cannot read: ") + std::strerror(errno));
    if (n == 0) break;
    // A file that grows while read (or reports no size, as in /proc) stays capped.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes)
      return std::unexpected(too_many(max_bytes));
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  }
  return out;
}

}  // namespace shell::detail
