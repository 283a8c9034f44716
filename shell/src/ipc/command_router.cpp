/*
 * Takes one page call from its raw body to one CommandResult. admit parses the body, checks the
 * permission table and finds the row. route_command then runs an immediate handler and answers at
 * once, or gives the row to start_deferred, where the handler and a deadline timer share one
 * Reply. Exceptions from either kind of handler pass through failure_of and reach the page as
 * "failed".
 */
#include "ipc/command_router.hpp"

#include <nlohmann/json.hpp>

#include "backend/app.hpp"
#include "core/app_core.hpp"
#include "core/reply.hpp"
#include "ipc/bounded_json.hpp"
#include "shell/app.hpp"

namespace shell::detail {
namespace {

std::unexpected<CommandError> fault(CommandErrorKind kind, std::string message) {
  return std::unexpected(CommandError{kind, std::move(message)});
}

// Uses seconds only when nothing is lost: 30000 ms gives "30 s", while 1500 ms has whole = 1, and
// 1000 differs from 1500, so it gives "1500 ms".
std::string seconds(std::chrono::milliseconds span) {
  const auto whole = span.count() / 1000;
  return whole * 1000 == span.count() ? std::to_string(whole) + " s"
                                      : std::to_string(span.count()) + " ms";
}

// The row's call, as the page made it; or why it does not get to run.
std::expected<std::pair<const Operation*, Invocation>, CommandError> admit(
    const std::shared_ptr<AppCore>& core, const CallSite& site, std::string_view body,
    std::function<std::shared_ptr<PageStream>()> open_stream) {
  auto parsed = parse_bounded_json(body);
  if (!parsed) return fault(CommandErrorKind::invalid_args, "malformed call: " + parsed.error());
  auto& message = *parsed;
  // contains has to come before operator[], which would add a null member to an object without the
  // key.
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string())
    return fault(CommandErrorKind::invalid_args, "malformed call");
  const auto name = message["command"].get<std::string>();
  const auto& table = core->context().permissions;
  if (!admits(table, name, site)) {
    // A caller admitted for something learns that a name does not exist;
    // anyone else only that it is not allowed.
    if (!core->operations().contains(name) && admits_any(table, site))
      return fault(CommandErrorKind::not_found, "command " + name + " not found");
    return fault(CommandErrorKind::not_allowed, name + " not allowed on window \"" + site.window +
                                                    "\", webview \"" + site.webview +
                                                    "\", origin " + site.origin);
  }
  const auto row = core->operations().find(name);
  // A permitted name may still have no row, or a row with neither kind of handler; both count as
  // not found.
  if (row == core->operations().end() || (!row->second.handler && !row->second.deferred))
    return fault(CommandErrorKind::not_found, "command " + name + " not found");
  // Absent args mean an empty object, but an explicit null is not an object and is refused below.
  auto args = message.contains("args") ? std::move(message["args"]) : nlohmann::json::object();
  if (!args.is_object())
    return fault(CommandErrorKind::invalid_args,
                 "arguments of `" + name + "` must be a JSON object");
  // The pointer refers into the core's table of operations, so the row must stay in place until
  // route_command is done with it.
  return std::pair{&row->second, Invocation{name, std::move(args), site.window, site.webview,
                                            site.origin, std::move(open_stream)}};
}

// Rethrows to find the type again: a std::exception adds its what() text, anything else leaves
// only the command's name.
CommandResult failure_of(const std::string& name, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return fault(CommandErrorKind::failed, name + " failed: " + e.what());
  } catch (...) {
    return fault(CommandErrorKind::failed, name + " failed");
  }
}

// Starts a row that answers later. The page's count of waiting calls goes
// down with the answer, whichever path gives it.
void start_deferred(const std::shared_ptr<AppCore>& core, const Deferred& row,
                    const Invocation& call, std::function<void(CommandResult)> done) {
  // A refused call was never counted, so it is answered through done directly; going through the
  // Reply would lower the page's count for it.
  if (!core->pending_calls().admit(call.webview, MAX_PENDING_CALLS)) {
    return done(fault(CommandErrorKind::failed,
                      call.command + " refused: " + std::to_string(MAX_PENDING_CALLS) +
                          " calls of this page are still waiting"));
  }
  // The weak pointer keeps a waiting call from holding the core alive. With the core gone the
  // count is skipped, but done still runs.
  const Reply reply(call.command, [weak = std::weak_ptr(core), page = call.webview,
                                   done = std::move(done)](CommandResult result) {
    if (const auto live = weak.lock()) live->pending_calls().answered(page);
    done(std::move(result));
  });
  // Armed before the handler runs, so the deadline also covers the time spent inside the handler.
  backend::post_after(row.deadline, reply.answer_later(fault(
                                        CommandErrorKind::failed,
                                        call.command + " failed: " + row.awaited +
                                            " did not answer within " + seconds(row.deadline))));
  try {
    row.handler(AppHandle(core), call, reply);
  } catch (...) {
    reply(failure_of(call.command, std::current_exception()));
  }
}

}  // namespace

void route_command(const std::shared_ptr<AppCore>& core, const CallSite& site,
                   std::string_view body, std::function<std::shared_ptr<PageStream>()> open_stream,
                   std::function<void(CommandResult)> done) {
  auto admitted = admit(core, site, body, std::move(open_stream));
  if (!admitted) return done(std::unexpected(std::move(admitted.error())));
  // call lives in admitted and ends with this function; what a later answer needs, such as the
  // page's name in start_deferred, is copied out.
  const auto& [row, call] = *admitted;
  if (row->deferred) return start_deferred(core, *row->deferred, call, std::move(done));
  CommandResult result;
  try {
    result = row->handler(AppHandle(core), call);
  } catch (...) {
    result = failure_of(call.command, std::current_exception());
  }
  // Outside the try block, so an exception from done is not taken for a handler's failure and
  // answered a second time.
  done(std::move(result));
}

}  // namespace shell::detail
