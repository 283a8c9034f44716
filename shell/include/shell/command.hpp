#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

class AppHandle;

namespace detail {
class PageStream;
}

// One call a page made through the page interface.
struct Invocation {
  std::string command;
  nlohmann::json args;  // always an object
  std::string window;   // label of the calling window
  std::string webview;  // label of the calling web view
  std::string origin;   // origin of the frame that made the call
  // The shell's own: opens a stream back to the calling document, which lives
  // as long as that document (event listeners use it). Empty outside a page call.
  std::function<std::shared_ptr<detail::PageStream>()> open_stream;
};

enum class CommandErrorKind { not_found, not_allowed, invalid_args, failed };

struct CommandError {
  CommandErrorKind kind;
  std::string message;
};

using CommandResult = std::expected<nlohmann::json, CommandError>;

// One page operation the application adds to the shell's catalogue. It runs
// on the main thread, and only for callers the permission table admits for
// `name` (the capability grants it through `permission`).
struct Command {
  std::string name;
  std::string permission;
  std::function<CommandResult(const AppHandle&, const Invocation&)> handler;
};

std::string_view to_string(CommandErrorKind kind);

// Reads argument `key` of `call` as a string, or the shell's argument error.
std::expected<std::string, CommandError> string_argument(const Invocation& call,
                                                         std::string_view key);

}  // namespace shell
