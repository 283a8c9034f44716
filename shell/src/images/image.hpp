#pragma once

// Images that pages make: straight (not premultiplied) 8-bit RGBA, rows top to
// bottom without padding. Every size is checked before memory is taken.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resources/resource_table.hpp"

namespace shell::detail {

// The largest image the shell holds: 32 mebipixels (128 MiB of RGBA), room for
// an 8K frame; anything larger is refused before it is decoded.
inline constexpr std::size_t MAX_IMAGE_PIXELS = std::size_t{32} << 20;
// The most bytes of an encoded image the shell reads from a file.
inline constexpr std::size_t MAX_ENCODED_IMAGE_BYTES = std::size_t{64} << 20;

struct Image : Resource {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4
  std::size_t bytes() const override { return rgba.size(); }
};

// Checks that the sizes describe `pixels` exactly and stay within the cap.
std::expected<Image, std::string> image_from_rgba(std::int64_t width, std::int64_t height,
                                                  std::vector<std::uint8_t> pixels);

// Bytes a page sends: a base64 string (standard alphabet, padding optional)
// or an array of whole numbers 0..255.
std::expected<std::vector<std::uint8_t>, std::string> bytes_from_json(const nlohmann::json& value,
                                                                      std::size_t max_bytes);
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text,
                                                                    std::size_t max_bytes);
std::string encode_base64(std::span<const std::uint8_t> bytes);

// Reads an encoded image from `path`: an absolute path to a regular file the
// user may read, opened without following a final symbolic link, checked on the
// opened file itself, and at most `max_bytes` long.
std::expected<std::vector<std::uint8_t>, std::string> read_image_file(const std::string& path,
                                                                      std::size_t max_bytes);

}  // namespace shell::detail
