#include "ipc/command_router.hpp"

#include <nlohmann/json.hpp>

#include "core/app_core.hpp"
#include "ipc/bounded_json.hpp"
#include "shell/app.hpp"

namespace shell::detail {
namespace {

std::unexpected<CommandError> fault(CommandErrorKind kind, std::string message) {
  return std::unexpected(CommandError{kind, std::move(message)});
}

}  // namespace

CommandResult route_command(const std::shared_ptr<AppCore>& core, const CallSite& site,
                            std::string_view body,
                            std::function<std::shared_ptr<PageStream>()> open_stream) {
  auto parsed = parse_bounded_json(body);
  if (!parsed) return fault(CommandErrorKind::invalid_args, "malformed call: " + parsed.error());
  auto& message = *parsed;
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string())
    return fault(CommandErrorKind::invalid_args, "malformed call");
  const auto name = message["command"].get<std::string>();
  const auto& table = core->context.permissions;
  if (!admits(table, name, site)) {
    // A caller admitted for something learns that a name does not exist;
    // anyone else only that it is not allowed.
    if (!core->operations.contains(name) && admits_any(table, site))
      return fault(CommandErrorKind::not_found, "command " + name + " not found");
    return fault(CommandErrorKind::not_allowed, name + " not allowed on window \"" + site.window +
                                                    "\", webview \"" + site.webview +
                                                    "\", origin " + site.origin);
  }
  const auto row = core->operations.find(name);
  if (row == core->operations.end() || !row->second.handler)
    return fault(CommandErrorKind::not_found, "command " + name + " not found");
  auto args = message.contains("args") ? std::move(message["args"]) : nlohmann::json::object();
  if (!args.is_object())
    return fault(CommandErrorKind::invalid_args,
                 "arguments of `" + name + "` must be a JSON object");
  const Invocation call{name,         std::move(args), site.window,
                        site.webview, site.origin,     std::move(open_stream)};
  try {
    return row->second.handler(AppHandle(core), call);
  } catch (const std::exception& e) {
    return fault(CommandErrorKind::failed, name + " failed: " + e.what());
  } catch (...) {
    return fault(CommandErrorKind::failed, name + " failed");
  }
}

}  // namespace shell::detail
