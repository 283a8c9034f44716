#pragma once

// The tray protocol's pixels (StatusNotifierItem IconPixmap).

#include <cstdint>
#include <vector>

#include "images/image.hpp"

namespace shell::gtk {

// Straight RGBA to the ARGB32 of the tray protocol: per pixel A, R, G, B, the
// 32-bit value in network (big-endian) byte order.
inline std::vector<std::uint8_t> argb32_network_order(const detail::Image& image) {
  std::vector<std::uint8_t> out(image.rgba.size());
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    out[i] = image.rgba[i + 3];
    out[i + 1] = image.rgba[i];
    out[i + 2] = image.rgba[i + 1];
    out[i + 3] = image.rgba[i + 2];
  }
  return out;
}

}  // namespace shell::gtk
