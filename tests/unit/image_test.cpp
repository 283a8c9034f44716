// Images from pages: size checks, byte encodings, the file rules, and decoding
// with its cap (gdk-pixbuf needs no display).
#include "images/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "backend/image.hpp"
#include "platform/gtk/tray/pixels.hpp"

namespace {

using nlohmann::json;
using shell::detail::Image;
namespace fs = std::filesystem;

TEST(Image, FromRgbaChecksSizes) {
  struct Row {
    const char* name;
    std::int64_t w, h;
    std::size_t bytes;
    bool ok;
  };
  const std::int64_t huge = std::int64_t{1} << 40;
  for (const auto& r : std::initializer_list<Row>{
           {"exact", 2, 3, 24, true},
           {"one_byte_short", 2, 3, 23, false},
           {"one_byte_over", 2, 3, 25, false},
           {"zero_width", 0, 3, 0, false},
           {"negative", -2, -3, 24, false},
           {"product_overflows_64_bits", huge, huge, 0, false},
           {"side_over_cap", std::int64_t(shell::detail::MAX_IMAGE_PIXELS) + 1, 1, 0, false},
       }) {
    const auto image = shell::detail::image_from_rgba(r.w, r.h, std::vector<std::uint8_t>(r.bytes));
    EXPECT_EQ(image.has_value(), r.ok) << r.name;
  }
}

TEST(Image, Base64AndByteArrays) {
  using shell::detail::decode_base64;
  using shell::detail::encode_base64;
  for (const std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const auto encoded = encode_base64(bytes);
    EXPECT_EQ(decode_base64(encoded, 100), bytes) << encoded;
  }
  EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{'f', 'o'}), "Zm8=");
  EXPECT_EQ(decode_base64("Zm8", 100), (std::vector<std::uint8_t>{'f', 'o'})) << "padding optional";
  EXPECT_FALSE(decode_base64("Zm9v!", 100)) << "outside the alphabet";
  EXPECT_FALSE(decode_base64("Zm9vY", 100)) << "truncated";
  EXPECT_FALSE(decode_base64("Zm9vYmFy", 5)) << "longer than allowed";
  EXPECT_TRUE(decode_base64("Zm9vYmFy", 6));

  using shell::detail::bytes_from_json;
  EXPECT_EQ(bytes_from_json(json::array({0, 255, 7}), 10), (std::vector<std::uint8_t>{0, 255, 7}));
  for (const auto& bad : {json::array({256}), json::array({-1}), json::array({1.5}),
                          json::array({"1"}), json(42), json::object(), json::array({1, 2, 3})})
    EXPECT_FALSE(bytes_from_json(bad, 2)) << bad.dump();
}

// A scratch folder that the test removes again.
struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("qv-image-test-" + std::to_string(getpid()));
  Scratch() { fs::create_directories(dir); }
  ~Scratch() { fs::remove_all(dir); }
  fs::path write(const std::string& name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir / name;
  }
};

TEST(Image, FileRules) {
  Scratch s;
  const auto file = s.write("a.png", "0123456789");
  fs::create_symlink(file, s.dir / "link.png");
  ASSERT_EQ(mkfifo((s.dir / "fifo").c_str(), 0600), 0);
  using shell::detail::read_image_file;
  EXPECT_EQ(read_image_file(file, 10)->size(), 10u);
  struct Row {
    const char* name;
    std::string path;
    std::size_t max;
  };
  for (const auto& r : std::initializer_list<Row>{
           {"relative", "a.png", 100},
           {"missing", (s.dir / "none").string(), 100},
           {"symbolic_link", (s.dir / "link.png").string(), 100},
           {"directory", s.dir.string(), 100},
           {"fifo_does_not_hang", (s.dir / "fifo").string(), 100},
           {"device", "/dev/zero", 100},
           {"larger_than_allowed", file.string(), 9},
           {"no_size_but_endless_stays_capped", "/proc/self/maps", 16},
       }) {
    EXPECT_FALSE(read_image_file(r.path, r.max)) << r.name;
  }
}

std::vector<std::uint8_t> png_of(int width, int height, bool alpha) {
  auto* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x11223344);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  std::vector<std::uint8_t> out(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
  }
  return ~c;
}

// A real PNG whose header claims other dimensions (with a valid checksum), as
// a hostile page would send: the loader must stop at the header.
std::vector<std::uint8_t> png_claiming(std::uint32_t width, std::uint32_t height) {
  auto png = png_of(1, 1, true);
  // Signature (8), IHDR length (4), "IHDR" (4), then width and height.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  const auto crc = crc32(png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

TEST(Image, DecodeToStraightRgbaWithinTheCap) {
  using shell::detail::backend::decode_image;
  const auto with_alpha = decode_image(png_of(3, 2, true), 100);
  ASSERT_TRUE(with_alpha) << with_alpha.error();
  EXPECT_EQ(with_alpha->width, 3u);
  EXPECT_EQ(with_alpha->height, 2u);
  ASSERT_EQ(with_alpha->rgba.size(), 24u);
  EXPECT_EQ(std::vector<std::uint8_t>(with_alpha->rgba.begin(), with_alpha->rgba.begin() + 4),
            (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
  const auto opaque = decode_image(png_of(2, 2, false), 100);
  ASSERT_TRUE(opaque) << opaque.error();
  EXPECT_EQ(std::vector<std::uint8_t>(opaque->rgba.begin(), opaque->rgba.begin() + 4),
            (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0xFF}))
      << "no alpha channel reads as opaque";

  const auto over = decode_image(png_of(11, 10, true), 100);
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().find("at most 100 pixels"), std::string::npos) << over.error();
  const auto claimed = decode_image(png_claiming(100000, 100000), shell::detail::MAX_IMAGE_PIXELS);
  ASSERT_FALSE(claimed);
  EXPECT_NE(claimed.error().find("at most"), std::string::npos) << claimed.error();

  auto truncated = png_of(4, 4, true);
  truncated.resize(truncated.size() / 2);
  for (const auto& bad :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'h', 'i'}, truncated})
    EXPECT_FALSE(decode_image(bad, 100));
}

}  // namespace

// The tray protocol wants its own pixel order.
TEST(TrayIcon, PixelsAsNetworkOrderArgb) {
  shell::detail::Image image;
  image.width = 2;
  image.height = 1;
  image.rgba = {0x11, 0x22, 0x33, 0x44, 0xff, 0x00, 0x80, 0x7f};
  EXPECT_EQ(shell::gtk::argb32_network_order(image),
            (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0x7f, 0xff, 0x00, 0x80}));
}
