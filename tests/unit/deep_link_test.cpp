// Which launch arguments the deep-link facility takes as links, and which
// payloads the open-URL handler accepts.
#include "shell/deep_link.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "open_url.hpp"
#include "row_name.hpp"

namespace {

using Strings = std::vector<std::string>;
const Strings SCHEMES = {"quorvale"};

const std::string LONGEST = "quorvale://x/" + std::string(shell::MAX_LINK_BYTES - 13, 'a');

// `links` is the expected result in order; an empty list means every argument is skipped.
struct LinkRow {
  const char* name;
  Strings arguments;
  Strings links;
};

// In the last row the input is 13 + 3000 + 1 = 3014 bytes, but each space becomes the three bytes
// %20, which makes 9014. The row exercises the limit on the parsed link only while MAX_LINK_BYTES
// lies from 3014 to 9013.
const LinkRow link_rows[] = {
    {"one link", {"quorvale://open?x=1"}, {"quorvale://open?x=1"}},
    {"flags and words around it", {"--flag", "quorvale://a", "word"}, {"quorvale://a"}},
    {"relative reference", {"open?x=1", "/quorvale/x", "//quorvale/x"}, {}},
    {"another scheme", {"https://quorvale.example/", "mailto:a@b", "quorvale2://x"}, {}},
    {"scheme lowered by the parser", {"QUORVALE://x"}, {"quorvale://x"}},
    {"serialised by the parser", {"quorvale:open x"}, {"quorvale:open x"}},
    {"surrounding spaces trimmed", {"  quorvale://x  "}, {"quorvale://x"}},
    {"scheme alone", {"quorvale:"}, {"quorvale:"}},
    {"empty and invalid", {"", ":", "quorvale://[::1"}, {}},
    {"longest taken", {LONGEST}, {LONGEST}},
    {"over-long skipped, the next still taken", {LONGEST + "a", "quorvale://b"}, {"quorvale://b"}},
    // Parsing percent-encodes the spaces: the input fits, the link does not.
    {"over-long once serialised", {"quorvale://x/" + std::string(3000, ' ') + "b"}, {}},
};

class DeepLinkArguments : public ::testing::TestWithParam<LinkRow> {};

TEST_P(DeepLinkArguments, TakesOnlyAbsoluteUrlsOfTheSchemes) {
  EXPECT_EQ(shell::links_in(GetParam().arguments, SCHEMES), GetParam().links);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeepLinkArguments, ::testing::ValuesIn(link_rows), test::RowName{});

TEST(DeepLinkFilter, KeepsTheFirstLinksUpToTheCap) {
  Strings arguments;
  // Each link carries its index, so the two ends show which were kept: with a cap of N, 0 to N - 1
  // stay and N to N + 2 are dropped.
  for (std::size_t i = 0; i < shell::MAX_OPENED_LINKS + 3; ++i)
    arguments.push_back("quorvale://" + std::to_string(i));
  const auto links = shell::links_in(arguments, SCHEMES);
  // Stops the test on a wrong size, since front() and back() of an empty vector are undefined.
  ASSERT_EQ(links.size(), shell::MAX_OPENED_LINKS);
  EXPECT_EQ(links.front(), "quorvale://0");
  EXPECT_EQ(links.back(), "quorvale://" + std::to_string(shell::MAX_OPENED_LINKS - 1));
}

TEST(DeepLinkFilter, NoSchemesTakesNothing) {
  EXPECT_TRUE(shell::links_in({"quorvale://x"}, {}).empty());
}

struct PayloadRow {
  const char* name;
  nlohmann::json payload;
  bool accepted;
};

// One bad element refuses the whole payload, whereas links_in skips a bad argument and keeps the
// rest. An empty array passes.
const PayloadRow payload_rows[] = {
    {"one link", nlohmann::json::array({"quorvale://open?x=1"}), true},
    {"two links", nlohmann::json::array({"quorvale://a", "quorvale://b"}), true},
    {"empty array", nlohmann::json::array(), true},
    {"not an array", nlohmann::json("quorvale://open?x=1"), false},
    {"an object", nlohmann::json::object({{"url", "quorvale://x"}}), false},
    {"null", nlohmann::json(nullptr), false},
    {"a number in the array", nlohmann::json::array({"quorvale://a", 1}), false},
    {"a relative URL", nlohmann::json::array({"quorvale://a", "open?x=1"}), false},
    {"an empty string", nlohmann::json::array({""}), false},
};

class OpenUrlPayload : public ::testing::TestWithParam<PayloadRow> {};

TEST_P(OpenUrlPayload, OnlyAnArrayOfAbsoluteUrlStrings) {
  EXPECT_EQ(qv::is_url_list(GetParam().payload), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Rows, OpenUrlPayload, ::testing::ValuesIn(payload_rows), test::RowName{});

}  // namespace
