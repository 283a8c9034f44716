// Which launch arguments the deep-link facility takes as links, and which
// payloads the open-URL handler accepts.
#include "shell/deep_link.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "open_url.hpp"

namespace {

using Strings = std::vector<std::string>;
const Strings SCHEMES = {"quorvale"};

TEST(DeepLinkFilter, TakesOnlyAbsoluteUrlsOfTheSchemes) {
  const std::string longest = "quorvale://x/" + std::string(shell::MAX_LINK_BYTES - 13, 'a');
  struct Row {
    const char* name;
    Strings arguments;
    Strings links;
  };
  const Row rows[] = {
      {"one link", {"quorvale://open?x=1"}, {"quorvale://open?x=1"}},
      {"flags and words around it", {"--flag", "quorvale://a", "word"}, {"quorvale://a"}},
      {"relative reference", {"open?x=1", "/quorvale/x", "//quorvale/x"}, {}},
      {"another scheme", {"https://quorvale.example/", "mailto:a@b", "quorvale2://x"}, {}},
      {"scheme lowered by the parser", {"QUORVALE://x"}, {"quorvale://x"}},
      {"serialised by the parser", {"quorvale:open x"}, {"quorvale:open x"}},
      {"surrounding spaces trimmed", {"  quorvale://x  "}, {"quorvale://x"}},
      {"scheme alone", {"quorvale:"}, {"quorvale:"}},
      {"empty and invalid", {"", ":", "quorvale://[::1"}, {}},
      {"longest taken", {longest}, {longest}},
      {"over-long skipped, the next still taken",
       {longest + "a", "quorvale://b"},
       {"quorvale://b"}},
      // Parsing percent-encodes the spaces: the input fits, the link does not.
      {"over-long once serialised", {"quorvale://x/" + std::string(3000, ' ') + "b"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(shell::links_in(row.arguments, SCHEMES), row.links);
  }
}

TEST(DeepLinkFilter, KeepsTheFirstLinksUpToTheCap) {
  Strings arguments;
  // Three arguments more than the cap, numbered from 0, so the front and back checks below show
  // which ones were dropped: the tail, not the head.
  for (std::size_t i = 0; i < shell::MAX_OPENED_LINKS + 3; ++i)
    arguments.push_back("quorvale://" + std::to_string(i));
  const auto links = shell::links_in(arguments, SCHEMES);
  ASSERT_EQ(links.size(), shell::MAX_OPENED_LINKS);
  EXPECT_EQ(links.front(), "quorvale://0");
  EXPECT_EQ(links.back(), "quorvale://" + std::to_string(shell::MAX_OPENED_LINKS - 1));
}

TEST(DeepLinkFilter, NoSchemesTakesNothing) {
  EXPECT_TRUE(shell::links_in({"quorvale://x"}, {}).empty());
}

// Unlike links_in, which skips what it cannot take and goes on, is_url_list judges the payload as
// a whole: one number or relative URL after a valid link refuses the list. An empty array holds no
// bad entry and is accepted.
TEST(OpenUrlPayload, OnlyAnArrayOfAbsoluteUrlStrings) {
  using nlohmann::json;
  struct Row {
    const char* name;
    json payload;
    bool accepted;
  };
  const Row rows[] = {
      {"one link", json::array({"quorvale://open?x=1"}), true},
      {"two links", json::array({"quorvale://a", "quorvale://b"}), true},
      {"empty array", json::array(), true},
      {"not an array", json("quorvale://open?x=1"), false},
      {"an object", json::object({{"url", "quorvale://x"}}), false},
      {"null", json(nullptr), false},
      {"a number in the array", json::array({"quorvale://a", 1}), false},
      {"a relative URL", json::array({"quorvale://a", "open?x=1"}), false},
      {"an empty string", json::array({""}), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(qv::is_url_list(row.payload), row.accepted);
  }
}

}  // namespace
