// Download names, folders and the placing of a finished download: the name
// rules as tables, the file work against a real temporary folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backend/download_files.hpp"
#include "downloads/download_folder.hpp"
#include "downloads/download_name.hpp"
#include "policy/spelling_languages.hpp"

namespace {

namespace dl = shell::detail::downloads;
namespace fs = std::filesystem;

const std::string LONG_STEM(300, 'a');
// 150 two-byte characters: a cut at 255 bytes falls inside one.
std::string two_byte_name() {
  std::string s;
  // Two bytes a turn give 300 bytes, 304 with the extension. With ".pdf" kept, 251 bytes remain
  // for the stem, an odd number, so a cut by bytes alone would split the 126th character.
  for (int i = 0; i < 150; ++i) s += "\xc3\xa9";  // é
  return s + ".pdf";
}

// Walks the string one character at a time: the lead byte gives the length, and the bytes after it
// must be continuation bytes. An empty string is valid.
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is
    // 14, so three. A stray continuation byte such as 0x80 matches no case and gets 0, which is
    // refused below.
    const std::size_t n = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
    // Must come before the loop below, which reads up to s[i + n - 1]: a character cut off at the
    // end of the string is refused here instead of being read past the end.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

struct NameRow {
  const char* name;
  std::string suggested;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameRow. Failures then show the row's name instead of a dump of the struct.
void PrintTo(const NameRow& row, std::ostream* os) { *os << row.name; }

class SanitizeName : public ::testing::TestWithParam<NameRow> {};

TEST_P(SanitizeName, GivesASafeName) {
  const auto& row = GetParam();
  const auto got = dl::sanitize_file_name(row.suggested);
  EXPECT_EQ(got, row.expected);
  // These rules hold for any row, whatever its expected name, so a new row with a mistaken
  // expectation still fails here.
  EXPECT_LE(got.size(), dl::MAX_NAME_BYTES);
  EXPECT_TRUE(valid_utf8(got));
  EXPECT_EQ(got.find('/'), std::string::npos);
  EXPECT_NE(got.front(), '.');
}

// Each replaced character gives one "_": the two-byte control and the three-byte direction
// override become one each, while invalid bytes count singly, so \xff\xfe gives "__". Leading dots
// go first, which turns "../../.bashrc" into "_.._.bashrc". Some literals are split because a hex
// escape swallows following hex digits: "\x7f" and "b" in one literal would read as \x7fb. Row
// names become test names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, SanitizeName,
    ::testing::Values(
        NameRow{"plain", "report.csv", "report.csv"},
        NameRow{"spaces_and_unicode_kept", "Bericht März 2026.pdf", "Bericht März 2026.pdf"},
        NameRow{"parent_path", "../../.bashrc", "_.._.bashrc"},
        NameRow{"absolute_path", "/etc/passwd", "_etc_passwd"},
        NameRow{"backslashes", "..\\..\\win.ini", "_.._win.ini"},
        NameRow{"hidden_file", ".bashrc", "bashrc"}, NameRow{"only_dots", "..", "download"},
        NameRow{"empty", "", "download"},
        NameRow{"spaces_and_dots_trimmed", " . name.txt . ", "name.txt"},
        NameRow{"newline", "a\nb.csv", "a_b.csv"},
        NameRow{"carriage_return_and_tab", "x\r\ty.txt", "x__y.txt"},
        NameRow{"delete_and_c1_controls",
                "a\x7f"
                "b\xc2\x85"
                "c.txt",
                "a_b_c.txt"},
        NameRow{"direction_override", "cod\xe2\x80\xaetxt.exe", "cod_txt.exe"},
        NameRow{"invalid_utf8", "bad\xff\xfe.txt", "bad__.txt"},
        NameRow{"overlong_utf8_slash",
                "a\xc0\xaf"
                "b",
                "a__b"},
        NameRow{"long_name_keeps_extension", LONG_STEM + ".csv", std::string(251, 'a') + ".csv"},
        NameRow{"long_name_without_extension", LONG_STEM, std::string(255, 'a')},
        NameRow{"long_extension_is_name", "x." + LONG_STEM, "x." + std::string(253, 'a')},
        NameRow{"cut_on_character_boundary", two_byte_name(),
                [] {
                  std::string s;
                  // 125 characters are 250 bytes, 254 with ".pdf"; one more would make 256, over
                  // the 255 allowed. The result is therefore a byte short of the limit.
                  for (int i = 0; i < 125; ++i) s += "\xc3\xa9";
                  return s + ".pdf";
                }()},
        NameRow{"ten_thousand_characters", std::string(10000, 'n') + ".txt",
                std::string(251, 'n') + ".txt"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NumberRow {
  const char* name;
  std::string base;
  unsigned n;
  std::string expected;
};

void PrintTo(const NumberRow& row, std::ostream* os) { *os << row.name; }

class NumberedName : public ::testing::TestWithParam<NumberRow> {};

TEST_P(NumberedName, Numbers) {
  const auto& row = GetParam();
  const auto got = dl::numbered_name(row.base, row.n);
  EXPECT_EQ(got, row.expected);
  EXPECT_LE(got.size(), dl::MAX_NAME_BYTES);
  EXPECT_TRUE(valid_utf8(got));
}

// The number goes before the extension, and the stem alone is shortened to make room: " (12)" and
// ".csv" take 9 bytes, which leaves 255 - 9 = 246 for the stem. ".tar.gz" moves as one extension,
// whereas "v1.2.zip" splits at its last dot.
INSTANTIATE_TEST_SUITE_P(
    Rows, NumberedName,
    ::testing::Values(NumberRow{"first_try_is_the_name", "report.csv", 0, "report.csv"},
                      NumberRow{"one", "report.csv", 1, "report (1).csv"},
                      NumberRow{"two", "report.csv", 2, "report (2).csv"},
                      NumberRow{"no_extension", "README", 1, "README (1)"},
                      NumberRow{"last_dot_only", "v1.2.zip", 3, "v1.2 (3).zip"},
                      NumberRow{"compressed_tar", "src.tar.gz", 1, "src (1).tar.gz"},
                      NumberRow{"long_name_shortened", std::string(251, 'a') + ".csv", 12,
                                std::string(246, 'a') + " (12).csv"},
                      NumberRow{"long_unicode_shortened_on_boundary",
                                [] {
                                  std::string s;
                                  for (int i = 0; i < 125; ++i) s += "\xc3\xa9";
                                  return s + ".pdf";
                                }(),
                                1,
                                [] {
                                  std::string s;
                                  // " (1).pdf" takes 8 bytes and leaves 247 for the stem; 123
                                  // characters fill 246 of them, since half a character may not be
                                  // kept.
                                  for (int i = 0; i < 123; ++i) s += "\xc3\xa9";
                                  return s + " (1).pdf";
                                }()}),
    [](const auto& info) { return std::string(info.param.name); });

// user_dirs is the text of the user-dirs file, not its path, and nullopt stands for no such file.
// Nothing is read from the real environment, so the results do not depend on who runs the test.
shell::detail::paths::Environment env_with(std::optional<std::string> user_dirs,
                                           std::string home = "/home/u") {
  shell::detail::paths::Environment env;
  env.home = std::move(home);
  env.user_dirs = std::move(user_dirs);
  return env;
}

TEST(DownloadFolder, IsTheUserFolderOrDownloadsUnderHomeNeverHome) {
  EXPECT_EQ(dl::download_folder(env_with("XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n")),
            "/home/u/Téléchargements");
  EXPECT_EQ(dl::download_folder(env_with("XDG_DOWNLOAD_DIR=\"/srv/in\"\n")), "/srv/in");
  EXPECT_EQ(dl::download_folder(env_with(std::nullopt)), "/home/u/Downloads") << "no user-dirs";
  // The trailing slash matters: "$HOME/" expands to "/home/u/", which differs from the home string
  // yet must still count as home.
  EXPECT_EQ(dl::download_folder(env_with("XDG_DOWNLOAD_DIR=\"$HOME/\"\n")), "/home/u/Downloads")
      << "set to home itself";
  EXPECT_EQ(dl::download_folder(env_with("XDG_MUSIC_DIR=\"$HOME/m\"\n")), "/home/u/Downloads");
  EXPECT_FALSE(dl::download_folder(env_with(std::nullopt, "")).has_value()) << "no home";
}

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string,
// so compare with non-empty content.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DownloadFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's in place, so the pattern has to be a mutable
    // string. Each test gets a folder of its own.
    std::string pattern = (fs::temp_directory_path() / "qv-dl-XXXXXX").string();
    root = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(root); }

  // A finished download's bytes in a fresh temporary file of `folder`.
  std::string downloaded(const fs::path& folder, const std::string& bytes) {
    auto temp = dl::reserve_temporary(folder.string());
    EXPECT_TRUE(temp.has_value()) << temp.error();
    // The stream is a temporary, destroyed at the end of this statement; that flushes and closes
    // the file before its path is handed on to be moved.
    std::ofstream(*temp, std::ios::binary) << bytes;
    return *temp;
  }

  std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    // Hidden files are listed too, so a temporary file left behind would show up. The iteration
    // order is unspecified, hence the sort.
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::ranges::sort(out);
    return out;
  }

  fs::path root;
};

TEST_F(DownloadFiles, TemporaryFilesAreNewHiddenAndInTheFolderWhichIsCreated) {
  // Neither "home" nor "Downloads" exists yet, so the first call has to create both levels and the
  // second has to cope with finding them there.
  const auto folder = root / "home/Downloads";
  const auto a = dl::reserve_temporary(folder.string());
  const auto b = dl::reserve_temporary(folder.string());
  // Ends the test if either call failed, because the lines below dereference both results.
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(fs::path(*a).parent_path(), folder);
  EXPECT_TRUE(fs::path(*a).filename().string().starts_with("."));
  EXPECT_EQ(fs::file_size(*a), 0u);
  EXPECT_FALSE(dl::reserve_temporary("relative/folder").has_value());
  std::ofstream(root / "file") << "x";
  EXPECT_FALSE(dl::reserve_temporary((root / "file").string()).has_value()) << "not a folder";
}

TEST_F(DownloadFiles, AnExistingNameIsNeverReplacedButNumbered) {
  std::ofstream(root / "report.csv") << "first";
  std::ofstream(root / "report (1).csv") << "second";
  // The names for 0 and 1 are taken, so the third try, "report (2).csv", is the first free one.
  const auto placed = dl::move_into_place(downloaded(root, "third"), root.string(), "report.csv");
  ASSERT_TRUE(placed.has_value()) << placed.error();
  EXPECT_EQ(*placed, (root / "report (2).csv").string());
  EXPECT_EQ(read(root / "report.csv"), "first");
  EXPECT_EQ(read(root / "report (1).csv"), "second");
  EXPECT_EQ(read(root / "report (2).csv"), "third");
  EXPECT_EQ(names(root),
            (std::vector<std::string>{"report (1).csv", "report (2).csv", "report.csv"}))
      << "no temporary file is left";
}

TEST_F(DownloadFiles, AFreeNameIsTakenAsIs) {
  const auto placed = dl::move_into_place(downloaded(root, "data"), root.string(), "README");
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(*placed, (root / "README").string());
  EXPECT_EQ(read(root / "README"), "data");
}

TEST_F(DownloadFiles, AFolderInTheWayIsNotReplacedEither) {
  // A folder holding the name counts as taken just like a file, so the download moves on to number
  // 1.
  fs::create_directory(root / "a.txt");
  const auto placed = dl::move_into_place(downloaded(root, "x"), root.string(), "a.txt");
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(*placed, (root / "a (1).txt").string());
  EXPECT_TRUE(fs::is_directory(root / "a.txt"));
}

TEST_F(DownloadFiles, DiscardRemovesOnlyTheTemporaryFile) {
  std::ofstream(root / "keep.csv") << "mine";
  dl::discard_temporary(downloaded(root, "partial"));
  EXPECT_EQ(names(root), std::vector<std::string>{"keep.csv"});
}

struct SpellRow {
  const char* name;
  std::vector<std::string> locale_names;
  std::vector<std::string> expected;
};

void PrintTo(const SpellRow& row, std::ostream* os) { *os << row.name; }

class SpellingCandidates : public ::testing::TestWithParam<SpellRow> {};

TEST_P(SpellingCandidates, AreThePlainLanguageTags) {
  EXPECT_EQ(shell::detail::spelling_candidates(GetParam().locale_names), GetParam().expected);
}

// Names with an encoding or a modifier, such as "en_US.UTF-8" or "de_DE@euro", are dropped rather
// than trimmed; the plain tag appears in the list on its own. C and POSIX name no language, and a
// repeated tag is kept once, at its first place.
INSTANTIATE_TEST_SUITE_P(
    Rows, SpellingCandidates,
    ::testing::Values(
        SpellRow{"utf8_locale", {"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US", "en"}},
        SpellRow{
            "modifier", {"de_DE.UTF-8@euro", "de_DE@euro", "de_DE", "de", "C"}, {"de_DE", "de"}},
        SpellRow{"language_list_order_kept",
                 {"fr_CA", "fr", "en_GB", "en", "C"},
                 {"fr_CA", "fr", "en_GB", "en"}},
        SpellRow{"c_locale_only", {"C"}, {}},
        SpellRow{"posix_and_duplicates", {"POSIX", "nl", "nl"}, {"nl"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
