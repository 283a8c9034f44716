#pragma once

// The rules of the call transport, whatever carries it: which requests are
// calls, how large a body may be, and the one reply envelope. The backend only
// translates its request and response objects to and from these.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/command.hpp"
#include "shell/permissions.hpp"

namespace shell::detail {

struct AppCore;
class PageStream;

inline constexpr std::size_t MAX_CALL_BYTES = 8 * 1024 * 1024;

struct CallRequest {
  std::string method;
  // Reads the body; nullopt when it is longer than MAX_CALL_BYTES. Called only
  // for a caller the table admits for something: a page admitted for nothing
  // is refused from its headers alone, whatever it posts.
  std::function<std::optional<std::string>()> read_body;
  CallSite site;  // the calling frame's origin, as the engine gives it; window of the view
  // Opens a stream back to the calling document; the backend's. May return null.
  std::function<std::shared_ptr<PageStream>()> open_stream;
};

struct CallReply {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // one envelope
  // Set when the call opened a stream: the envelope went into it as its
  // first line, and the stream, not `body`, is the response.
  std::shared_ptr<PageStream> stream;
};

// {"ok":true,"value":...} or {"ok":false,"error":{"kind":...,"message":...}}.
std::string envelope(const CommandResult& result);

// Answers every request exactly once, on every path: `done` runs on the main
// thread, now or when a row that answers later has its answer. Never throws.
void answer_call(const std::shared_ptr<AppCore>& core, CallRequest request,
                 std::function<void(CallReply)> done) noexcept;

}  // namespace shell::detail
