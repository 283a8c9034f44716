#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {

class AppHandle;

// One call a page made through the page interface.
struct Invocation {
  std::string command;
  nlohmann::json args;  // always an object
  std::string window;   // label of the calling window
  std::string webview;  // label of the calling web view
  std::string origin;   // origin of the frame that made the call
};

enum class CommandErrorKind { not_found, not_allowed, invalid_args, failed };

struct CommandError {
  CommandErrorKind kind;
  std::string message;
};

using CommandResult = std::expected<nlohmann::json, CommandError>;

// The application's command dispatcher. Returns nothing to decline a command
// it does not know; the shell then answers "not found".
using CommandHandler =
    std::function<std::optional<CommandResult>(const AppHandle&, const Invocation&)>;

std::string_view to_string(CommandErrorKind kind);

// Reads argument `key` of `call` as a string, or the shell's argument error.
std::expected<std::string, CommandError> string_argument(const Invocation& call,
                                                         std::string_view key);

}  // namespace shell
