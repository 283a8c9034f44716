// libFuzzer target for the checks on application events: the event name rule
// and the payload as a page sends it (through the call body's bounded JSON
// reader) and as a listener receives it.
//
// Input layout: byte 0 is the length N of the event name, the next N bytes the
// name, the rest the payload's JSON text.
// Besides the sanitizers' checks it aborts when
//   - a name with a byte outside [A-Za-z0-9/:_-] or an empty name is accepted,
//   - an accepted payload does not reach a page listener and a native listener
//     unchanged, as one line that reads back to {event, payload}.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "events/event_bus.hpp"
#include "ipc/bounded_json.hpp"

namespace {

using nlohmann::json;

struct Stream : shell::detail::PageStream {
  std::vector<std::string> lines;
  bool write(std::string_view line) override {
    lines.emplace_back(line);
    return true;
  }
  bool alive() const override { return true; }
};

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool name_byte(unsigned char c) {
  const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  const bool digit = c >= '0' && c <= '9';
  return letter || digit || c == '-' || c == '/' || c == ':' || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t length = std::min<std::size_t>(data[0], all.size());
  const std::string name(all.substr(0, length));
  const std::string_view text = all.substr(length);

  const bool valid = shell::valid_event_name(name);
  bool expected = !name.empty();
  for (const unsigned char c : name) expected = expected && name_byte(c);
  if (valid != expected) fail(valid ? "accepted a bad name" : "refused a good name", name);

  const auto payload = shell::detail::parse_bounded_json(text);
  if (!payload) return 0;
  // A reading the checks accept is something JSON.parse on the page side reads the same.
  if (!json::accept(text)) fail("accepted text that is not JSON", text);
  if (!valid) return 0;

  shell::detail::EventBus bus;
  auto stream = std::make_shared<Stream>();
  const auto page_listener = bus.listen_page(name, "main", bus.open_channel("main", stream));
  if (!page_listener) fail("a page cannot listen to a good name", name);
  json heard;
  int native_calls = 0;
  bus.listen(name, [&](const json& p) {
    heard = p;
    ++native_calls;
  });
  bus.deliver(name, *payload);
  bus.deliver(name, *payload, "elsewhere");  // another window: natives do not hear it either
  if (native_calls != 1 || heard != *payload)
    fail("the native listener heard something else", text);
  if (stream->lines.size() != 1) fail("the page listener got another number of lines", text);
  const auto line = json::parse(stream->lines[0], nullptr, false);
  if (line != json{{"id", *page_listener}, {"event", name}, {"payload", *payload}})
    fail("the line does not read back", stream->lines[0]);
  return 0;
}
