#pragma once

#include <cstdint>
#include <vector>

#include "images/image.hpp"

namespace shell::gtk {

// An image as PNG bytes, for the icons GTK and the tray's host take encoded
// (image_decode.cpp); empty when it cannot be encoded.
std::vector<std::uint8_t> png_of(const detail::Image& image);

}  // namespace shell::gtk
