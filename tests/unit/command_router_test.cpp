#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_context.hpp"
#include "core/app_core.hpp"
#include "ipc/command_router.hpp"
#include "constants.hpp"
#include "current_url.hpp"
#include "page_command.hpp"

namespace {

using nlohmann::json;

// The router with the program's own dispatcher and permission table, without
// a window: the logic of every answer a page can get.
class CommandRouter : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ctx = qv::produce_app_context();
    ASSERT_TRUE(ctx.has_value());
    core = std::make_shared<shell::detail::AppCore>();
    core->context = std::move(*ctx);
    core->state.emplace(typeid(qv::CurrentUrl), current);
    core->commands = qv::dispatch_command;
  }

  json call(const std::string& origin, const std::string& body) {
    return json::parse(shell::detail::route_command(core, {origin, "main", "main"}, body));
  }

  std::shared_ptr<qv::CurrentUrl> current = std::make_shared<qv::CurrentUrl>();
  std::shared_ptr<shell::detail::AppCore> core;
};

TEST_F(CommandRouter, AnswersEveryCall) {
  const std::string live(qv::LIVE_ORIGIN);
  struct Case {
    const char* name;
    std::string origin;
    std::string body;
    const char* error_kind;  // nullptr: success
    std::optional<std::string> stored;
  };
  // Rows run in order against one CurrentUrl.
  const Case cases[] = {
      {"a live page reports its address", live,
       R"({"command":"set_current_url","args":{"url":"https://x/a?b#c"}})", nullptr,
       "https://x/a?b#c"},
      {"a second report replaces the first", live,
       R"({"command":"set_current_url","args":{"url":"https://x/second"}})", nullptr,
       "https://x/second"},
      {"missing key", live, R"({"command":"set_current_url","args":{}})", "invalid_args",
       "https://x/second"},
      {"key in another case", live, R"({"command":"set_current_url","args":{"URL":"u"}})",
       "invalid_args", "https://x/second"},
      {"number", live, R"({"command":"set_current_url","args":{"url":42}})", "invalid_args",
       "https://x/second"},
      {"null", live, R"({"command":"set_current_url","args":{"url":null}})", "invalid_args",
       "https://x/second"},
      {"arguments not an object", live, R"({"command":"set_current_url","args":["u"]})",
       "invalid_args", "https://x/second"},
      {"extra keys are ignored", live,
       R"({"command":"set_current_url","args":{"url":"https://x/extra","other":1}})", nullptr,
       "https://x/extra"},
      {"empty string is stored", live, R"({"command":"set_current_url","args":{"url":""}})",
       nullptr, ""},
      {"unknown command", live, R"({"command":"set_current_URL","args":{"url":"u"}})",
       "not_found", ""},
      {"asset origin", std::string(shell::ASSET_ORIGIN),
       R"({"command":"set_current_url","args":{"url":"from-asset"}})", nullptr, "from-asset"},
      {"another origin", "https://evil.example.net",
       R"({"command":"set_current_url","args":{"url":"evil"}})", "not_allowed", "from-asset"},
      {"no origin", "", R"({"command":"set_current_url","args":{"url":"evil"}})", "not_allowed",
       "from-asset"},
      {"unknown command from another origin", "https://evil.example.net",
       R"({"command":"nope"})", "not_allowed", "from-asset"},
      {"malformed body", live, "{not json", "invalid_args", "from-asset"},
      {"no command", live, R"({"args":{"url":"u"}})", "invalid_args", "from-asset"},
  };
  for (const auto& c : cases) {
    const json reply = call(c.origin, c.body);
    if (c.error_kind) {
      EXPECT_EQ(reply["ok"], false) << c.name;
      EXPECT_EQ(reply["error"]["kind"], c.error_kind) << c.name;
      EXPECT_TRUE(reply["error"]["message"].is_string()) << c.name;
    } else {
      EXPECT_EQ(reply, json::parse(R"({"ok":true,"value":null})")) << c.name;
    }
    EXPECT_EQ(qv::current_url(*current), c.stored) << c.name;
  }
}

// A granted name the dispatcher does not serve is "not found", not "not allowed".
TEST_F(CommandRouter, DeclinedCommandIsNotFound) {
  core->context.permissions.grants["unserved"] = core->context.permissions.grants["set_current_url"];
  const json reply = call(std::string(qv::LIVE_ORIGIN), R"({"command":"unserved"})");
  EXPECT_EQ(reply["error"]["kind"], "not_found");
}

TEST(CurrentUrlState, StartsEmpty) {
  qv::CurrentUrl state;
  EXPECT_EQ(qv::current_url(state), std::nullopt);
}

}  // namespace
