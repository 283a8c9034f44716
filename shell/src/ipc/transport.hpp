#pragma once

// The rules of the call transport, whatever carries it: who called, how large
// a body may be, and the one reply envelope. The backend only translates its
// messages to and from these.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/command.hpp"
#include "shell/permissions.hpp"

namespace shell::detail {

struct AppCore;
class PageStream;

inline constexpr std::size_t MAX_CALL_BYTES = 8 * 1024 * 1024;

// The calling frame: its origin as the engine bound it to the frame's document
// (never the page's word), the window and view it is in, and the engine's ids
// of the frame and of the document it had when it called.
struct Caller {
  CallSite site;
  std::uint64_t frame = 0;
  std::uint64_t document = 0;
};

struct CallRequest {
  Caller caller;
  // Reads the body; nullopt when it is longer than MAX_CALL_BYTES. Called only
  // for a caller the table admits for something: a caller admitted for
  // nothing is refused by who it is alone, whatever it sent.
  std::function<std::optional<std::string>()> read_body;
  // Opens the stream of events back to a document of the calling view; the
  // backend's. May be empty or return null: the page then has no events.
  std::function<std::shared_ptr<PageStream>(std::uint64_t document)> open_stream;
};

struct CallReply {
  std::string envelope;
  // Set when the call opened the caller's event stream: the envelope also went
  // into it as its first line, and the stream stays open for the events.
  std::shared_ptr<PageStream> stream;
};

// {"ok":true,"value":...} or {"ok":false,"error":{"kind":...,"message":...}}.
std::string envelope(const CommandResult& result);

// The envelope of a call that failed inside the shell (out of memory, say):
// what a transport sends when it has no other answer to give.
inline constexpr std::string_view INTERNAL_ERROR_ENVELOPE =
    R"({"ok":false,"error":{"kind":"failed","message":"internal error"}})";

// Answers every request exactly once, on every path: `done` runs on the main
// thread, now or when a row that answers later has its answer. Never throws.
void answer_call(const std::shared_ptr<AppCore>& core, CallRequest request,
                 std::function<void(CallReply)> done) noexcept;

}  // namespace shell::detail
