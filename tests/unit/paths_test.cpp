/*
 * Pins down how paths are split, joined and validated as text, and which folder each base
 * directory stands for. One table runs every path through the normalising and splitting functions,
 * and further tests cover joining, resolving and encoding. The base directories are looked up in
 * an environment built by hand, so the expected folders do not depend on the account that runs the
 * tests.
 */
#include "paths/paths.hpp"

#include <gtest/gtest.h>

#include "row_name.hpp"

namespace {

namespace paths = shell::detail::paths;
using paths::BaseDirectory;

struct Case {
  const char* name;
  std::string path;
  std::string normalized, dirname, basename, extname;
};

class PathParts : public testing::TestWithParam<Case> {};

// The three splitting functions work on the path as given, not on its normalised form: for
// /a/./b/../c the directory is /a/./b/.. and not /a.
TEST_P(PathParts, NormalizeDirnameBasenameExtname) {
  const auto& c = GetParam();
  EXPECT_EQ(paths::normalize(c.path), c.normalized);
  EXPECT_EQ(paths::dirname(c.path), c.dirname);
  EXPECT_EQ(paths::basename(c.path), c.basename);
  EXPECT_EQ(paths::extname(c.path), c.extname);
}

// An extension starts at the last dot of the name, but a leading dot does not count: .bashrc has
// none, .config.json has .json and "name." has a bare dot. A ".." that would climb above the root
// is dropped, while in a relative path it is kept, so a/../../b becomes ../b. Normalising keeps a
// trailing slash; the directory and base name ignore it.
INSTANTIATE_TEST_SUITE_P(
    Table, PathParts,
    testing::Values(
        Case{"empty", "", ".", ".", "", ""}, Case{"root", "/", "/", "/", "", ""},
        Case{"many_slashes", "///", "/", "/", "", ""},
        Case{"plain_file", "a.txt", "a.txt", ".", "a.txt", ".txt"},
        Case{"absolute", "/usr/lib/x.so.1", "/usr/lib/x.so.1", "/usr/lib", "x.so.1", ".1"},
        Case{"empty_parts", "/a//b///c", "/a/b/c", "/a//b", "c", ""},
        Case{"dots", "/a/./b/../c", "/a/c", "/a/./b/..", "c", ""},
        Case{"dotdot_above_root", "/../../a", "/a", "/../..", "a", ""},
        Case{"dotdot_relative_kept", "a/../../b", "../b", "a/../..", "b", ""},
        Case{"all_up", "a/..", ".", "a", "..", ""},
        Case{"trailing_slash", "/a/b.d/", "/a/b.d/", "/a", "b.d", ".d"},
        Case{"trailing_dot_slash", "./", "./", ".", ".", ""},
        Case{"hidden_file", "/home/u/.bashrc", "/home/u/.bashrc", "/home/u", ".bashrc", ""},
        Case{"hidden_with_ext", ".config.json", ".config.json", ".", ".config.json", ".json"},
        Case{"dot_at_end", "name.", "name.", ".", "name.", "."},
        Case{"only_dots", "...", "...", ".", "...", ""},
        Case{"unicode", "/fotos/Ünïcödé.jpeg", "/fotos/Ünïcödé.jpeg", "/fotos", "Ünïcödé.jpeg",
             ".jpeg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Paths, JoinResolveAndSuffix) {
  EXPECT_EQ(paths::join({}), ".");
  // The empty part adds nothing; the rest reads a/b/../c and is normalised to a/c.
  EXPECT_EQ(paths::join({"a", "", "b/", "../c"}), "a/c");
  EXPECT_EQ(paths::join({"/a", "/b"}), "/a/b") << "join never restarts at an absolute part";
  EXPECT_EQ(paths::join({"a", "b/"}), "a/b/");
  EXPECT_EQ(paths::join({"", ""}), ".");

  EXPECT_EQ(paths::resolve("/cwd", {}), "/cwd");
  // The trailing slash goes here, whereas join above keeps it.
  EXPECT_EQ(paths::resolve("/cwd", {"a", "b/"}), "/cwd/a/b");
  EXPECT_EQ(paths::resolve("/cwd", {"/x", "y", "/z", "w"}), "/z/w")
      << "restarts at the last absolute part";
  // An empty part neither counts as a new start nor adds a slash.
  EXPECT_EQ(paths::resolve("/cwd", {"/x", ""}), "/x");
  // Climbing past the root stops at the root.
  EXPECT_EQ(paths::resolve("/cwd", {"../../.."}), "/");

  // The suffix is cut only when it ends the name and something is left before it.
  EXPECT_EQ(paths::basename("/a/b.tar.gz", ".gz"), "b.tar");
  EXPECT_EQ(paths::basename("/a/.gz", ".gz"), ".gz") << "never all of it";
  EXPECT_EQ(paths::basename("/a/b.txt", ".png"), "b.txt");

  EXPECT_TRUE(paths::is_absolute("/"));
  EXPECT_FALSE(paths::is_absolute(""));
  EXPECT_FALSE(paths::is_absolute("a/b"));
  // The tilde is shell notation; to these functions it is an ordinary character in a relative
  // path.
  EXPECT_FALSE(paths::is_absolute("~/a"));
}

TEST(Paths, ValidIsUtf8WithoutNul) {
  EXPECT_TRUE(paths::valid_path(""));
  // The three characters take two, three and four bytes in UTF-8, so each longer sequence length
  // is covered.
  EXPECT_TRUE(paths::valid_path("/ok/ü/€/𝄞"));
}

struct BadPath {
  const char* name;
  std::string text;
};

class InvalidPath : public ::testing::TestWithParam<BadPath> {};

TEST_P(InvalidPath, IsRefused) {
  EXPECT_FALSE(paths::valid_path(GetParam().text)) << testing::PrintToString(GetParam().text);
}

// The first row passes its length, as the string would otherwise end at the NUL and hold just "a".
// The overlong rows spell a slash in more bytes than it needs, which UTF-8 forbids; a decoder that
// let them through would see a separator that a byte search misses. The last row encodes 0x110000,
// one past the highest code point.
INSTANTIATE_TEST_SUITE_P(Rows, InvalidPath,
                         ::testing::Values(BadPath{"nul", std::string("a\0b", 3)},
                                           BadPath{"not_utf8", "\xff"},
                                           BadPath{"truncated_sequence", "\xc3"},
                                           BadPath{"overlong_slash", "\xc0\xaf"},
                                           BadPath{"overlong_slash_in_three_bytes", "\xe0\x80\xaf"},
                                           BadPath{"a_surrogate", "\xed\xa0\x80"},
                                           BadPath{"past_U_10FFFF", "\xf4\x90\x80\x80"}),
                         test::RowName{});

// The home directory is fixed at /home/u. Leaving out the second argument means there is no user
// folder file, which differs from an empty one.
paths::Environment env_of(std::map<std::string, std::string, std::less<>> vars,
                          std::optional<std::string> user_dirs = {}) {
  return {std::move(vars), "/home/u", std::move(user_dirs)};
}

TEST(Paths, BaseDirectoriesFollowXdg) {
  const std::string id = "com.quorvale.desktop";
  // Folds the folder or the error into one string. The "error: " prefix cannot be mistaken for a
  // folder, as the folders expected here start with a slash.
  const auto get = [&](BaseDirectory d, const paths::Environment& env) {
    const auto r = paths::base_directory(d, env, id);
    return r ? *r : "error: " + r.error();
  };
  // With no variables set, the folders fall back to fixed places under the home directory, and the
  // application's own ones add the identifier. The desktop has such a fallback; documents and
  // runtime have none and give an error.
  const auto defaults = env_of({});
  EXPECT_EQ(get(BaseDirectory::home, defaults), "/home/u");
  EXPECT_EQ(get(BaseDirectory::config, defaults), "/home/u/.config");
  EXPECT_EQ(get(BaseDirectory::data, defaults), "/home/u/.local/share");
  EXPECT_EQ(get(BaseDirectory::cache, defaults), "/home/u/.cache");
  EXPECT_EQ(get(BaseDirectory::app_data, defaults), "/home/u/.local/share/com.quorvale.desktop");
  EXPECT_EQ(get(BaseDirectory::app_log, defaults),
            "/home/u/.local/state/com.quorvale.desktop/logs");
  EXPECT_EQ(get(BaseDirectory::temp, defaults), "/tmp");
  EXPECT_EQ(get(BaseDirectory::desktop, defaults), "/home/u/Desktop");
  EXPECT_TRUE(get(BaseDirectory::documents, defaults).starts_with("error: no documents folder"));
  EXPECT_TRUE(get(BaseDirectory::runtime, defaults).starts_with("error:"));

  // A trailing slash is dropped before the identifier is added. A relative value is treated as
  // unset and gives the default, but one that is not UTF-8 is an error and does not fall back.
  const auto set = env_of({{"XDG_CONFIG_HOME", "/cfg/"},
                           {"XDG_CACHE_HOME", "relative/cache"},  // not absolute: ignored
                           {"XDG_DATA_HOME", "/d\xff"},           // not UTF-8: refused
                           {"XDG_RUNTIME_DIR", "/run/user/1000"}});
  EXPECT_EQ(get(BaseDirectory::app_config, set), "/cfg/com.quorvale.desktop");
  EXPECT_EQ(get(BaseDirectory::cache, set), "/home/u/.cache");
  EXPECT_TRUE(get(BaseDirectory::data, set).starts_with("error:"));
  EXPECT_EQ(get(BaseDirectory::runtime, set), "/run/user/1000");

  // $HOME at the start of a quoted value is replaced by the home directory, and a trailing slash
  // is dropped. An entry that names the home directory itself means the user has no such folder.
  const auto dirs = env_of({}, R"(# written by xdg-user-dirs-update
XDG_DESKTOP_DIR="$HOME/Schreibtisch"
XDG_DOWNLOAD_DIR="$HOME/Downloads/"
XDG_DOCUMENTS_DIR="/srv/docs"
XDG_PICTURES_DIR="$HOME"
XDG_MUSIC_DIR=relative
XDG_VIDEOS_DIR="videos"
)");
  EXPECT_EQ(get(BaseDirectory::desktop, dirs), "/home/u/Schreibtisch");
  EXPECT_EQ(get(BaseDirectory::downloads, dirs), "/home/u/Downloads");
  EXPECT_EQ(get(BaseDirectory::documents, dirs), "/srv/docs");
  EXPECT_TRUE(get(BaseDirectory::pictures, dirs).starts_with("error:")) << "set to home: none";
  EXPECT_TRUE(get(BaseDirectory::music, dirs).starts_with("error:")) << "unquoted";
  EXPECT_TRUE(get(BaseDirectory::videos, dirs).starts_with("error:")) << "not absolute";

  // Lookup by name is exact, including case. The enumerator public_share answers to "public", a
  // word C++ reserves, and not to its own spelling.
  EXPECT_EQ(paths::base_directory_named("app_cache"), BaseDirectory::app_cache);
  EXPECT_EQ(paths::base_directory_named("public"), BaseDirectory::public_share);
  EXPECT_FALSE(paths::base_directory_named("Home"));
  EXPECT_FALSE(paths::base_directory_named("public_share"));
}

}  // namespace
