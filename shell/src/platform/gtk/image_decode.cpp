// Encoded images to RGBA with gdk-pixbuf, and RGBA to PNG with GDK. The size
// is checked when the loader learns it, before it allocates the pixels; a
// loader told a size of 0 x 0 stops there (as gdk_pixbuf_get_file_info does).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstring>

#include "backend/image.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/gobject_ptr.hpp"
#include "platform/gtk/png.hpp"

namespace shell::detail::backend {

using glib::adopt;
using glib::error_out;

namespace {

// Carries the limit into the loader's callback and the verdict back out. It sits on
// decode_image()'s stack, so the loader must be closed before that function returns.
struct Probe {
  std::size_t max_pixels;
  bool too_large = false;
};

// Widening before the multiplication matters: 65536 x 65536 is 4294967296, which does not fit a
// 32-bit int and could slip under the limit.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) noexcept {
  auto& probe = *static_cast<Probe*>(data);
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > probe.max_pixels) {
    probe.too_large = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

}  // namespace

// Returns tightly packed RGBA, four bytes a pixel, or a message that says why not. An image of
// exactly `max_pixels` pixels is accepted.
std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes,
                                               std::size_t max_pixels) {
  if (bytes.empty()) return std::unexpected(std::string("no image data"));
  auto loader = adopt(gdk_pixbuf_loader_new());
  Probe probe{max_pixels};
  // The signal can fire during the write or during the close, so `probe` is read only after both.
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &probe);
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), nullptr);
  // Closing is required even after a failed write; it reports what was wrong.
  glib::ErrorPtr error;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), error_out(error));
  const auto too_large = [&] {
    return std::unexpected("an image may have at most " + std::to_string(max_pixels) + " pixels");
  };
  // Tested before the general failure, because a loader stopped for its size may also report an
  // error, and the caller should hear the real reason.
  if (probe.too_large) return too_large();
  if (!written || !closed)
    return std::unexpected("not an image this system reads (" + glib::message_of(error) + ")");
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf) return std::unexpected(std::string("not an image this system reads"));
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  // The finished pixbuf is measured too, since the buffer below is sized from these numbers and
  // not from those the callback saw.
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > max_pixels)
    return too_large();
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return std::unexpected(std::string("an image format this shell does not convert"));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // The copy below relies on this layout: four bytes a pixel with alpha, three without.
  if (channels != (alpha ? 4 : 3))
    return std::unexpected(std::string("an image format this shell does not convert"));
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);

  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // Source rows may be padded, so they are stepped by the stride: five RGB pixels take 15 bytes,
    // but the next row may start at 16. The output has no padding.
    const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
    auto* out = rgba.data() + static_cast<std::size_t>(y) * width * 4;
    if (alpha) {
      std::memcpy(out, row, static_cast<std::size_t>(width) * 4);
      continue;
    }
    // RGB pixels grow from three bytes to four, with alpha 255 for opaque: pixel 2 is read from
    // byte 6 and written to byte 8.
    for (int x = 0; x < width; ++x) {
      std::memcpy(out + x * 4, row + x * 3, 3);
      out[x * 4 + 3] = 255;
    }
  }
  return image_from_rgba(width, height, std::move(rgba));
}

}  // namespace shell::detail::backend

namespace shell::gtk {

// An empty result means failure. The byte count must match the size exactly, 24 bytes for 2 x 3
// pixels, because the texture reads its rows by that arithmetic.
std::vector<std::uint8_t> png_of(const detail::Image& image) {
  if (image.width == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return {};
  GBytes* pixels = g_bytes_new(image.rgba.data(), image.rgba.size());
  auto texture = glib::adopt(
      gdk_memory_texture_new(static_cast<int>(image.width), static_cast<int>(image.height),
                             GDK_MEMORY_R8G8B8A8, pixels, std::size_t{image.width} * 4));
  // The texture holds its own reference to the bytes, so ours can go now.
  g_bytes_unref(pixels);
  GBytes* png = gdk_texture_save_to_png_bytes(texture.get());
  if (!png) return {};
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(png, &size));
  // `data` belongs to `png`, so it is copied out before the release.
  std::vector<std::uint8_t> out(data, data + size);
  g_bytes_unref(png);
  return out;
}

}  // namespace shell::gtk
