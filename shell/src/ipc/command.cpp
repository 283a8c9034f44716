/*
 * Gives command errors their names as text and reads required string arguments, turning a missing
 * or mistyped one into an invalid_args error.
 */
#include "shell/command.hpp"

namespace shell {

std::string_view to_string(CommandErrorKind kind) {
  switch (kind) {
    case CommandErrorKind::not_found:
      return "not_found";
    case CommandErrorKind::not_allowed:
      return "not_allowed";
    case CommandErrorKind::invalid_args:
      return "invalid_args";
    case CommandErrorKind::failed:
      // Falls to the shared return, so a value outside the enumerators reads as "failed" too.
      break;
  }
  return "failed";
}

std::expected<std::string, CommandError> string_argument(const Invocation& call,
                                                         std::string_view key) {
  const auto invalid = [&](std::string_view why) {
    return std::unexpected(CommandError{CommandErrorKind::invalid_args,
                                        "invalid args `" + std::string(key) + "` for command `" +
                                            call.command + "`: " + std::string(why)});
  };
  const auto it = call.args.find(key);
  if (it == call.args.end())
    return invalid("command " + call.command + " missing required key " + std::string(key));
  // Nothing is converted: a value of 5 is refused with "invalid type: number, expected a string",
  // and so is null.
  if (!it->is_string())
    return invalid(std::string("invalid type: ") + it->type_name() + ", expected a string");
  return it->get<std::string>();
}

}  // namespace shell
