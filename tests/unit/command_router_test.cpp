#include "ipc/command_router.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "app_context.hpp"
#include "constants.hpp"
#include "core/app_core.hpp"
#include "current_url.hpp"
#include "ipc/transport.hpp"
#include "ops/catalogue.hpp"
#include "page_command.hpp"

namespace {

using nlohmann::json;

// Records what the shell writes to one page document.
struct FakeStream : shell::detail::PageStream {
  std::vector<std::string> lines;
  bool open = true;
  bool write(std::string_view line) override {
    if (open) lines.emplace_back(line);
    return open;
  }
  bool alive() const override { return open; }
};

// The transport and router with the program's catalogue and permission table,
// without a window: the logic of every answer a page can get.
class CommandRouter : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ctx = qv::produce_app_context();
    ASSERT_TRUE(ctx.has_value());
    core = std::make_shared<shell::detail::AppCore>();
    core->context = std::move(*ctx);
    core->state.emplace(typeid(qv::CurrentUrl), current);
    shell::Command boom{
        "boom", "set_current_url",
        [](const shell::AppHandle&, const shell::Invocation&) -> shell::CommandResult {
          throw std::runtime_error("kaput");
        }};
    auto catalogue = shell::detail::build_catalogue({qv::page_command(), boom});
    ASSERT_TRUE(catalogue.has_value()) << catalogue.error().message;
    core->operations = std::move(*catalogue);
    // A granted row whose handler throws.
    core->context.permissions.grants["boom"] = core->context.permissions.grants["set_current_url"];
  }

  shell::detail::CallReply call(const std::string& origin, std::optional<std::string> body,
                                const std::string& method = "POST",
                                const std::string& window = "main") {
    auto read = [this, body = std::move(body)] {
      ++bodies_read;
      return body;
    };
    std::optional<shell::detail::CallReply> out;
    int answers = 0;
    shell::detail::answer_call(
        core, {method, std::move(read), {origin, window, window}, [this] { return stream; }},
        [&](shell::detail::CallReply reply) {
          ++answers;
          out = std::move(reply);
        });
    EXPECT_EQ(answers, 1) << "a call of a row that answers at once";
    return out.value_or(shell::detail::CallReply{});
  }

  int bodies_read = 0;

  std::shared_ptr<qv::CurrentUrl> current = std::make_shared<qv::CurrentUrl>();
  std::shared_ptr<FakeStream> stream = std::make_shared<FakeStream>();
  std::shared_ptr<shell::detail::AppCore> core;
};

TEST_F(CommandRouter, AnswersEveryCall) {
  const std::string live(qv::LIVE_ORIGIN);
  const std::string evil = "https://evil.example.net";
  struct Case {
    const char* name;
    std::string origin;
    std::optional<std::string> body;
    const char* error_kind;  // nullptr: success
    json value;              // on success
    std::optional<std::string> stored;
    std::string method = "POST";
    int status = 200;
  };
  // Rows run in order against one CurrentUrl.
  const Case cases[] = {
      {"a live page reports its address", live,
       R"({"command":"set_current_url","args":{"url":"https://x/a?b#c"}})", nullptr, nullptr,
       "https://x/a?b#c"},
      {"a second report replaces the first", live,
       R"({"command":"set_current_url","args":{"url":"https://x/second"}})", nullptr, nullptr,
       "https://x/second"},
      {"missing key", live, R"({"command":"set_current_url","args":{}})", "invalid_args", nullptr,
       "https://x/second"},
      {"key in another case", live, R"({"command":"set_current_url","args":{"URL":"u"}})",
       "invalid_args", nullptr, "https://x/second"},
      {"number", live, R"({"command":"set_current_url","args":{"url":42}})", "invalid_args",
       nullptr, "https://x/second"},
      {"null", live, R"({"command":"set_current_url","args":{"url":null}})", "invalid_args",
       nullptr, "https://x/second"},
      {"arguments not an object", live, R"({"command":"set_current_url","args":["u"]})",
       "invalid_args", nullptr, "https://x/second"},
      {"extra keys are ignored", live,
       R"({"command":"set_current_url","args":{"url":"https://x/extra","other":1}})", nullptr,
       nullptr, "https://x/extra"},
      {"empty string is stored", live, R"({"command":"set_current_url","args":{"url":""}})",
       nullptr, nullptr, ""},
      {"asset origin", std::string(shell::ASSET_ORIGIN),
       R"({"command":"set_current_url","args":{"url":"from-asset"}})", nullptr, nullptr,
       "from-asset"},
      {"another origin", evil, R"({"command":"set_current_url","args":{"url":"evil"}})",
       "not_allowed", nullptr, "from-asset"},
      {"no origin", "", R"({"command":"set_current_url","args":{"url":"evil"}})", "not_allowed",
       nullptr, "from-asset"},
      {"a granted read", live, R"({"command":"app.name"})", nullptr, "Quorvale Desktop",
       "from-asset"},
      {"a granted read, args omitted or empty", live, R"({"command":"app.version","args":{}})",
       nullptr, "1.0.0", "from-asset"},
      {"a granted read from another origin", evil, R"({"command":"app.name"})", "not_allowed",
       nullptr, "from-asset"},
      {"unknown name", live, R"({"command":"set_current_URL","args":{"url":"u"}})", "not_found",
       nullptr, "from-asset"},
      {"unknown name from another origin", evil, R"({"command":"nope"})", "not_allowed", nullptr,
       "from-asset"},
      {"a granted row, with an id the page does not hold", live,
       R"({"command":"menu.items","args":{"id":"0123456789abcdef0123456789abcdef"}})",
       "invalid_args", nullptr, "from-asset"},
      {"a row the table refuses", live, R"({"command":"http.fetch","args":{"url":"https://x/"}})",
       "not_allowed", nullptr, "from-asset"},
      {"a handler that throws", live, R"({"command":"boom"})", "failed", nullptr, "from-asset"},
      {"event name with a space", live,
       R"({"command":"event.emit","args":{"event":"log out","payload":1}})", "invalid_args",
       nullptr, "from-asset"},
      {"event name missing", live, R"({"command":"event.emit","args":{"payload":1}})",
       "invalid_args", nullptr, "from-asset"},
      {"emit_to without a target", live, R"({"command":"event.emit_to","args":{"event":"e"}})",
       "invalid_args", nullptr, "from-asset"},
      {"unlisten without an id", live, R"({"command":"event.unlisten","args":{"id":"1"}})",
       "invalid_args", nullptr, "from-asset"},
      {"malformed body", live, "{not json", "invalid_args", nullptr, "from-asset"},
      {"body not an object", live, "[1]", "invalid_args", nullptr, "from-asset"},
      {"no command", live, R"({"args":{"url":"u"}})", "invalid_args", nullptr, "from-asset"},
      {"command not a string", live, R"({"command":7})", "invalid_args", nullptr, "from-asset"},
      {"body over the cap", live, std::nullopt, "invalid_args", nullptr, "from-asset", "POST", 413},
      {"a GET", live, "", "failed", nullptr, "from-asset", "GET", 405},
  };
  for (const auto& c : cases) {
    const auto reply = call(c.origin, c.body, c.method);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.content_type, "application/json") << c.name;
    EXPECT_EQ(reply.stream, nullptr) << c.name;
    const json answer = json::parse(reply.body);
    if (c.error_kind) {
      EXPECT_EQ(answer["ok"], false) << c.name;
      EXPECT_EQ(answer["error"]["kind"], c.error_kind) << c.name;
      EXPECT_TRUE(answer["error"]["message"].is_string()) << c.name;
    } else {
      EXPECT_EQ(answer, (json{{"ok", true}, {"value", c.value}})) << c.name;
    }
    EXPECT_EQ(qv::current_url(*current), c.stored) << c.name;
  }
  EXPECT_TRUE(stream->lines.empty());
}

// A caller admitted for nothing is refused from the request's headers: its
// body, however large, is never read, let alone parsed.
TEST_F(CommandRouter, CallerAdmittedForNothingIsRefusedUnread) {
  const std::string live(qv::LIVE_ORIGIN);
  struct Case {
    const char* name;
    std::string origin;
    std::optional<std::string> body;
    const char* kind;
    int reads;
  };
  const Case cases[] = {
      {"another origin", "https://evil.example.net", R"({"command":"app.name"})", "not_allowed", 0},
      {"another origin, body over the cap", "https://evil.example.net", std::nullopt, "not_allowed",
       0},
      {"no origin", "", "{not json", "not_allowed", 0},
      {"a plain-http page of the live host", "http://" QV_LIVE_HOST, R"({"command":"app.name"})",
       "not_allowed", 0},
      {"a live page is read", live, R"({"command":"app.name"})", nullptr, 1},
      {"a live page over the cap is read up to it", live, std::nullopt, "invalid_args", 1},
  };
  for (const auto& c : cases) {
    bodies_read = 0;
    const json answer = json::parse(call(c.origin, c.body).body);
    EXPECT_EQ(bodies_read, c.reads) << c.name;
    if (c.kind)
      EXPECT_EQ(answer["error"]["kind"], c.kind) << c.name;
    else
      EXPECT_EQ(answer["ok"], true) << c.name;
  }
}

// An admitted page's body is parsed within limits: deep nesting or millions
// of values are refused before they cost the UI thread, and never reach a
// handler that would copy or write them out.
TEST_F(CommandRouter, BodiesBeyondTheLimitsAreRefused) {
  const std::string live(qv::LIVE_ORIGIN);
  const auto emit = [](const std::string& payload) {
    return R"({"command":"event.emit","args":{"event":"e","payload":)" + payload + "}}";
  };
  std::string deep, many = "[";
  for (int i = 0; i < 100'000; ++i) deep += '[';
  deep += std::string(100'000, ']');
  for (int i = 0; i < 200'000; ++i) many += "{},";
  many += "{}]";
  struct Case {
    const char* name;
    std::string body;
    const char* kind;
  };
  const Case cases[] = {
      {"nesting 100,000 deep", emit(deep), "invalid_args"},
      {"400,000 values", emit(many), "invalid_args"},
      {"a long string is fine", emit('"' + std::string(1'000'000, '[') + '"'), nullptr},
  };
  for (const auto& c : cases) {
    const json answer = json::parse(call(live, c.body).body);
    if (c.kind)
      EXPECT_EQ(answer["error"]["kind"], c.kind) << c.name;
    else
      EXPECT_EQ(answer["ok"], true) << c.name << ": " << answer.dump();
  }
}

// A caller learns its own origin back in the CORS header, never "*".
TEST_F(CommandRouter, ReplyIsReadableByTheCallerOnly) {
  const auto reply = call(std::string(qv::LIVE_ORIGIN), R"({"command":"app.name"})");
  const std::pair<std::string, std::string> allow{"Access-Control-Allow-Origin",
                                                  std::string(qv::LIVE_ORIGIN)};
  EXPECT_NE(std::ranges::find(reply.headers, allow), reply.headers.end());
}

// A page's event channel is a stream: the answer (its token) first, then one
// line per event of its listeners, to its window, until the page stops them.
TEST_F(CommandRouter, ChannelRepliesWithAStreamOfEvents) {
  const std::string live(qv::LIVE_ORIGIN);
  const auto reply = call(live, R"({"command":"event.channel"})");
  ASSERT_NE(reply.stream, nullptr);
  ASSERT_EQ(stream->lines.size(), 1u);
  const json answer = json::parse(stream->lines[0]);
  ASSERT_EQ(answer["ok"], true);
  const auto token = answer["value"].get<std::string>();
  const auto listen = [&](const std::string& window) {
    const json args = {{"event", "logout-happened"}, {"channel", token}};
    return json::parse(
        call(live, json{{"command", "event.listen"}, {"args", args}}.dump(), "POST", window).body);
  };
  // The token is good only in its own window.
  EXPECT_EQ(listen("view-1")["error"]["kind"], "failed");
  const json listening = listen("main");
  ASSERT_EQ(listening["ok"], true);
  const auto id = listening["value"].get<shell::EventId>();
  EXPECT_EQ(stream->lines.size(), 1u);  // a listen answers in its own reply

  core->events.deliver("logout-happened", {{"user", 7}});
  core->events.deliver("other-event", 1);
  core->events.deliver("logout-happened", 2, "view-1");  // to another window
  ASSERT_EQ(stream->lines.size(), 2u);
  EXPECT_EQ(json::parse(stream->lines[1]),
            (json{{"id", id}, {"event", "logout-happened"}, {"payload", {{"user", 7}}}}));

  // Another window cannot stop it; its own can.
  const auto unlisten = R"({"command":"event.unlisten","args":{"id":)" + std::to_string(id) + "}}";
  EXPECT_EQ(json::parse(call(live, unlisten, "POST", "view-1").body)["ok"], true);
  core->events.deliver("logout-happened", 3);
  EXPECT_EQ(stream->lines.size(), 3u);
  EXPECT_EQ(json::parse(call(live, unlisten).body)["ok"], true);
  core->events.deliver("logout-happened", 4);
  EXPECT_EQ(stream->lines.size(), 3u);
}

TEST_F(CommandRouter, RefusedChannelOpensNoStream) {
  const auto reply = call("https://evil.example.net", R"({"command":"event.channel"})");
  EXPECT_EQ(reply.stream, nullptr);
  EXPECT_EQ(json::parse(reply.body)["error"]["kind"], "not_allowed");
  const auto bad =
      call(std::string(qv::LIVE_ORIGIN), R"({"command":"event.listen","args":{"event":""}})");
  EXPECT_EQ(bad.stream, nullptr);
  EXPECT_EQ(json::parse(bad.body)["error"]["kind"], "invalid_args");
  EXPECT_TRUE(stream->lines.empty());
  EXPECT_EQ(core->events.page_listener_count(), 0u);
}

// Rows that answer later: each call is answered once, whether the handler
// answers, drops its reply, throws, or lets the deadline pass; a page with
// too many calls waiting is refused at once.
class DeferredCalls : public CommandRouter {
 public:
  void SetUp() override {
    CommandRouter::SetUp();
    const auto grant = core->context.permissions.grants["set_current_url"];
    for (const auto* name : {"later.hold", "later.drop", "later.throw"})
      core->context.permissions.grants[name] = grant;
    const auto row = [](std::function<void(shell::detail::Reply)> start) {
      return shell::detail::Deferred{
          std::chrono::milliseconds(50), "the test's peer",
          [start](const shell::AppHandle&, const shell::Invocation&, shell::detail::Reply reply) {
            start(std::move(reply));
          }};
    };
    core->operations["later.hold"] = {
        "later.hold", "x", {}, row([this](auto reply) { held.push_back(reply); })};
    core->operations["later.drop"] = {"later.drop", "x", {}, row([](auto) {})};
    core->operations["later.throw"] = {
        "later.throw", "x", {}, row([](auto) -> void { throw std::runtime_error("kaput"); })};
  }

  // Starts a call; its answers (bodies) land in `answers`.
  void start(const char* command, const std::string& window = "main") {
    shell::detail::answer_call(
        core,
        {"POST",
         [command] {
           return std::optional<std::string>(json{{"command", command}}.dump());
         },
         {std::string(qv::LIVE_ORIGIN), window, window},
         nullptr},
        [this](shell::detail::CallReply reply) { answers.push_back(json::parse(reply.body)); });
  }

  void run_loop_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  }

  std::vector<shell::detail::Reply> held;
  std::vector<json> answers;
};

TEST_F(DeferredCalls, EachCallIsAnsweredOnce) {
  struct Case {
    const char* name;
    const char* command;
    std::function<void(DeferredCalls&)> then;  // after the call started
    json expected;                             // the one answer's envelope, or its error's kind
    const char* message_part = "";
  };
  const Case cases[] = {
      {"answered later", "later.hold", [](auto& t) { t.held.back()(json(5)); },
       json{{"ok", true}, {"value", 5}}},
      {"dropped unanswered", "later.drop", [](auto&) {}, "failed", "later.drop got no answer"},
      {"handler throws", "later.throw", [](auto&) {}, "failed", "later.throw failed: kaput"},
      {"deadline passes, late answer dropped", "later.hold",
       [](auto& t) {
         t.run_loop_for(std::chrono::milliseconds(150));
         t.held.back()(json(6));
       },
       "failed", "the test's peer did not answer within 50 ms"},
      {"page goes, reply released", "later.hold", [](auto& t) { t.held.clear(); }, "failed",
       "got no answer"},
  };
  for (const auto& c : cases) {
    answers.clear();
    start(c.command);
    c.then(*this);
    ASSERT_EQ(answers.size(), 1u) << c.name;
    if (c.expected.is_string()) {
      EXPECT_EQ(answers[0]["error"]["kind"], c.expected) << c.name << ": " << answers[0].dump();
      EXPECT_NE(answers[0]["error"]["message"].get<std::string>().find(c.message_part),
                std::string::npos)
          << c.name << ": " << answers[0].dump();
    } else {
      EXPECT_EQ(answers[0], c.expected) << c.name;
    }
    EXPECT_FALSE(core->pending_calls.contains("main")) << c.name << ": waiting count not released";
  }
}

TEST_F(DeferredCalls, TooManyWaitingCallsOfOnePageAreRefused) {
  for (std::size_t i = 0; i < shell::detail::MAX_PENDING_CALLS; ++i) start("later.hold");
  EXPECT_TRUE(answers.empty());
  start("later.hold");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0]["error"]["message"].get<std::string>().find("still waiting"),
            std::string::npos)
      << answers[0].dump();
  // Another page is not held back by this one.
  start("later.hold", "view-1");
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_EQ(held.size(), shell::detail::MAX_PENDING_CALLS + 1);
  // Answers free the places.
  held.front()(json(1));
  start("later.hold");
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_EQ(held.size(), shell::detail::MAX_PENDING_CALLS + 2);
  held.clear();
  EXPECT_EQ(answers.size(), 2u + shell::detail::MAX_PENDING_CALLS + 1);
  EXPECT_TRUE(core->pending_calls.empty());
}

TEST(Catalogue, NameServedTwiceIsAnError) {
  const auto twice =
      shell::detail::build_catalogue({qv::page_command(), {"app.name", "app:read", nullptr}});
  ASSERT_FALSE(twice.has_value());
  EXPECT_NE(twice.error().message.find("app.name"), std::string::npos);
}

TEST(CurrentUrlState, StartsEmpty) {
  qv::CurrentUrl state;
  EXPECT_EQ(qv::current_url(state), std::nullopt);
}

}  // namespace
