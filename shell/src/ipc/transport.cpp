/*
 * Turns a request from the backend into one CallReply. answer_call wraps the work in a once-only
 * guard and a catch-all; answer checks the caller, reads the body and passes it to route_command,
 * whose result comes back through envelope. A page stream is opened only if a row asks for it, and
 * then travels with a successful reply.
 */
#include "ipc/transport.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "core/app_core.hpp"
#include "events/event_bus.hpp"
#include "ipc/command_router.hpp"

namespace shell::detail {
namespace {

CommandResult error(CommandErrorKind kind, std::string message) {
  return std::unexpected(CommandError{kind, std::move(message)});
}

// Uses a fixed text instead of envelope(), because it also answers for the case where building an
// envelope threw.
CallReply internal_error() { return {std::string(INTERNAL_ERROR_ENVELOPE), nullptr}; }

void answer(const std::shared_ptr<AppCore>& core, CallRequest& request,
            const std::function<void(CallReply)>& done) {
  const auto& caller = request.caller;
  const auto& site = caller.site;
  // Comes before read_body, so a caller admitted for nothing is turned away without its body being
  // read.
  if (!admits_any(core->context().permissions, site))
    return done({envelope(error(CommandErrorKind::not_allowed,
                                "no calls allowed on window \"" + site.window + "\", webview \"" +
                                    site.webview + "\", frame " + std::to_string(caller.frame) +
                                    ", origin " + site.origin)),
                 nullptr});
  // Without a reader the body is empty, which later fails as a malformed call; nullopt stands for
  // a body over the cap.
  const auto body = request.read_body ? request.read_body() : std::optional<std::string>("");
  if (!body)
    return done({envelope(error(CommandErrorKind::invalid_args,
                                "call larger than " + std::to_string(MAX_CALL_BYTES) + " bytes")),
                 nullptr});
  // The stream, if a row asks for one, is opened here so that the reply knows.
  auto stream = std::make_shared<std::shared_ptr<PageStream>>();
  // The slot is a pointer to a pointer because both lambdas exist before the stream does: this one
  // fills it, and the answer callback looks into it afterwards.
  std::function<std::shared_ptr<PageStream>()> open;
  if (request.open_stream)
    open = [stream, opener = request.open_stream, document = caller.document] {
      if (!*stream) *stream = opener(document);
      return *stream;
    };
  route_command(core, site, *body, std::move(open), [stream, done](const CommandResult& result) {
    CallReply out;
    try {
      out.envelope = envelope(result);
      // Only a success whose envelope could be written to the stream hands the stream over;
      // otherwise the reply carries the envelope alone.
      if (*stream && result && (*stream)->write(out.envelope + "\n"))
        out.stream = std::move(*stream);
    } catch (...) {
      out = internal_error();
    }
    done(std::move(out));
  });
}

}  // namespace

std::string envelope(const CommandResult& result) {
  nlohmann::json reply;
  if (result) {
    reply = {{"ok", true}, {"value", *result}};
  } else {
    reply = {
        {"ok", false},
        {"error", {{"kind", to_string(result.error().kind)}, {"message", result.error().message}}}};
  }
  // Replace invalid UTF-8 a handler may have echoed rather than throwing here.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void answer_call(const std::shared_ptr<AppCore>& core, CallRequest request,
                 std::function<void(CallReply)> done) noexcept {
  // Once only, even if what runs after the answer throws.
  auto answered = std::make_shared<bool>(false);
  // The flag is set before done runs, so a done that throws counts as having answered and the
  // handler below does not call it again.
  const auto once = [answered, done = std::move(done)](CallReply out) {
    if (!std::exchange(*answered, true)) done(std::move(out));
  };
  try {
    answer(core, request, once);
  } catch (...) {
    try {
      if (!*answered) once(internal_error());
    } catch (...) {
      // The backend could not send even that; nothing is left to try.
    }
  }
}

}  // namespace shell::detail
