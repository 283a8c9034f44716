// URL parser tests: the WPT URL tables (read from QV_WPT_URL_DIR at test time) plus
// a few cases of our own where the tables leave gaps that matter to the app.
#include <gtest/gtest.h>
#include <unicode/uversion.h>

#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "row_name.hpp"
#include "shell/url.hpp"
#include "wpt_json.hpp"

namespace {

using nlohmann::json;

// Cases that cannot pass with ICU 72 (Unicode 15.0): the data was generated with
// the UTS #46 tables of 2026, and each input below holds a code point whose IDNA
// status has changed since. Keyed by file and input (and base for urltestdata).
// With ICU 72 each entry must still fail; one that passes is reported, and so is
// one missing from the data, so the list cannot go stale. With another ICU the
// listed cases may go either way: those that changed are listed in the output.
constexpr int kExpectedFailuresIcu = 72;
constexpr bool kListMatchesIcu = U_ICU_VERSION_MAJOR_NUM == kExpectedFailuresIcu;
struct ExpectedFailure {
  std::string_view file;
  std::string_view input;
  std::string_view base = {};  // urltestdata only
};
const std::vector<ExpectedFailure> kExpectedFailures = {
    // Georgian capitals U+10A0..U+10C5: disallowed in ICU 72, mapped to U+2D00.. since.
    {"IdnaTestV2", "=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0"},
    {"IdnaTestV2", "\u2260\u1899\u226F.\uC1A3-\u1874\u10A0"},
    {"IdnaTestV2", "\U0001E925\U000E016E\uFF0E\u1844\u10AE"},
    {"IdnaTestV2", "\U0001E925\U000E016E.\u1844\u10AE"},
    {"IdnaTestV2", "\U0001E903\U000E016E.\u1844\u10AE"},
    {"IdnaTestV2", "\U0001E903.\u1844\u10AE"},
    {"IdnaTestV2", "\U0001E903\U000E016E\uFF0E\u1844\u10AE"},
    {"IdnaTestV2", "\U0001E925.\u1844\u10AE"},
    {"IdnaTestV2", "\u00DF\uFF61\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2", "\u00DF\u3002\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2", "SS\u3002\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2", "Ss\u3002\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2", "SS.\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2", "Ss.\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2", "SS\uFF61\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2", "Ss\uFF61\U000102F3\u10AC\u0FB8"},
    {"IdnaTestV2", "\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A"},
    {"IdnaTestV2", "\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A"},
    {"IdnaTestV2", "\u10BA\U000102F8.5\uD7F6\u103A"},
    {"IdnaTestV2", "\u3002\u3002\u10A3\u226F"},
    {"IdnaTestV2", "\u3002\u3002\u10A3>\u0338"},
    {"IdnaTestV2", "SS\uAAF6\u18A5.\u22B6\u10C1\u10B6"},
    {"IdnaTestV2", "Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16"},
    {"IdnaTestV2", "\u10BA.\u03A3"},
    {"IdnaTestV2", "\u10BA.\u03C2"},
    {"IdnaTestV2", "\u10BA.\u03C3"},
    {"IdnaTestV2", "\u10A1\u755D.<\u0338"},
    {"IdnaTestV2", "\u10A1\u755D.\u226E"},
    {"IdnaTestV2", "\u03C2\u10C5\u3002\u075A"},
    {"IdnaTestV2", "\u03A3\u10C5\u3002\u075A"},
    {"IdnaTestV2", "\u03A3\u10C5.\u075A"},
    {"IdnaTestV2", "\U00010A57.\u10A9\u10B5"},
    {"IdnaTestV2", "\U00010A57.\u10A9\u2D15"},
    {"IdnaTestV2", "\u10B5\u3002\u06F0\u226E\u00DF\u0745"},
    {"IdnaTestV2", "\u10B5\u3002\u06F0<\u0338\u00DF\u0745"},
    {"IdnaTestV2", "\u10B5\u3002\u06F0\u226ESS\u0745"},
    {"IdnaTestV2", "\u10B5\u3002\u06F0<\u0338SS\u0745"},
    {"IdnaTestV2", "\u10B5\u3002\u06F0\u226ESs\u0745"},
    {"IdnaTestV2", "\u10B5\u3002\u06F0<\u0338Ss\u0745"},
    {"IdnaTestV2", "\u10B5.\u06F0<\u0338SS\u0745"},
    {"IdnaTestV2", "\u10B5.\u06F0\u226ESS\u0745"},
    {"IdnaTestV2", "\u10B5.\u06F0\u226ESs\u0745"},
    {"IdnaTestV2", "\u10B5.\u06F0<\u0338Ss\u0745"},
    {"IdnaTestV2", "\u10B6\u0366."},
    {"IdnaTestV2", "\u08BB.\u10A3\U0001E012"},
    {"IdnaTestV2", "\u650C\uABED.\u1896-\u10B8"},
    {"IdnaTestV2", "\U0001F0B4\u10AB.\u226E"},
    {"IdnaTestV2", "\U0001F0B4\u10AB.<\u0338"},
    {"IdnaTestV2", "\u10C1\u10B16\u0318\u3002\u00DF\u1B03"},
    {"IdnaTestV2", "\u10C1\u10B16\u0318\u3002SS\u1B03"},
    {"IdnaTestV2", "\u10C1\u2D116\u0318\u3002Ss\u1B03"},
    {"IdnaTestV2", "\u10C1\u10B16\u0318.SS\u1B03"},
    {"IdnaTestV2", "\u10C1\u2D116\u0318.Ss\u1B03"},
    // U+1E9E: ICU 72 maps it to "ss", newer tables to U+00DF.
    {"toascii", "\u1E9E.com"},
    {"toascii", "\u1E9E.foo.com"},
    {"IdnaTestV2", "FA\u1E9E.de"},
    {"IdnaTestV2", "FA\u1E9E.DE"},
    // U+115F U+1160 U+FFA0 U+17B4 U+180E U+206B U+1D175: disallowed in ICU 72, ignored since.
    {"toascii", "look\u180Eout.net"},
    {"toascii", "look\u206Bout.net"},
    {"IdnaTestV2", "\u06B9\uFF0E\u1873\u115F"},
    {"IdnaTestV2", "\u06B9.\u1873\u115F"},
    {"IdnaTestV2", "\U0001F57C\uFF0E\uFFA0"},
    {"IdnaTestV2", "\U0001F57C.\u1160"},
    {"IdnaTestV2", "\U0001D175\u30029\U0001E008\u4B3A1."},
    {"IdnaTestV2", "\u17B4.\uCB87-"},
    {"IdnaTestV2", "\u17B4.\u110D\u1170\u11AE-"},
    // U+04C0 U+2132 U+2183 and CJK compatibility ideographs: disallowed in ICU 72, mapped since.
    {"toascii", "\u04C0.com"},
    {"toascii", "\U0002F868.com"},
    {"toascii", "\u2183.com"},
    {"IdnaTestV2", "\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF"},
    {"IdnaTestV2", "\uA846\u3002\u2183\u0FB5\uB1AE-"},
    {"IdnaTestV2", "\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-"},
    {"IdnaTestV2", "\u2132\u17D2.=\u0338"},
    {"IdnaTestV2", "\u2132\u17D2.\u2260"},
    {"IdnaTestV2", "\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235"},
    {"IdnaTestV2", "\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC"},
    {"IdnaTestV2", "\uA9D0\u04C0\u1BAA\u08F6.\uB235"},
    {"IdnaTestV2", "\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC"},
    // U+32931 U+32B9A: assigned after Unicode 15.0, unknown to ICU 72.
    {"IdnaTestV2", "\U0003293120.\u97F3.\uA8661."},
    {"IdnaTestV2", "\U00032B9A9\uA369\u17D3.ss"},
    {"IdnaTestV2", "\U00032B9A9\uA369\u17D3.SS"},
};

// The data file, or nothing when the data folder is not there (a clone on its own).
std::optional<json> load(std::string_view name) {
  return wpt::read(std::string(QV_WPT_URL_DIR) + "/" + std::string(name));
}

#define LOAD_OR_SKIP(var, name)                                                        \
  const auto var##_loaded = load(name);                                                \
  if (!var##_loaded)                                                                   \
    GTEST_SKIP() << "no WPT URL data: cannot open " << QV_WPT_URL_DIR << "/" << (name) \
                 << " (configure with -DQV_WPT_URL_DIR=<folder>)";                     \
  const json& var = *var##_loaded

// Readable rendering of test inputs, which contain controls and non-ASCII.
std::string show(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Tracks expected failures of one data file: which were met and whether each failed.
class ExpectedFailures {
 public:
  explicit ExpectedFailures(std::string_view file) : file_(file) {
    for (const auto& e : kExpectedFailures) {
      if (e.file == file) pending_.insert({std::string(e.input), std::string(e.base)});
    }
  }
  bool contains(std::string_view input, std::string_view base) const {
    return pending_.count({std::string(input), std::string(base)}) != 0;
  }
  void seen(std::string_view input, std::string_view base, bool failed) {
    seen_.insert({std::string(input), std::string(base)});
    if (failed) return;
    if (kListMatchesIcu) {
      ADD_FAILURE() << file_ << ": expected failure now passes, remove it from the list: input "
                    << show(input) << " base " << show(base);
    } else {
      changed_.push_back(show(input) + " base " + show(base));
    }
  }
  ~ExpectedFailures() {
    if (!changed_.empty()) {
      std::cout << file_ << ": with ICU " << U_ICU_VERSION_MAJOR_NUM << " (the list is for ICU "
                << kExpectedFailuresIcu << ") " << changed_.size() << " listed cases now pass:\n";
      for (const auto& c : changed_) std::cout << "  input " << c << "\n";
    }
    for (const auto& key : pending_) {
      if (seen_.count(key) == 0) {
        ADD_FAILURE() << file_ << ": expected failure not in the data: input " << show(key.first);
      }
    }
  }

 private:
  std::string file_;
  std::set<std::pair<std::string, std::string>> pending_;
  std::set<std::pair<std::string, std::string>> seen_;
  std::vector<std::string> changed_;
};

// Compares a parse result against one urltestdata case; returns the mismatches.
std::string check_url_case(const json& c, const std::expected<shell::Url, shell::UrlError>& url) {
  const bool must_fail = c.value("failure", false);
  if (must_fail) return url ? "parsed to " + show(url->href()) + ", expected failure" : "";
  if (!url) return "failed, expected " + show(c["href"].get<std::string>());
  std::string problems;
  const auto expect = [&](const char* key, std::string_view actual) {
    if (!c.contains(key)) return;
    const auto expected = c[key].get<std::string>();
    if (actual != expected) {
      problems += std::string(" ") + key + "=" + show(actual) + " expected " + show(expected);
    }
  };
  expect("href", url->href());
  expect("protocol", url->protocol());
  expect("username", url->username());
  expect("password", url->password());
  expect("host", url->host());
  expect("hostname", url->hostname());
  expect("port", url->port());
  expect("pathname", url->pathname());
  expect("search", url->search());
  expect("hash", url->hash());
  expect("origin", url->origin());
  return problems;
}

TEST(UrlWpt, UrlTestData) {
  LOAD_OR_SKIP(cases, "urltestdata.json");
  ASSERT_TRUE(cases.is_array() && !cases.empty());
  ExpectedFailures xfail("urltestdata");
  for (const json& c : cases) {
    if (!c.is_object()) continue;  // comment
    const auto input = c["input"].get<std::string>();
    const std::optional<std::string> base =
        c["base"].is_null() ? std::nullopt : std::optional(c["base"].get<std::string>());
    const auto url = base ? shell::parse_url(input, *base) : shell::parse_url(input);
    const std::string problems = check_url_case(c, url);
    const std::string base_key = base.value_or("");
    if (xfail.contains(input, base_key)) {
      xfail.seen(input, base_key, !problems.empty());
    } else if (!problems.empty()) {
      ADD_FAILURE() << "input " << show(input) << " base " << (base ? show(*base) : "null") << ":"
                    << problems;
    }
    // A URL that parses must read back to itself.
    if (url) {
      const auto again = shell::parse_url(url->href());
      if (!again || again->href() != url->href()) {
        ADD_FAILURE() << "href does not reparse to itself: " << show(url->href());
      }
    }
  }
}

// Hosts through the URL parser, as WPT runs both tables: "https://" + input + "/x".
std::string check_host_case(const json& c) {
  const auto input = c["input"].get<std::string>();
  const auto url = shell::parse_url("https://" + input + "/x");
  if (c["output"].is_null())
    return url ? "parsed to " + show(url->href()) + ", expected failure" : "";
  const auto output = c["output"].get<std::string>();
  if (!url) return "failed, expected " + show(output);
  std::string problems;
  if (url->host() != output) problems += " host=" + show(url->host());
  if (url->hostname() != output) problems += " hostname=" + show(url->hostname());
  if (url->pathname() != "/x") problems += " pathname=" + show(url->pathname());
  if (url->href() != "https://" + output + "/x") problems += " href=" + show(url->href());
  if (!problems.empty()) problems += " expected " + show(output);
  return problems;
}

TEST(UrlWpt, ToAscii) {
  LOAD_OR_SKIP(cases, "toascii.json");
  ASSERT_TRUE(cases.is_array() && !cases.empty());
  ExpectedFailures xfail("toascii");
  for (const json& c : cases) {
    if (!c.is_object()) continue;
    const auto input = c["input"].get<std::string>();
    const std::string problems = check_host_case(c);
    if (xfail.contains(input, "")) {
      xfail.seen(input, "", !problems.empty());
    } else if (!problems.empty()) {
      ADD_FAILURE() << "host " << show(input) << ":" << problems;
    }
  }
}

TEST(UrlWpt, IdnaTestV2) {
  LOAD_OR_SKIP(cases, "IdnaTestV2.json");
  ASSERT_TRUE(cases.is_array() && !cases.empty());
  ExpectedFailures xfail("IdnaTestV2");
  for (const json& c : cases) {
    if (!c.is_object()) continue;
    const auto input = c["input"].get<std::string>();
    // Skipped as WPT does: no URL can hold an empty host, and the URL Standard's
    // domain to ASCII fails on an empty result where plain ToASCII returns "".
    if (input.empty()) continue;
    std::string problems;
    // domain_to_ascii on its own ...
    const auto ascii = shell::domain_to_ascii(input);
    if (c["output"].is_null()) {
      if (ascii) problems += " domain_to_ascii gave " + show(*ascii) + ", expected failure;";
    } else if (!ascii || *ascii != c["output"].get<std::string>()) {
      problems += " domain_to_ascii gave " + (ascii ? show(*ascii) : "failure") + ", expected " +
                  show(c["output"].get<std::string>()) + ";";
    }
    // ... and as a URL host.
    problems += check_host_case(c);
    if (xfail.contains(input, "")) {
      xfail.seen(input, "", !problems.empty());
    } else if (!problems.empty()) {
      ADD_FAILURE() << "domain " << show(input) << ":" << problems;
    }
  }
}

// ---- our own cases ------------------------------------------------------------

struct AppCase {
  std::string_view input;
  std::string_view base;  // "" for none
  std::string_view href;  // "" when parsing must fail
  std::string_view origin;
  std::string_view protocol;
  std::string_view host;
  std::string_view hostname;
  std::string_view port;
  std::string_view pathname;
  std::string_view search;
  std::string_view hash;
};

// The app's own schemes and origins: custom schemes are non-special, so their
// origin is opaque and their path is kept as written.
const AppCase kAppCases[] = {
    {"quorvale://open?x=1", "", "quorvale://open?x=1", "null", "quorvale:", "open", "open", "", "",
     "?x=1", ""},
    {"quorvale:open?x=1#y", "", "quorvale:open?x=1#y", "null", "quorvale:", "", "", "", "open",
     "?x=1", "#y"},
    {"QUORVALE://Open/A?b", "", "quorvale://Open/A?b", "null", "quorvale:", "Open", "Open", "",
     "/A", "?b", ""},
    {"https://app.quorvale.com", "", "https://app.quorvale.com/", "https://app.quorvale.com",
     "https:", "app.quorvale.com", "app.quorvale.com", "", "/", "", ""},
    {"HTTPS://App.Quorvale.COM:443/a/../b", "", "https://app.quorvale.com/b",
     "https://app.quorvale.com", "https:", "app.quorvale.com", "app.quorvale.com", "", "/b", "",
     ""},
    {"http://localhost:8080/x", "", "http://localhost:8080/x", "http://localhost:8080",
     "http:", "localhost:8080", "localhost", "8080", "/x", "", ""},
    {"http://127.0.0.1:80/", "", "http://127.0.0.1/", "http://127.0.0.1", "http:", "127.0.0.1",
     "127.0.0.1", "", "/", "", ""},
    {"http://[::1]:8080/", "", "http://[::1]:8080/", "http://[::1]:8080", "http:", "[::1]:8080",
     "[::1]", "8080", "/", "", ""},
    {"qv-asset://localhost/bootstrap.html", "", "qv-asset://localhost/bootstrap.html", "null",
     "qv-asset:", "localhost", "localhost", "", "/bootstrap.html", "", ""},
    {"app.js?v=2", "qv-asset://localhost/bootstrap.html", "qv-asset://localhost/app.js?v=2", "null",
     "qv-asset:", "localhost", "localhost", "", "/app.js", "?v=2", ""},
    {"../../../img/a b.png", "qv-asset://localhost/ui/x/index.html",
     "qv-asset://localhost/img/a%20b.png", "null", "qv-asset:", "localhost", "localhost", "",
     "/img/a%20b.png", "", ""},
    {"#top", "quorvale:open?x=1", "quorvale:open?x=1#top", "null", "quorvale:", "", "", "", "open",
     "?x=1", "#top"},
    {"blob:https://app.quorvale.com/7d3c", "", "blob:https://app.quorvale.com/7d3c",
     "https://app.quorvale.com", "blob:", "", "", "", "https://app.quorvale.com/7d3c", "", ""},
    {"file:///home/u/a.html", "", "file:///home/u/a.html", "null", "file:", "", "", "",
     "/home/u/a.html", "", ""},
    // A relative reference with no usable base, and a host the app's links may contain.
    {"open?x=1", "", "", "", "", "", "", "", "", "", ""},
    {"https://app quorvale.com/", "", "", "", "", "", "", "", "", "", ""},
    // The input is length-counted: a NUL inside is data, not the end.
    {std::string_view("https://a/b\0c?d\0#e\0f", 20), "", "https://a/b%00c?d%00#e%00f", "https://a",
     "https:", "a", "a", "", "/b%00c", "?d%00", "#e%00f"},
    // Ill-formed UTF-8 reads as U+FFFD, one per maximal ill-formed subpart.
    {"https://a/\xFF", "", "https://a/%EF%BF%BD", "https://a", "https:", "a", "a", "", "/%EF%BF%BD",
     "", ""},
    {"https://a/\xE2\x82x", "", "https://a/%EF%BF%BDx", "https://a", "https:", "a", "a", "",
     "/%EF%BF%BDx", "", ""},
    {"https://a/\xF0\x80x", "", "https://a/%EF%BF%BD%EF%BF%BDx", "https://a", "https:", "a", "a",
     "", "/%EF%BF%BD%EF%BF%BDx", "", ""},
    {"https://a/?\xED\xA0\x80", "", "https://a/?%EF%BF%BD%EF%BF%BD%EF%BF%BD", "https://a",
     "https:", "a", "a", "", "/", "?%EF%BF%BD%EF%BF%BD%EF%BF%BD", ""},
    {"https://a/\xC3", "", "https://a/%EF%BF%BD", "https://a", "https:", "a", "a", "", "/%EF%BF%BD",
     "", ""},
    {"https://\xFF.com/", "", "", "", "", "", "", "", "", "", ""},
    {"https://%FF.com/", "", "", "", "", "", "", "", "", "", ""},
    {"quorvale://\xFF/", "", "quorvale://%EF%BF%BD/", "null", "quorvale:", "%EF%BF%BD", "%EF%BF%BD",
     "", "/", "", ""},
};

// Rows named by their place and their input, which is all they have.
std::string numbered(std::size_t index, std::string_view input) {
  const auto name = test::row_name(input);
  return "row" + std::to_string(index) + (name.empty() ? "" : "_" + name);
}

class UrlAppCase : public ::testing::TestWithParam<AppCase> {};

TEST_P(UrlAppCase, Parses) {
  const auto& c = GetParam();
  SCOPED_TRACE("input " + show(c.input) + " base " + show(c.base));
  const auto url = c.base.empty() ? shell::parse_url(c.input) : shell::parse_url(c.input, c.base);
  if (c.href.empty()) {
    EXPECT_FALSE(url.has_value()) << (url ? show(url->href()) : "");
    return;
  }
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), c.href);
  EXPECT_EQ(url->origin(), c.origin);
  EXPECT_EQ(url->protocol(), c.protocol);
  EXPECT_EQ(url->scheme(), c.protocol.substr(0, c.protocol.size() - 1));
  EXPECT_EQ(url->host(), c.host);
  EXPECT_EQ(url->hostname(), c.hostname);
  EXPECT_EQ(url->port(), c.port);
  EXPECT_EQ(url->pathname(), c.pathname);
  EXPECT_EQ(url->search(), c.search);
  EXPECT_EQ(url->hash(), c.hash);
}

INSTANTIATE_TEST_SUITE_P(Rows, UrlAppCase, ::testing::ValuesIn(kAppCases),
                         [](const auto& info) { return numbered(info.index, info.param.input); });

// The accessors beyond the URL API getters keep apart what those flatten.
struct PresenceRow {
  std::string_view input;
  bool special, has_host, opaque_path, has_query, has_fragment;
  int port;
  std::string_view without_fragment;
};

const PresenceRow presence_rows[] = {
    {"https://a/?#", true, true, false, true, true, -1, "https://a/?"},
    {"https://a:444/p", true, true, false, false, false, 444, "https://a:444/p"},
    {"https://a:443/p", true, true, false, false, false, -1, "https://a/p"},
    {"sc:/p#x", false, false, false, false, true, -1, "sc:/p"},
    {"sc://h:0/p?q", false, true, false, true, false, 0, "sc://h:0/p?q"},
    {"mailto:a@b", false, false, true, false, false, -1, "mailto:a@b"},
    {"file:///x", true, true, false, false, false, -1, "file:///x"},
};

class UrlPresence : public ::testing::TestWithParam<PresenceRow> {};

TEST_P(UrlPresence, AccessorsKeepApartWhatTheGettersFlatten) {
  const auto& c = GetParam();
  const auto url = shell::parse_url(c.input);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->is_special(), c.special);
  EXPECT_EQ(url->has_host(), c.has_host);
  EXPECT_EQ(url->has_opaque_path(), c.opaque_path);
  EXPECT_EQ(url->has_query(), c.has_query);
  EXPECT_EQ(url->has_fragment(), c.has_fragment);
  EXPECT_EQ(url->port_number(), c.port);
  EXPECT_EQ(url->href_without_fragment(), c.without_fragment);
}

INSTANTIATE_TEST_SUITE_P(Rows, UrlPresence, ::testing::ValuesIn(presence_rows),
                         [](const auto& info) { return numbered(info.index, info.param.input); });

// A moved-from Url must stay safe to read: its offsets outlive its href, which
// libstdc++ leaves empty, so every getter must give an empty view rather than throw.
TEST(UrlApp, MovedFromUrlIsSafeToRead) {
  auto url = shell::parse_url("https://u:p@a.example:81/p?q#f");
  ASSERT_TRUE(url.has_value());
  const shell::Url taken = std::move(*url);
  EXPECT_EQ(taken.pathname(), "/p");
  for (const std::string_view part :
       {url->href(), url->protocol(), url->username(), url->password(), url->host(),
        url->hostname(), url->port(), url->pathname(), url->search(), url->hash()}) {
    EXPECT_TRUE(part.empty()) << part;
  }
}

TEST(UrlApp, FailingBaseFailsTheParse) {
  EXPECT_FALSE(shell::parse_url("/x", "not a url").has_value());
  EXPECT_FALSE(shell::parse_url("https://a/", "").has_value());
  ASSERT_TRUE(shell::parse_url("/x", "https://a/b").has_value());
  EXPECT_EQ(shell::parse_url("/x", "https://a/b")->href(), "https://a/x");
}

struct StrictnessRow {
  std::string domain;
  std::optional<std::string> lenient, strict;
};

const std::string LONG_LABEL(64, 'a');

const StrictnessRow strictness_rows[] = {
    {"M\xC3\x9Cnchen.de", "xn--mnchen-3ya.de", "xn--mnchen-3ya.de"},
    {"Example.COM", "example.com", "example.com"},
    {"a..b", "a..b", std::nullopt},
    {"-abc.de", "-abc.de", std::nullopt},
    {"ab--c.de", "ab--c.de", std::nullopt},
    {"a_b.de", "a_b.de", std::nullopt},
    {LONG_LABEL + ".de", LONG_LABEL + ".de", std::nullopt},
    {"a<b", std::nullopt, std::nullopt},  // forbidden domain code point
    {"a%b", std::nullopt, std::nullopt},
    {"", std::nullopt, std::nullopt},
    {"\xFF", std::nullopt, std::nullopt},
    // Bad Punycode: an ASCII domain is only lower-cased unless strict.
    {"XN--a.de", "xn--a.de", std::nullopt},
    {"xn--a.\xC3\xA4", std::nullopt, std::nullopt},
};

// be_strict turns on what the URL parser leaves off: hyphen rules, STD3 and DNS lengths.
class DomainToAscii : public ::testing::TestWithParam<StrictnessRow> {};

TEST_P(DomainToAscii, Strictness) {
  const auto& c = GetParam();
  SCOPED_TRACE(show(c.domain));
  const auto lenient = shell::domain_to_ascii(c.domain);
  const auto strict = shell::domain_to_ascii(c.domain, true);
  ASSERT_EQ(lenient.has_value(), c.lenient.has_value());
  ASSERT_EQ(strict.has_value(), c.strict.has_value());
  if (lenient) {
    EXPECT_EQ(*lenient, *c.lenient);
  }
  if (strict) {
    EXPECT_EQ(*strict, *c.strict);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DomainToAscii, ::testing::ValuesIn(strictness_rows),
                         [](const auto& info) { return numbered(info.index, info.param.domain); });

// Parsing is safe from any thread; IDNA goes through one shared ICU object.
TEST(UrlApp, ConcurrentParsesAgree) {
  const std::vector<std::string> inputs = {
      "https://b\xC3\xBC"
      "cher.example/a?b#c",
      "http://0x7f.1/", "https://\xE4\xBE\x8B\xE3\x81\x88.jp/", "sc://h/p", "file:///C|/x"};
  std::vector<std::string> expected;
  for (const auto& in : inputs) expected.emplace_back(shell::parse_url(in)->href());
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 500; ++round) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
          const auto url = shell::parse_url(inputs[i]);
          if (!url || url->href() != expected[i]) ++mismatches[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
