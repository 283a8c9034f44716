#pragma once

// A page's call as the backend hands it up, and the stream back to the calling
// document. The backend only translates its own message objects to and from
// these; the rules are the core's (ipc/transport.hpp).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/permissions.hpp"

namespace shell::detail {

// One open stream to one page document, written on the main thread. Writes
// never block; a stream whose document has gone (navigated, reloaded,
// closed) reports itself dead and takes nothing more. The backend's.
class PageStream {
 public:
  virtual ~PageStream() = default;
  virtual bool write(std::string_view line) = 0;  // false: dead, nothing written
  virtual bool alive() const = 0;
};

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

// The envelope of a call that failed inside the shell (out of memory, say):
// what a transport sends when it has no other answer to give.
inline constexpr std::string_view INTERNAL_ERROR_ENVELOPE =
    R"({"ok":false,"error":{"kind":"failed","message":"internal error"}})";

struct CallReply {
  std::string envelope;
  // Set when the call opened the caller's event stream: the envelope also went
  // into it as its first line, and the stream stays open for the events.
  std::shared_ptr<PageStream> stream;
};

}  // namespace shell::detail
