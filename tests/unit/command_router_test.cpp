/*
 * Sends page calls through answer_call to a core built from the program's own catalogue and
 * permission table, and checks the JSON envelopes that come back. The base fixture owns the core,
 * the current address and a fake page stream, and its call() serves rows that answer before
 * answer_call returns. The table-driven suites feed call() one row per test, on a fresh fixture
 * each time. A derived fixture adds rows that answer later, and its start() collects their answers
 * as they arrive, with the GLib main loop turned by hand when a deadline has to pass.
 */
#include "ipc/command_router.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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
#include "row_name.hpp"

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
  // The order matters: the grants and a derived fixture's rows go into the context and catalogue
  // before both are moved into the core.
  void SetUp() override {
    auto ctx = qv::produce_app_context();
    ASSERT_TRUE(ctx.has_value());
    shell::Command boom{
        "boom", "set_current_url",
        [](const shell::AppHandle&, const shell::Invocation&) -> shell::CommandResult {
          // The router has to turn this exception into an answer of kind failed instead of letting
          // it escape.
          throw std::runtime_error("kaput");
        }};
    auto catalogue = shell::detail::build_catalogue({qv::page_command(), boom});
    ASSERT_TRUE(catalogue.has_value()) << catalogue.error().message;
    // A granted row whose handler throws.
    ctx->permissions.grants["boom"] = ctx->permissions.grants["set_current_url"];
    // Last point at which the context and catalogue can be changed; the next statement moves them
    // away.
    more_rows(*ctx, *catalogue);
    // The core shares the current address with the fixture, so a test can set it before a call and
    // read what the handler stored.
    core = std::make_shared<shell::detail::AppCore>(
        std::move(*ctx), std::move(*catalogue),
        shell::detail::ManagedState{{typeid(qv::CurrentUrl), current}});
  }
  // A fixture's own rows, with their grants.
  virtual void more_rows(shell::Context&, shell::detail::Catalogue&) {}

  shell::detail::CallReply call(const std::string& origin, std::optional<std::string> body,
                                const std::string& window = "main") {
    // Counts each read, so a test can tell a body that was refused unread from one that was read
    // and then refused.
    auto read = [this, body = std::move(body)] {
      ++bodies_read;
      return body;
    };
    std::optional<shell::detail::CallReply> out;
    int answers = 0;
    // The answer callback writes to locals by reference, so this helper suits only rows that
    // answer before answer_call returns. Rows that answer later go through start() of
    // DeferredCalls.
    shell::detail::answer_call(core,
                               {{{origin, window, window}, FRAME, DOCUMENT},
                                std::move(read),
                                [this](std::uint64_t document) {
                                  // Keeps the document id the router passes, to be compared with
                                  // the caller's.
                                  streams_opened.push_back(document);
                                  return stream;
                                }},
                               [&](shell::detail::CallReply reply) {
                                 ++answers;
                                 out = std::move(reply);
                               });
    // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
    // function that returns a reply.
    EXPECT_EQ(answers, 1) << "a call of a row that answers at once";
    return out.value_or(shell::detail::CallReply{});
  }

  // The frame and document ids differ so that passing one in place of the other shows up in
  // streams_opened.
  static constexpr std::uint64_t FRAME = 3;
  static constexpr std::uint64_t DOCUMENT = 42;
  int bodies_read = 0;
  std::vector<std::uint64_t> streams_opened;  // the documents asked for a stream

  std::shared_ptr<qv::CurrentUrl> current = std::make_shared<qv::CurrentUrl>();
  std::shared_ptr<FakeStream> stream = std::make_shared<FakeStream>();
  std::shared_ptr<shell::detail::AppCore> core;
};

const std::string LIVE(qv::LIVE_ORIGIN);
const std::string EVIL = "https://evil.example.net";
constexpr const char* BEFORE = "https://x/before";  // the address each row starts with

struct AnswerRow {
  const char* name;
  std::string origin;
  std::optional<std::string> body;  // nullopt: over the cap
  const char* error_kind;           // nullptr: success
  json value;                       // on success
  // Rows that do not set this expect the address to stay as it was, which every refused call must
  // leave untouched.
  std::optional<std::string> stored = BEFORE;
};

// The caller is checked before the name: the unknown command nope from another origin gives
// not_allowed, while a misspelt name from the live page gives not_found. Names and argument keys
// are case-sensitive, so set_current_URL and URL both fail. The menu.items row gets as far as its
// arguments, which shows it is granted; http.fetch is stopped by the table first.
const AnswerRow answer_rows[] = {
    {"a live page reports its address", LIVE,
     R"({"command":"set_current_url","args":{"url":"https://x/a?b#c"}})", nullptr, nullptr,
     "https://x/a?b#c"},
    {"a report replaces the one before", LIVE,
     R"({"command":"set_current_url","args":{"url":"https://x/second"}})", nullptr, nullptr,
     "https://x/second"},
    {"missing key", LIVE, R"({"command":"set_current_url","args":{}})", "invalid_args", nullptr},
    {"key in another case", LIVE, R"({"command":"set_current_url","args":{"URL":"u"}})",
     "invalid_args", nullptr},
    {"number", LIVE, R"({"command":"set_current_url","args":{"url":42}})", "invalid_args", nullptr},
    {"null", LIVE, R"({"command":"set_current_url","args":{"url":null}})", "invalid_args", nullptr},
    {"arguments not an object", LIVE, R"({"command":"set_current_url","args":["u"]})",
     "invalid_args", nullptr},
    {"extra keys are ignored", LIVE,
     R"({"command":"set_current_url","args":{"url":"https://x/extra","other":1}})", nullptr,
     nullptr, "https://x/extra"},
    {"empty string is stored", LIVE, R"({"command":"set_current_url","args":{"url":""}})", nullptr,
     nullptr, ""},
    {"asset origin", std::string(shell::ASSET_ORIGIN),
     R"({"command":"set_current_url","args":{"url":"from-asset"}})", nullptr, nullptr,
     "from-asset"},
    {"another origin", EVIL, R"({"command":"set_current_url","args":{"url":"evil"}})",
     "not_allowed", nullptr},
    {"no origin", "", R"({"command":"set_current_url","args":{"url":"evil"}})", "not_allowed",
     nullptr},
    {"a granted read", LIVE, R"({"command":"app.name"})", nullptr, "Quorvale Desktop"},
    {"a granted read, args omitted or empty", LIVE, R"({"command":"app.version","args":{}})",
     nullptr, "1.0.0"},
    {"a granted read from another origin", EVIL, R"({"command":"app.name"})", "not_allowed",
     nullptr},
    {"unknown name", LIVE, R"({"command":"set_current_URL","args":{"url":"u"}})", "not_found",
     nullptr},
    {"unknown name from another origin", EVIL, R"({"command":"nope"})", "not_allowed", nullptr},
    {"a granted row, with an id the page does not hold", LIVE,
     R"({"command":"menu.items","args":{"id":"0123456789abcdef0123456789abcdef"}})", "invalid_args",
     nullptr},
    {"a row the table refuses", LIVE, R"({"command":"http.fetch","args":{"url":"https://x/"}})",
     "not_allowed", nullptr},
    {"a handler that throws", LIVE, R"({"command":"boom"})", "failed", nullptr},
    {"event name with a space", LIVE,
     R"({"command":"event.emit","args":{"event":"log out","payload":1}})", "invalid_args", nullptr},
    {"event name missing", LIVE, R"({"command":"event.emit","args":{"payload":1}})", "invalid_args",
     nullptr},
    {"emit_to without a target", LIVE, R"({"command":"event.emit_to","args":{"event":"e"}})",
     "invalid_args", nullptr},
    {"unlisten without an id", LIVE, R"({"command":"event.unlisten","args":{"id":"1"}})",
     "invalid_args", nullptr},
    {"malformed body", LIVE, "{not json", "invalid_args", nullptr},
    {"body not an object", LIVE, "[1]", "invalid_args", nullptr},
    {"no command", LIVE, R"({"args":{"url":"u"}})", "invalid_args", nullptr},
    {"command not a string", LIVE, R"({"command":7})", "invalid_args", nullptr},
    {"body over the cap", LIVE, std::nullopt, "invalid_args", nullptr},
};

// Each row on a fresh core, its address set to BEFORE.
class CallAnswers : public CommandRouter, public ::testing::WithParamInterface<AnswerRow> {};

TEST_P(CallAnswers, OneEnvelopePerCall) {
  const auto& c = GetParam();
  // Set before the call, so that an address left alone can be told from one that was never stored.
  qv::set_current_url(*current, BEFORE);
  const auto reply = call(c.origin, c.body);
  // An ordinary call gets neither a stream in its reply nor, as checked at the end, a request to
  // open one.
  EXPECT_EQ(reply.stream, nullptr);
  const json answer = json::parse(reply.envelope);
  if (c.error_kind) {
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"]["kind"], c.error_kind);
    EXPECT_TRUE(answer["error"]["message"].is_string());
  } else {
    // Compares the whole envelope, so an extra key in a success answer fails too.
    EXPECT_EQ(answer, (json{{"ok", true}, {"value", c.value}}));
  }
  EXPECT_EQ(qv::current_url(*current), c.stored);
  EXPECT_TRUE(stream->lines.empty());
  EXPECT_TRUE(streams_opened.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, CallAnswers, ::testing::ValuesIn(answer_rows), test::RowName{});

struct UnreadRow {
  const char* name;
  std::string origin;
  std::optional<std::string> body;
  const char* kind;  // nullptr: success
  // How many times the body may be read: 0 when the origin alone decides.
  int reads;
};

// The unparsable body without an origin gives not_allowed and not invalid_args, so the refusal
// comes before any parsing. From the live page an oversized body counts as one read and only then
// fails.
const UnreadRow unread_rows[] = {
    {"another origin", EVIL, R"({"command":"app.name"})", "not_allowed", 0},
    {"another origin, body over the cap", EVIL, std::nullopt, "not_allowed", 0},
    {"no origin", "", "{not json", "not_allowed", 0},
    {"a plain-http page of the live host", "http://" QV_LIVE_HOST, R"({"command":"app.name"})",
     "not_allowed", 0},
    {"a live page is read", LIVE, R"({"command":"app.name"})", nullptr, 1},
    {"a live page over the cap is read up to it", LIVE, std::nullopt, "invalid_args", 1},
};

// A caller admitted for nothing is refused for who it is: its body, however
// large, is never read, let alone parsed.
class CallerAdmittedForNothing : public CommandRouter,
                                 public ::testing::WithParamInterface<UnreadRow> {};

TEST_P(CallerAdmittedForNothing, IsRefusedUnread) {
  const auto& c = GetParam();
  const json answer = json::parse(call(c.origin, c.body).envelope);
  // The counter starts at 0 in every row, since each runs on a new fixture.
  EXPECT_EQ(bodies_read, c.reads);
  if (c.kind)
    EXPECT_EQ(answer["error"]["kind"], c.kind);
  else
    EXPECT_EQ(answer["ok"], true);
}

INSTANTIATE_TEST_SUITE_P(Rows, CallerAdmittedForNothing, ::testing::ValuesIn(unread_rows),
                         test::RowName{});

// Pastes the payload in as text, so a body nested 100,000 deep can be sent without first building
// it as a json value.
std::string emit_with(const std::string& payload) {
  return R"({"command":"event.emit","args":{"event":"e","payload":)" + payload + "}}";
}

struct LimitRow {
  const char* name;
  // A function, so that the large body is built when its row runs and not while the table is
  // initialised.
  std::function<std::string()> body;
  const char* kind;  // nullptr: success
};

const LimitRow limit_rows[] = {
    {"nesting 100,000 deep",
     [] { return emit_with(std::string(100'000, '[') + std::string(100'000, ']')); },
     "invalid_args"},
    {"400,000 values",
     [] {
       std::string many = "[";
       // The rounds add 200,000 objects and as many commas, 400,000 in a count that adds
       // containers to commas. The last {} follows without a comma, because a trailing comma would
       // be refused as bad JSON and prove nothing about the limit.
       for (int i = 0; i < 200'000; ++i) many += "{},";
       return emit_with(many + "{}]");
     },
     "invalid_args"},
    {"a long string is fine", [] { return emit_with('"' + std::string(1'000'000, '[') + '"'); },
     nullptr},
};

// An admitted page's body is parsed within limits: deep nesting or millions
// of values are refused before they cost the UI thread, and never reach a
// handler that would copy or write them out.
class BodiesBeyondTheLimits : public CommandRouter,
                              public ::testing::WithParamInterface<LimitRow> {};

TEST_P(BodiesBeyondTheLimits, AreRefused) {
  const auto& c = GetParam();
  const json answer = json::parse(call(LIVE, c.body()).envelope);
  if (c.kind)
    EXPECT_EQ(answer["error"]["kind"], c.kind);
  else
    EXPECT_EQ(answer["ok"], true) << answer.dump();
}

INSTANTIATE_TEST_SUITE_P(Rows, BodiesBeyondTheLimits, ::testing::ValuesIn(limit_rows),
                         test::RowName{});

// A page's event channel is a stream: the answer (its token) first, then one
// line per event of its listeners, to its window, until the page stops them.
TEST_F(CommandRouter, ChannelRepliesWithAStreamOfEvents) {
  const auto reply = call(LIVE, R"({"command":"event.channel"})");
  ASSERT_NE(reply.stream, nullptr);
  // The stream must be opened for document 42, the page that called, and not for frame 3.
  EXPECT_EQ(streams_opened, std::vector<std::uint64_t>{DOCUMENT}) << "not the caller's document";
  ASSERT_EQ(stream->lines.size(), 1u);
  EXPECT_EQ(stream->lines[0], reply.envelope + "\n");
  const json answer = json::parse(reply.envelope);
  ASSERT_EQ(answer["ok"], true);
  const auto token = answer["value"].get<std::string>();
  // Listens with the same token from a chosen window, so that only the window differs between the
  // two attempts below.
  const auto listen = [&](const std::string& window) {
    const json args = {{"event", "logout-happened"}, {"channel", token}};
    return json::parse(
        call(LIVE, json{{"command", "event.listen"}, {"args", args}}.dump(), window).envelope);
  };
  // The token is good only in its own window.
  EXPECT_EQ(listen("view-1")["error"]["kind"], "failed");
  // The refused attempt from view-1 leaves the token usable by its owner.
  const json listening = listen("main");
  ASSERT_EQ(listening["ok"], true);
  const auto id = listening["value"].get<shell::EventId>();
  EXPECT_EQ(stream->lines.size(), 1u);  // a listen answers in its own reply

  // Of these three deliveries only the first adds a line: other-event has no listener, and the
  // last one is addressed to view-1.
  core->events().deliver("logout-happened", {{"user", 7}});
  core->events().deliver("other-event", 1);
  core->events().deliver("logout-happened", 2, "view-1");  // to another window
  ASSERT_EQ(stream->lines.size(), 2u);
  EXPECT_EQ(json::parse(stream->lines[1]),
            (json{{"id", id}, {"event", "logout-happened"}, {"payload", {{"user", 7}}}}));

  // Another window cannot stop it; its own can.
  const auto unlisten = R"({"command":"event.unlisten","args":{"id":)" + std::to_string(id) + "}}";
  // The call succeeds but removes nothing, as the next delivery shows by still adding a third
  // line.
  EXPECT_EQ(json::parse(call(LIVE, unlisten, "view-1").envelope)["ok"], true);
  core->events().deliver("logout-happened", 3);
  EXPECT_EQ(stream->lines.size(), 3u);
  EXPECT_EQ(json::parse(call(LIVE, unlisten).envelope)["ok"], true);
  // After the listener's own window has stopped it, the count stays at three.
  core->events().deliver("logout-happened", 4);
  EXPECT_EQ(stream->lines.size(), 3u);
}

TEST_F(CommandRouter, RefusedChannelOpensNoStream) {
  const auto reply = call("https://evil.example.net", R"({"command":"event.channel"})");
  EXPECT_EQ(reply.stream, nullptr);
  EXPECT_EQ(json::parse(reply.envelope)["error"]["kind"], "not_allowed");
  // The origin is admitted here and the empty event name is what fails, so this covers a refusal
  // that comes after admission.
  const auto bad =
      call(std::string(qv::LIVE_ORIGIN), R"({"command":"event.listen","args":{"event":""}})");
  EXPECT_EQ(bad.stream, nullptr);
  EXPECT_EQ(json::parse(bad.envelope)["error"]["kind"], "invalid_args");
  EXPECT_TRUE(stream->lines.empty());
  // Stronger than the null streams above: the opener was not even called.
  EXPECT_TRUE(streams_opened.empty());
  EXPECT_EQ(core->events().page_listener_count(), 0u);
}

// Rows that answer later: each call is answered once, whether the handler
// answers, drops its reply, throws, or lets the deadline pass; a page with
// too many calls waiting is refused at once.
class DeferredCalls : public CommandRouter {
 public:
  void more_rows(shell::Context& context, shell::detail::Catalogue& catalogue) override {
    // The new rows take over the grant of set_current_url, so calls from the live page are
    // admitted and reach the handlers.
    const auto grant = context.permissions.grants["set_current_url"];
    for (const auto* name : {"later.hold", "later.drop", "later.throw"})
      context.permissions.grants[name] = grant;
    // Wraps a function that sees only the reply. The 50 ms deadline and the peer's name both
    // appear in the message a page gets when time runs out.
    const auto row = [](std::function<void(shell::detail::Reply)> start) {
      return shell::detail::Deferred{
          std::chrono::milliseconds(50), "the test's peer",
          [start](const shell::AppHandle&, const shell::Invocation&, shell::detail::Reply reply) {
            start(std::move(reply));
          }};
    };
    // Keeping a copy in held is what leaves the call waiting; once the last copy goes, the call is
    // answered as failed.
    catalogue["later.hold"] = {
        "later.hold", "x", {}, row([this](auto reply) { held.push_back(reply); })};
    // The reply is destroyed as the handler returns, which must count as an answer of kind failed.
    catalogue["later.drop"] = {"later.drop", "x", {}, row([](auto) {})};
    // The handler's copy of the reply is destroyed by the exception too, yet the single answer has
    // to carry the exception's text and not the one for a dropped reply.
    catalogue["later.throw"] = {
        "later.throw", "x", {}, row([](auto) -> void { throw std::runtime_error("kaput"); })};
  }

  // Starts a call; its answers (bodies) land in `answers`.
  void start(const char* command, const std::string& window = "main") {
    // No stream opener is passed, as none of these rows opens a channel.
    shell::detail::answer_call(
        core,
        {{{std::string(qv::LIVE_ORIGIN), window, window}, FRAME, DOCUMENT},
         [command] {
           return std::optional<std::string>(json{{"command", command}}.dump());
         },
         nullptr},
        [this](shell::detail::CallReply reply) { answers.push_back(json::parse(reply.envelope)); });
  }

  // Deadlines fire only while the main context is iterated. The iteration does not block, so the
  // loop ends on time even when no event is ready.
  void run_loop_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  }

  // Each call must be settled before a test ends. Members are destroyed in reverse order, so
  // answers goes before held, and dropping an unanswered reply calls back into answers.
  std::vector<shell::detail::Reply> held;
  std::vector<json> answers;
};

struct DeferredRow {
  const char* name;
  const char* command;
  std::function<void(DeferredCalls&)> then;  // after the call started
  json expected;                             // the one answer's envelope, or its error's kind
  // Looked for in the error message only; a success row leaves it empty.
  const char* message_part = "";
};

const DeferredRow deferred_rows[] = {
    {"answered later", "later.hold", [](auto& t) { t.held.back()(json(5)); },
     json{{"ok", true}, {"value", 5}}},
    {"dropped unanswered", "later.drop", [](auto&) {}, "failed", "later.drop got no answer"},
    {"handler throws", "later.throw", [](auto&) {}, "failed", "later.throw failed: kaput"},
    {"deadline passes, late answer dropped", "later.hold",
     [](auto& t) {
       // 150 ms is well past the 50 ms deadline, so the timeout has been answered before the 6 is
       // sent, and that 6 must not become a second answer.
       t.run_loop_for(std::chrono::milliseconds(150));
       t.held.back()(json(6));
     },
     "failed", "the test's peer did not answer within 50 ms"},
    {"page goes, reply released", "later.hold", [](auto& t) { t.held.clear(); }, "failed",
     "got no answer"},
};

class DeferredAnswer : public DeferredCalls, public ::testing::WithParamInterface<DeferredRow> {};

TEST_P(DeferredAnswer, IsGivenOnce) {
  const auto& c = GetParam();
  start(c.command);
  c.then(*this);
  // Catches both a call left without an answer and one answered twice.
  ASSERT_EQ(answers.size(), 1u);
  // A string stands for the kind of error expected; anything else is the complete envelope.
  if (c.expected.is_string()) {
    EXPECT_EQ(answers[0]["error"]["kind"], c.expected) << answers[0].dump();
    EXPECT_NE(answers[0]["error"]["message"].get<std::string>().find(c.message_part),
              std::string::npos)
        << answers[0].dump();
  } else {
    EXPECT_EQ(answers[0], c.expected);
  }
  // The place must be given back however the call ended, or a page would slowly run out of places.
  EXPECT_EQ(core->pending_calls().waiting("main"), 0u) << "waiting count not released";
}

INSTANTIATE_TEST_SUITE_P(Rows, DeferredAnswer, ::testing::ValuesIn(deferred_rows), test::RowName{});

TEST_F(DeferredCalls, TooManyWaitingCallsOfOnePageAreRefused) {
  // Fills every place of the window main; nothing is answered yet, because held keeps each reply.
  for (std::size_t i = 0; i < shell::detail::MAX_PENDING_CALLS; ++i) start("later.hold");
  EXPECT_TRUE(answers.empty());
  // One call over the limit is answered at once, without waiting for the deadline.
  start("later.hold");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0]["error"]["message"].get<std::string>().find("still waiting"),
            std::string::npos)
      << answers[0].dump();
  // Another page is not held back by this one.
  start("later.hold", "view-1");
  EXPECT_EQ(answers.size(), 1u);
  // The calls of main that were let in plus the one from view-1; the refused call did not reach
  // the handler.
  EXPECT_EQ(held.size(), shell::detail::MAX_PENDING_CALLS + 1);
  // Answers free the places.
  held.front()(json(1));
  start("later.hold");
  // The refusal and the answer to the first held call; the new call waits in the freed place.
  EXPECT_EQ(answers.size(), 2u);
  // The answered reply is still in the vector, so the count grows by one more.
  EXPECT_EQ(held.size(), shell::detail::MAX_PENDING_CALLS + 2);
  held.clear();
  // Clearing drops MAX_PENDING_CALLS + 2 replies, one of them already answered, so
  // MAX_PENDING_CALLS + 1 new failures join the two earlier answers.
  EXPECT_EQ(answers.size(), 2u + shell::detail::MAX_PENDING_CALLS + 1);
  EXPECT_TRUE(core->pending_calls().none());
}

TEST(Catalogue, NameServedTwiceIsAnError) {
  // The second row reuses the name of a row the catalogue already has. Its null handler does not
  // matter, since building fails before anything could call it.
  const auto twice =
      shell::detail::build_catalogue({qv::page_command(), {"app.name", "app:read", nullptr}});
  ASSERT_FALSE(twice.has_value());
  EXPECT_NE(twice.error().message.find("app.name"), std::string::npos);
}

TEST(CurrentUrlState, StartsEmpty) {
  qv::CurrentUrl state;
  // No address at all differs from an empty one, which a page may report and which is stored as it
  // is.
  EXPECT_EQ(qv::current_url(state), std::nullopt);
}

}  // namespace
