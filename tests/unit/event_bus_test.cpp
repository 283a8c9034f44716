/*
 * Exercises an event bus that serves two kinds of listener: native callbacks, and pages that
 * receive JSON lines over a stream. A page first opens a channel for its window, then uses the
 * returned token to listen; deliver then writes to the matching channels, for all windows or for a
 * named one. Fake streams record the parsed lines and can be closed to play a document that went
 * away. The tests pin down who hears an event, in what order, and when listeners disappear.
 */
#include "events/event_bus.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "row_name.hpp"

namespace {

using nlohmann::json;
using shell::detail::EventBus;

// Parsing each line as it is written means that a malformed one throws here. Clearing `open` makes
// both write and alive report a dead stream.
struct FakeStream : shell::detail::PageStream {
  std::vector<json> events;
  bool open = true;
  bool write(std::string_view line) override {
    if (!open) return false;
    events.push_back(json::parse(line));
    return true;
  }
  bool alive() const override { return open; }
};

struct NameRow {
  const char* name;
  const char* event;
  bool ok;
};

// The accepted rows cover ASCII letters, digits, hyphen, slash, colon and underscore. "\xc3\xa9"
// is one accented letter in UTF-8, two bytes outside ASCII.
const NameRow name_rows[] = {
    {"words and a hyphen", "logout-happened", true},
    {"another", "single-instance", true},
    {"slash colon underscore digits", "a/b:c_D9", true},
    {"empty", "", false},
    {"a space", "log out", false},
    {"a dot", "a.b", false},
    {"not ascii", "\xc3\xa9", false},
    {"a newline", "a\nb", false},
    {"a star", "*", false},
};

class EventName : public ::testing::TestWithParam<NameRow> {};

TEST_P(EventName, AllowedCharacters) {
  EXPECT_EQ(shell::valid_event_name(GetParam().event), GetParam().ok) << GetParam().event;
}

INSTANTIATE_TEST_SUITE_P(Rows, EventName, ::testing::ValuesIn(name_rows), test::RowName{});

TEST(EventBus, NativeListenersHearEmitsToAllOnly) {
  EventBus bus;
  std::vector<json> heard;
  const auto id = bus.listen("logout-happened", [&](const json& p) { heard.push_back(p); });
  bus.listen("other", [&](const json&) { heard.push_back("wrong event"); });
  bus.deliver("logout-happened", {{"n", 1}});
  bus.deliver("logout-happened", 2, "main");  // to one window: pages only
  bus.deliver("Logout-happened", 3);          // names are compared byte for byte
  bus.unlisten(id);
  bus.deliver("logout-happened", 4);
  // Of the four deliveries only the first counts: the others were for one window, under a
  // differently cased name, or after unlisten.
  EXPECT_EQ(heard, (std::vector<json>{{{"n", 1}}}));
}

// Listens on a fresh channel of `window`.
shell::EventId listen_page(EventBus& bus, const std::string& event, const std::string& window,
                           std::shared_ptr<FakeStream> stream) {
  // Every call opens a channel of its own; value() throws if the listener was refused, which fails
  // the test.
  return bus.listen_page(event, window, bus.open_channel(window, std::move(stream))).value();
}

TEST(EventBus, PagesHearTheirEventInTheirWindow) {
  EventBus bus;
  auto main = std::make_shared<FakeStream>(), view = std::make_shared<FakeStream>();
  const auto main_id = listen_page(bus, "e", "main", main);
  const auto view_id = listen_page(bus, "e", "view-1", view);
  bus.deliver("e", 1);
  bus.deliver("e", 2, "view-1");
  bus.deliver("e", 3, "gone");  // a window that is gone: nobody
  bus.deliver("f", 4);
  // What a page receives: its own listener id, the event name and the payload. The same emit
  // therefore reaches two pages with different ids.
  const auto line = [](shell::EventId id, int n) {
    return json{{"id", id}, {"event", "e"}, {"payload", n}};
  };
  EXPECT_EQ(main->events, (std::vector<json>{line(main_id, 1)}));
  EXPECT_EQ(view->events, (std::vector<json>{line(view_id, 1), line(view_id, 2)}));
}

// One channel carries all of a document's listeners, in the order of the
// emits; a channel is reached only by its token, from its own window.
TEST(EventBus, ChannelKeepsTheOrderOfEmitsAcrossEvents) {
  EventBus bus;
  auto stream = std::make_shared<FakeStream>();
  const auto token = bus.open_channel("main", stream);
  EXPECT_EQ(token.size(), 36u);
  // A second channel for the same window gets its own token, so a token names one document and not
  // the window.
  EXPECT_NE(bus.open_channel("main", std::make_shared<FakeStream>()), token);
  EXPECT_FALSE(bus.listen_page("a", "view-1", token).has_value());
  EXPECT_FALSE(bus.listen_page("a", "main", "not-a-channel").has_value());
  const auto a = bus.listen_page("a", "main", token).value();
  const auto b = bus.listen_page("b", "main", token).value();
  bus.deliver("b", 1);
  bus.deliver("a", 2);
  bus.deliver("b", 3);
  std::vector<std::pair<shell::EventId, int>> heard;
  for (const auto& e : stream->events) heard.emplace_back(e["id"], e["payload"]);
  // The order is that of the emits, b a b, although a was registered first.
  EXPECT_EQ(heard, (std::vector<std::pair<shell::EventId, int>>{{b, 1}, {a, 2}, {b, 3}}));
  stream->open = false;  // the document went away: so did its channel
  EXPECT_FALSE(bus.listen_page("a", "main", token).has_value());
}

// A document that went away leaves a dead stream: it is dropped, and a closed
// window takes its pages' listeners with it.
TEST(EventBus, DeadDocumentsAndClosedWindowsAreDropped) {
  EventBus bus;
  auto gone = std::make_shared<FakeStream>(), live = std::make_shared<FakeStream>(),
       closing = std::make_shared<FakeStream>();
  listen_page(bus, "e", "main", gone);
  listen_page(bus, "e", "main", live);
  listen_page(bus, "e", "view-1", closing);
  gone->open = false;
  // Three were registered; the closed stream is already left out of the count, before any delivery
  // has tried to write to it.
  EXPECT_EQ(bus.page_listener_count(), 2u);
  bus.drop_window("view-1");
  bus.deliver("e", 1);
  EXPECT_TRUE(gone->events.empty());
  EXPECT_EQ(live->events.size(), 1u);
  EXPECT_TRUE(closing->events.empty());
  EXPECT_EQ(bus.page_listener_count(), 1u);
}

// A page may stop its own window's listeners, never a native one.
TEST(EventBus, PageUnlistenIsLimitedToItsWindow) {
  EventBus bus;
  int native_heard = 0;
  const auto native = bus.listen("e", [&](const json&) { ++native_heard; });
  auto stream = std::make_shared<FakeStream>();
  const auto page = listen_page(bus, "e", "main", stream);
  EXPECT_FALSE(bus.unlisten(native, "main"));
  // A refused unlisten returns false and must leave the listener in place, which the next delivery
  // checks for both.
  EXPECT_FALSE(bus.unlisten(page, "view-1"));
  bus.deliver("e", 1);
  EXPECT_EQ(native_heard, 1);
  EXPECT_EQ(stream->events.size(), 1u);
  EXPECT_TRUE(bus.unlisten(page, "main"));
  bus.deliver("e", 2);
  EXPECT_EQ(stream->events.size(), 1u);
}

// Handlers may listen and unlisten while an event is delivered; one that
// throws does not stop the others.
TEST(EventBus, HandlersMayChangeListenersAndFail) {
  EventBus bus;
  std::vector<std::string> calls;
  // Declared ahead because the first handler captures it by reference; it holds the real id by the
  // time an event is delivered.
  shell::EventId second = 0;
  bus.listen("e", [&](const json&) {
    calls.push_back("first");
    bus.unlisten(second);
    bus.listen("e", [&](const json&) { calls.push_back("added"); });
    // Thrown last, so both changes have been made by then and must survive the failure.
    throw std::runtime_error("handler failure");
  });
  second = bus.listen("e", [&](const json&) { calls.push_back("second"); });
  bus.deliver("e", nullptr);
  // The second handler was removed before its turn and is not called, and the one added during
  // this delivery has to wait for the next.
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  calls.clear();
  bus.deliver("e", nullptr);
  // The first handler runs again and adds another listener, which again stays silent in this
  // round, so "added" appears once.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST(EventBus, PayloadWithInvalidUtf8IsStillSent) {
  EventBus bus;
  auto stream = std::make_shared<FakeStream>();
  listen_page(bus, "e", "main", stream);
  bus.deliver("e", std::string("bad \xff byte"));
  ASSERT_EQ(stream->events.size(), 1u);
  // The stray byte 0xff arrives as U+FFFD, the three bytes ef bf bd. By default the JSON library
  // throws when it serialises invalid UTF-8, so the bus has to ask for replacement or the event
  // would be lost.
  EXPECT_EQ(stream->events[0]["payload"], "bad \xef\xbf\xbd byte");
}

}  // namespace
