// Application events for pages: listen, unlisten, emit, emit to one window.
#include "core/app_core.hpp"
#include "events/event_bus.hpp"
#include "ops/catalogue.hpp"

namespace shell::detail {
namespace {

constexpr const char* PERMISSION = "event:default";

std::unexpected<CommandError> invalid(const Invocation& call, std::string why) {
  return std::unexpected(CommandError{CommandErrorKind::invalid_args,
                                      "invalid args for command `" + call.command + "`: " + why});
}

std::expected<std::string, CommandError> event_name(const Invocation& call) {
  auto name = string_argument(call, "event");
  // When the argument itself could not be read, this test is skipped and the return below passes
  // that error on.
  if (name && !valid_event_name(*name))
    return invalid(call, "event name \"" + *name +
                             "\" must be non-empty and use only letters, digits, '-', '/', "
                             "':' and '_'");
  return name;
}

// An event sent without a payload carries null, the same as one sent with an explicit null.
nlohmann::json payload_of(const Invocation& call) {
  const auto it = call.args.find("payload");
  return it == call.args.end() ? nlohmann::json() : *it;
}

// The document's one stream of events; its listeners are added to it by token.
CommandResult channel(const AppHandle& app, const Invocation& call) {
  auto stream = call.open_stream ? call.open_stream() : nullptr;
  if (!stream)
    return std::unexpected(CommandError{CommandErrorKind::failed, "no stream to the page"});
  return core_of(app).events().open_channel(call.window, std::move(stream));
}

CommandResult listen(const AppHandle& app, const Invocation& call) {
  auto name = event_name(call);
  if (!name) return std::unexpected(name.error());
  auto token = string_argument(call, "channel");
  if (!token) return std::unexpected(token.error());
  auto id = core_of(app).events().listen_page(std::move(*name), call.window, *token);
  if (!id)
    return std::unexpected(
        CommandError{CommandErrorKind::failed, "no open event channel \"" + *token + "\""});
  return *id;
}

CommandResult unlisten(const AppHandle& app, const Invocation& call) {
  const auto it = call.args.find("id");
  if (it == call.args.end() || !it->is_number_unsigned())
    return invalid(call, "`id` must be a listener id");
  // A page may stop listeners of its own window only, never a native one.
  core_of(app).events().unlisten(it->get<EventId>(), std::string_view(call.window));
  return nlohmann::json();
}

CommandResult emit(const AppHandle& app, const Invocation& call) {
  auto name = event_name(call);
  if (!name) return std::unexpected(name.error());
  if (auto sent = app.emit(*name, payload_of(call)); !sent)
    return std::unexpected(CommandError{CommandErrorKind::failed, sent.error().message});
  return nlohmann::json();
}

// The target is read before the event name, so its error comes first when both are bad. A refusal
// from `emit_to` reaches the page as `failed` with the message unchanged.
CommandResult emit_to(const AppHandle& app, const Invocation& call) {
  auto target = string_argument(call, "target");
  if (!target) return std::unexpected(target.error());
  auto name = event_name(call);
  if (!name) return std::unexpected(name.error());
  if (auto sent = app.emit_to(*target, *name, payload_of(call)); !sent)
    return std::unexpected(CommandError{CommandErrorKind::failed, sent.error().message});
  return nlohmann::json();
}

}  // namespace

Operations event_operations() {
  return {
      {"event.channel", PERMISSION, channel},   {"event.listen", PERMISSION, listen},
      {"event.unlisten", PERMISSION, unlisten}, {"event.emit", PERMISSION, emit},
      {"event.emit_to", PERMISSION, emit_to},
  };
}

}  // namespace shell::detail
