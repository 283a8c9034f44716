#pragma once

// A page's call as the backend hands it up, and the stream back to the calling
// document. The backend only translates its own message objects to and from
// these; the rules are the core's (ipc/transport.hpp).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

}  // namespace shell::detail
