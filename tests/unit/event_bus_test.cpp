#include "events/event_bus.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using shell::detail::EventBus;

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

TEST(EventName, AllowedCharacters) {
  const std::pair<const char*, bool> cases[] = {
      {"logout-happened", true},
      {"single-instance", true},
      {"a/b:c_D9", true},
      {"", false},
      {"log out", false},
      {"a.b", false},
      {"é", false},
      {"a\nb", false},
      {"*", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(shell::valid_event_name(name), ok) << name;
}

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
  EXPECT_EQ(heard, (std::vector<json>{{{"n", 1}}}));
}

TEST(EventBus, PagesHearTheirEventInTheirWindow) {
  EventBus bus;
  auto main = std::make_shared<FakeStream>(), view = std::make_shared<FakeStream>();
  bus.listen_page("e", "main", main);
  bus.listen_page("e", "view-1", view);
  bus.deliver("e", 1);
  bus.deliver("e", 2, "view-1");
  bus.deliver("e", 3, "gone");  // a window that is gone: nobody
  bus.deliver("f", 4);
  const auto line = [](int n) { return json{{"event", "e"}, {"payload", n}}; };
  EXPECT_EQ(main->events, (std::vector<json>{line(1)}));
  EXPECT_EQ(view->events, (std::vector<json>{line(1), line(2)}));
}

// A document that went away leaves a dead stream: it is dropped, and a closed
// window takes its pages' listeners with it.
TEST(EventBus, DeadDocumentsAndClosedWindowsAreDropped) {
  EventBus bus;
  auto gone = std::make_shared<FakeStream>(), live = std::make_shared<FakeStream>(),
       closing = std::make_shared<FakeStream>();
  bus.listen_page("e", "main", gone);
  bus.listen_page("e", "main", live);
  bus.listen_page("e", "view-1", closing);
  gone->open = false;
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
  const auto page = bus.listen_page("e", "main", stream);
  EXPECT_FALSE(bus.unlisten(native, "main"));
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
  shell::EventId second = 0;
  bus.listen("e", [&](const json&) {
    calls.push_back("first");
    bus.unlisten(second);
    bus.listen("e", [&](const json&) { calls.push_back("added"); });
    throw std::runtime_error("handler failure");
  });
  second = bus.listen("e", [&](const json&) { calls.push_back("second"); });
  bus.deliver("e", nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  calls.clear();
  bus.deliver("e", nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST(EventBus, PayloadWithInvalidUtf8IsStillSent) {
  EventBus bus;
  auto stream = std::make_shared<FakeStream>();
  bus.listen_page("e", "main", stream);
  bus.deliver("e", std::string("bad \xff byte"));
  ASSERT_EQ(stream->events.size(), 1u);
  EXPECT_EQ(stream->events[0]["payload"], "bad \xef\xbf\xbd byte");
}

}  // namespace
