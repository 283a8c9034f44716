#pragma once

// The platform's image loaders. Any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "images/image.hpp"

namespace shell::detail::backend {

// Decodes an encoded image, refusing one of more than `max_pixels` before its
// pixels are allocated.
std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes,
                                               std::size_t max_pixels);

}  // namespace shell::detail::backend
