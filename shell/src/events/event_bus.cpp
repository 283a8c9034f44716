/*
 * Keeps the native and page listeners for named events and delivers each event to those that
 * match. Pages first open a channel, then register listeners on it by token, and events reach them
 * as lines written to the channel's stream. One mutex guards the three lists, but it is released
 * before streams are written or handlers run. Ids come from a single counter, so a native and a
 * page listener never share one.
 */
#include "events/event_bus.hpp"

#include <algorithm>

#include "backend/app.hpp"

namespace shell {

// An empty name is refused, and so is one with a space or a dot: "file:saved/2" passes,
// "file.saved" does not.
bool valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

}  // namespace shell

namespace shell::detail {

std::string event_line(EventId listener, std::string_view event, const nlohmann::json& payload) {
  // Dumped without indentation, and a newline inside a string is escaped, so the one added at the
  // end is the only one and marks where the message stops.
  const nlohmann::json message = {{"id", listener}, {"event", event}, {"payload", payload}};
  // A native payload with invalid UTF-8 is sent with replacement characters rather than throwing.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

EventId EventBus::listen(std::string event, EventHandler handler) {
  auto entry = std::make_shared<Native>();
  entry->id = next_id_++;
  entry->event = std::move(event);
  entry->handler = std::move(handler);
  std::lock_guard guard(lock_);
  natives_.push_back(entry);
  return entry->id;
}

std::string EventBus::open_channel(std::string window, std::shared_ptr<PageStream> stream) {
  auto token = backend::random_uuid();
  std::lock_guard guard(lock_);
  // Documents that went away without a word leave dead streams; drop them here
  // so that a page reloading over and over does not pile them up.
  prune_dead_pages();
  channels_.push_back({token, std::move(window), std::move(stream)});
  return token;
}

std::optional<EventId> EventBus::listen_page(std::string event, std::string_view window,
                                             std::string_view channel) {
  std::lock_guard guard(lock_);
  prune_dead_pages();
  // Token and window must both match, so a token presented for another window finds nothing.
  const auto found = std::ranges::find_if(
      channels_, [&](const Channel& c) { return c.token == channel && c.window == window; });
  if (found == channels_.end()) return std::nullopt;
  const EventId id = next_id_++;
  pages_.push_back({id, std::move(event), found->window, found->stream});
  return id;
}

bool EventBus::unlisten(EventId id, std::optional<std::string_view> window) {
  std::lock_guard guard(lock_);
  // With a window given, native listeners are never looked at: a page that names a native
  // listener's id removes nothing and gets false.
  if (!window) {
    const auto native = std::ranges::find_if(natives_, [&](const auto& n) { return n->id == id; });
    if (native != natives_.end()) {
      (*native)->active = false;  // a delivery already under way skips it
      natives_.erase(native);
      return true;
    }
  }
  return std::erase_if(pages_, [&](const Page& p) {
           return p.id == id && (!window || p.window == *window);
         }) > 0;
}

void EventBus::drop_window(std::string_view window) {
  std::lock_guard guard(lock_);
  std::erase_if(channels_, [&](const Channel& c) { return c.window == window; });
  std::erase_if(pages_, [&](const Page& p) { return p.window == window; });
}

void EventBus::clear() {
  std::lock_guard guard(lock_);
  // A delivery under way holds its own copies of these entries, so emptying the list would not
  // stop it; the flag does.
  for (const auto& native : natives_) native->active = false;
  natives_.clear();
  channels_.clear();
  pages_.clear();
}

// The mutex is not recursive, so this relies on the caller's lock and must not take it again. An
// entry without a stream counts as dead.
void EventBus::prune_dead_pages() {
  std::erase_if(channels_, [](const Channel& c) { return !c.stream || !c.stream->alive(); });
  std::erase_if(pages_, [](const Page& p) { return !p.stream || !p.stream->alive(); });
}

void EventBus::deliver(std::string_view event, const nlohmann::json& payload,
                       std::optional<std::string_view> target) {
  std::vector<std::shared_ptr<Native>> natives;
  std::vector<std::pair<EventId, std::shared_ptr<PageStream>>> pages;
  {
    // Copies, so that handlers may listen and unlisten while they run.
    std::lock_guard guard(lock_);
    prune_dead_pages();
    if (!target)
      for (const auto& n : natives_)
        if (n->event == event) natives.push_back(n);
    for (const auto& p : pages_)
      if (p.event == event && (!target || p.window == *target)) pages.emplace_back(p.id, p.stream);
  }
  // The copied shared_ptr keeps a stream alive here even if its window is dropped meanwhile.
  for (const auto& [id, stream] : pages) stream->write(event_line(id, event, payload));
  for (const auto& n : natives) {
    // Checked just before each call, because an earlier handler in this same loop may have removed
    // this one.
    if (!n->active) continue;
    // A failing handler must not stop the others, nor reach the event loop.
    try {
      n->handler(payload);
    } catch (...) {
    }
  }
}

std::size_t EventBus::page_listener_count() const {
  std::lock_guard guard(lock_);
  // Being const, this can't prune, so it skips dead streams while counting.
  return static_cast<std::size_t>(
      std::ranges::count_if(pages_, [](const Page& p) { return p.stream && p.stream->alive(); }));
}

}  // namespace shell::detail
