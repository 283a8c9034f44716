// Images from pages: size checks, byte encodings, the file rules, and decoding
// with its cap (gdk-pixbuf needs no display).
#include "images/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "backend/image.hpp"
#include "platform/gtk/tray/pixels.hpp"
#include "row_name.hpp"

namespace {

using nlohmann::json;
using shell::detail::Image;
namespace fs = std::filesystem;

struct SizeRow {
  const char* name;
  // Signed, so that a row can pass negative sides.
  std::int64_t w, h;
  std::size_t bytes;
  bool ok;
};

// 2^40 squared is 2^80, which wraps to 0 in 64 bits. An unchecked product would therefore match
// the empty buffer in its row.
constexpr std::int64_t HUGE_SIDE = std::int64_t{1} << 40;

// A pixel takes four bytes, so 2 x 3 needs exactly 24. The sides -2 and -3 also multiply out to
// 24, so that row is refused only if the signs are checked apart from the product.
const SizeRow size_rows[] = {
    {"exact", 2, 3, 24, true},
    {"one_byte_short", 2, 3, 23, false},
    {"one_byte_over", 2, 3, 25, false},
    {"zero_width", 0, 3, 0, false},
    {"negative", -2, -3, 24, false},
    {"product_overflows_64_bits", HUGE_SIDE, HUGE_SIDE, 0, false},
    {"side_over_cap", std::int64_t(shell::detail::MAX_IMAGE_PIXELS) + 1, 1, 0, false},
};

class ImageFromRgba : public ::testing::TestWithParam<SizeRow> {};

TEST_P(ImageFromRgba, ChecksSizes) {
  const auto& r = GetParam();
  // The pixels are all zero because only their number matters here.
  const auto image = shell::detail::image_from_rgba(r.w, r.h, std::vector<std::uint8_t>(r.bytes));
  EXPECT_EQ(image.has_value(), r.ok);
}

INSTANTIATE_TEST_SUITE_P(Rows, ImageFromRgba, ::testing::ValuesIn(size_rows), test::RowName{});

struct TextRow {
  const char* name;
  std::string text;
};

// Lengths 0 to 6 cover each remainder of a division by three, and so encodings with no padding,
// one sign and two: "foo" needs none, "fo" one and "f" two.
const TextRow round_trip_rows[] = {
    {"empty", ""},    {"one", "f"},      {"two", "fo"},     {"three", "foo"},
    {"four", "foob"}, {"five", "fooba"}, {"six", "foobar"},
};

class Base64RoundTrip : public ::testing::TestWithParam<TextRow> {};

TEST_P(Base64RoundTrip, GivesTheBytesBack) {
  const std::vector<std::uint8_t> bytes(GetParam().text.begin(), GetParam().text.end());
  const auto encoded = shell::detail::encode_base64(bytes);
  EXPECT_EQ(shell::detail::decode_base64(encoded, 100), bytes) << encoded;
}

INSTANTIATE_TEST_SUITE_P(Rows, Base64RoundTrip, ::testing::ValuesIn(round_trip_rows),
                         test::RowName{});

TEST(Image, Base64AndByteArrays) {
  using shell::detail::decode_base64;
  using shell::detail::encode_base64;
  EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{'f', 'o'}), "Zm8=");
  EXPECT_EQ(decode_base64("Zm8", 100), (std::vector<std::uint8_t>{'f', 'o'})) << "padding optional";
  EXPECT_FALSE(decode_base64("Zm9v!", 100)) << "outside the alphabet";
  // Four characters give three bytes, and the fifth holds only 6 bits, too few for another byte.
  EXPECT_FALSE(decode_base64("Zm9vY", 100)) << "truncated";
  // The limit counts decoded bytes, not characters: these eight characters hold six bytes, so 5
  // refuses them and 6 on the next line accepts them.
  EXPECT_FALSE(decode_base64("Zm9vYmFy", 5)) << "longer than allowed";
  EXPECT_TRUE(decode_base64("Zm9vYmFy", 6));

  using shell::detail::bytes_from_json;
  // 0 and 255 are the two ends of the range a byte can hold.
  EXPECT_EQ(bytes_from_json(json::array({0, 255, 7}), 10), (std::vector<std::uint8_t>{0, 255, 7}));
}

struct BadBytesRow {
  const char* name;
  json value;
};

// The test allows two bytes. The one-element arrays fit within that and are refused for their
// content; only the last row, with three valid bytes, is refused for its length.
const BadBytesRow bad_bytes_rows[] = {
    {"over 255", json::array({256})},
    {"negative", json::array({-1})},
    {"a fraction", json::array({1.5})},
    {"a string in the array", json::array({"1"})},
    {"a number", json(42)},
    {"an object", json::object()},
    {"longer than allowed", json::array({1, 2, 3})},
};

class BytesFromJson : public ::testing::TestWithParam<BadBytesRow> {};

TEST_P(BytesFromJson, RefusesWhatIsNotAShortArrayOfBytes) {
  EXPECT_FALSE(shell::detail::bytes_from_json(GetParam().value, 2)) << GetParam().value.dump();
}

INSTANTIATE_TEST_SUITE_P(Rows, BytesFromJson, ::testing::ValuesIn(bad_bytes_rows), test::RowName{});

// A scratch folder that the test removes again.
struct Scratch {
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("qv-image-test-" + std::to_string(getpid()));
  Scratch() { fs::create_directories(dir); }
  ~Scratch() { fs::remove_all(dir); }
  fs::path write(const std::string& name, const std::string& content) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is handed to a reader.
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir / name;
  }
};

// A regular file, a link to it and a fifo in a scratch folder.
class ImageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_symlink(file, s.dir / "link.png");
    ASSERT_EQ(mkfifo((s.dir / "fifo").c_str(), 0600), 0);
  }
  Scratch s;
  // Must stay declared after the scratch folder: members are initialised in order of declaration,
  // and this one writes into that folder.
  fs::path file = s.write("a.png", "0123456789");
};

TEST_F(ImageFile, IsReadUpToItsSize) {
  // A limit equal to the file's size is enough. The row with a limit of 9 covers the other side of
  // that boundary.
  EXPECT_EQ(shell::detail::read_image_file(file, 10)->size(), 10u);
}

struct FileRow {
  const char* name;
  // The path, in the fixture's folder.
  std::function<std::string(const fs::path& dir, const fs::path& file)> path;
  std::size_t max;
};

// Opening a fifo for reading normally blocks until a writer comes, so that row would hang on a
// plain open. The /proc file reports a size of 0 yet has content, so its limit of 16 has to be
// applied to the bytes read, not to the reported size.
const FileRow file_rows[] = {
    {"relative", [](auto&, auto&) { return std::string("a.png"); }, 100},
    {"missing", [](const fs::path& dir, auto&) { return (dir / "none").string(); }, 100},
    {"symbolic_link", [](const fs::path& dir, auto&) { return (dir / "link.png").string(); }, 100},
    {"directory", [](const fs::path& dir, auto&) { return dir.string(); }, 100},
    {"fifo_does_not_hang", [](const fs::path& dir, auto&) { return (dir / "fifo").string(); }, 100},
    {"device", [](auto&, auto&) { return std::string("/dev/zero"); }, 100},
    {"larger_than_allowed", [](auto&, const fs::path& file) { return file.string(); }, 9},
    {"no_size_but_endless_stays_capped",
     [](auto&, auto&) { return std::string("/proc/self/maps"); }, 16},
};

class ImageFileRefused : public ImageFile, public ::testing::WithParamInterface<FileRow> {};

TEST_P(ImageFileRefused, FollowsTheFileRules) {
  // The path is built here because the scratch folder exists only once the fixture does, long
  // after the table was set up.
  EXPECT_FALSE(shell::detail::read_image_file(GetParam().path(s.dir, file), GetParam().max));
}

INSTANTIATE_TEST_SUITE_P(Rows, ImageFileRefused, ::testing::ValuesIn(file_rows), test::RowName{});

// Gives a PNG filled with one colour, so that a test can check any pixel against known values.
std::vector<std::uint8_t> png_of(int width, int height, bool alpha) {
  auto* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  // The colour is read as RGBA: red 0x11, green 0x22, blue 0x33, alpha 0x44. Without an alpha
  // channel the last byte is ignored.
  gdk_pixbuf_fill(pixbuf, 0x11223344);
  gchar* buffer = nullptr;
  gsize size = 0;
  // The first null declines error details and the second ends the list of options. The buffer is
  // allocated by the call, so it is copied below and then released with g_free.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  std::vector<std::uint8_t> out(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

// The checksum PNG chunks use, worked out bit by bit, lowest bit first.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in only for a set bit.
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
    // PNG numbers are big-endian: 100000 is 0x000186A0, so bytes 16 to 19 become 00 01 86 A0.
    png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from offset
  // 12. It is stored right behind them, at 12 + 17 = 29.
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
  // Straight means the colours are not multiplied by alpha. Premultiplied, the red 0x11 at alpha
  // 0x44 would come out as about 5.
  EXPECT_EQ(std::vector<std::uint8_t>(with_alpha->rgba.begin(), with_alpha->rgba.begin() + 4),
            (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
  const auto opaque = decode_image(png_of(2, 2, false), 100);
  ASSERT_TRUE(opaque) << opaque.error();
  EXPECT_EQ(std::vector<std::uint8_t>(opaque->rgba.begin(), opaque->rgba.begin() + 4),
            (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0xFF}))
      << "no alpha channel reads as opaque";

  // 11 x 10 is 110 pixels, just over the limit of 100.
  const auto over = decode_image(png_of(11, 10, true), 100);
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().find("at most 100 pixels"), std::string::npos) << over.error();
  const auto claimed = decode_image(png_claiming(100000, 100000), shell::detail::MAX_IMAGE_PIXELS);
  ASSERT_FALSE(claimed);
  // The file holds data for a single pixel, so decoding could also fail for lack of data. Looking
  // for the limit's wording shows that the claimed size was the reason.
  EXPECT_NE(claimed.error().find("at most"), std::string::npos) << claimed.error();
}

struct UndecodableRow {
  const char* name;
  // A function, so the PNG is made while the test runs and not during static initialisation.
  std::function<std::vector<std::uint8_t>()> bytes;
};

const UndecodableRow undecodable_rows[] = {
    {"empty", [] { return std::vector<std::uint8_t>{}; }},
    {"not an image",
     [] {
       return std::vector<std::uint8_t>{'h', 'i'};
     }},
    {"truncated",
     [] {
       auto truncated = png_of(4, 4, true);
       truncated.resize(truncated.size() / 2);
       return truncated;
     }},
};

class Undecodable : public ::testing::TestWithParam<UndecodableRow> {};

TEST_P(Undecodable, IsAnError) {
  EXPECT_FALSE(shell::detail::backend::decode_image(GetParam().bytes(), 100));
}

INSTANTIATE_TEST_SUITE_P(Rows, Undecodable, ::testing::ValuesIn(undecodable_rows), test::RowName{});

}  // namespace

// The tray protocol wants its own pixel order.
TEST(TrayIcon, PixelsAsNetworkOrderArgb) {
  shell::detail::Image image;
  image.width = 2;
  image.height = 1;
  // Two pixels with different values, so that a mistake in stepping from one to the next would
  // show. In each, alpha moves from the last byte to the first: 11 22 33 44 becomes 44 11 22 33.
  image.rgba = {0x11, 0x22, 0x33, 0x44, 0xff, 0x00, 0x80, 0x7f};
  EXPECT_EQ(shell::gtk::argb32_network_order(image),
            (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0x7f, 0xff, 0x00, 0x80}));
}
