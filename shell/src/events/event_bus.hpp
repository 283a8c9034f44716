#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/page_call.hpp"
#include "shell/events.hpp"

namespace shell::detail {

// Who hears which event. Registration works from any thread; delivery runs on
// the main thread, after the emit that caused it.
class EventBus {
 public:
  EventId listen(std::string event, EventHandler handler);
  // A page document's events all go down one stream, its channel, so that it
  // hears them in the order they were emitted. The channel lives as long as
  // the stream (the document's own request); its token is unguessable.
  std::string open_channel(std::string window, std::shared_ptr<PageStream> stream);
  // A page listener on a channel of `window`; nullopt if there is no such
  // channel, or its document has gone.
  std::optional<EventId> listen_page(std::string event, std::string_view window,
                                     std::string_view channel);
  // Removes a native or page listener. `window` limits the removal to page
  // listeners of that window (what a page may remove); nullopt removes any.
  bool unlisten(EventId id, std::optional<std::string_view> window = std::nullopt);
  void drop_window(std::string_view window);
  // Every listener and channel: the application has ended.
  void clear();

  // Main thread. Without a target: every native listener and page listener of
  // `event`; with one: only the page listeners of that window.
  void deliver(std::string_view event, const nlohmann::json& payload,
               std::optional<std::string_view> target = std::nullopt);

  std::size_t page_listener_count() const;

 private:
  struct Native {
    EventId id;
    std::string event;
    EventHandler handler;
    std::atomic<bool> active{true};
  };
  struct Channel {
    std::string token;
    std::string window;
    std::shared_ptr<PageStream> stream;
  };
  struct Page {
    EventId id;
    std::string event;
    std::string window;
    std::shared_ptr<PageStream> stream;
  };
  void prune_dead_pages();  // with lock_ held

  mutable std::mutex lock_;
  std::atomic<EventId> next_id_{1};
  std::vector<std::shared_ptr<Native>> natives_;
  std::vector<Channel> channels_;
  std::vector<Page> pages_;
};

// The line a page's channel carries for one event to one of its listeners.
std::string event_line(EventId listener, std::string_view event, const nlohmann::json& payload);

}  // namespace shell::detail
