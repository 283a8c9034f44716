#include "ipc/command_router.hpp"

#include <nlohmann/json.hpp>

#include "core/app_core.hpp"
#include "shell/app.hpp"

namespace shell::detail {
namespace {

std::string answer(const CommandResult& result) {
  nlohmann::json reply;
  if (result) {
    reply = {{"ok", true}, {"value", *result}};
  } else {
    reply = {{"ok", false},
             {"error", {{"kind", to_string(result.error().kind)}, {"message", result.error().message}}}};
  }
  // Replace invalid UTF-8 a handler may have echoed rather than throwing here.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CommandResult dispatch(const std::shared_ptr<AppCore>& core, const CallSite& site,
                       std::string_view body) {
  const auto fault = [](CommandErrorKind kind, std::string message) {
    return std::unexpected(CommandError{kind, std::move(message)});
  };
  auto message = nlohmann::json::parse(body, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("command") ||
      !message["command"].is_string())
    return fault(CommandErrorKind::invalid_args, "malformed call");
  const auto command = message["command"].get<std::string>();
  const auto& table = core->context.permissions;
  // A name no grant covers never reaches the dispatcher. A trusted caller
  // learns that it does not exist; anyone else only that it is not allowed.
  if (!table.grants.contains(command) && admits_any(table, site))
    return fault(CommandErrorKind::not_found, "command " + command + " not found");
  if (!admits(table, command, site))
    return fault(CommandErrorKind::not_allowed,
                 command + " not allowed on window \"" + site.window + "\", webview \"" +
                     site.webview + "\", origin " + site.origin);
  auto args = message.value("args", nlohmann::json::object());
  if (!args.is_object())
    return fault(CommandErrorKind::invalid_args,
                 "arguments of `" + command + "` must be a JSON object");
  const Invocation call{command, std::move(args), site.window, site.webview, site.origin};
  std::optional<CommandResult> result;
  if (core->commands) {
    try {
      result = core->commands(AppHandle(core), call);
    } catch (const std::exception& e) {
      result = std::unexpected(CommandError{CommandErrorKind::failed, e.what()});
    }
  }
  if (!result)
    return std::unexpected(
        CommandError{CommandErrorKind::not_found, "command " + call.command + " not found"});
  return std::move(*result);
}

}  // namespace

std::string route_command(const std::shared_ptr<AppCore>& core, const CallSite& site,
                          std::string_view body) {
  return answer(dispatch(core, site, body));
}

}  // namespace shell::detail
