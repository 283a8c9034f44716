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

CallReply reply(int status, const CallSite& site, const CommandResult& result) {
  CallReply out;
  out.status = status;
  out.content_type = "application/json";
  // Pages of any origin read the reply of their own call; the table, not the
  // browser's same-origin rule, decides what they may do.
  if (!site.origin.empty()) out.headers.emplace_back("Access-Control-Allow-Origin", site.origin);
  out.headers.emplace_back("Cache-Control", "no-store");
  out.body = envelope(result);
  return out;
}

CallReply internal_error(const CallSite& site) {
  // Out of memory or the like: still an answer, in the same envelope.
  CallReply out;
  out.status = 500;
  out.content_type = "application/json";
  out.body = R"({"ok":false,"error":{"kind":"failed","message":"internal error"}})";
  if (!site.origin.empty()) out.headers.emplace_back("Access-Control-Allow-Origin", site.origin);
  return out;
}

void answer(const std::shared_ptr<AppCore>& core, CallRequest& request,
            const std::function<void(CallReply)>& done) {
  if (request.method != "POST")
    return done(reply(405, request.site, error(CommandErrorKind::failed, "calls must be POSTed")));
  if (!admits_any(core->context.permissions, request.site))
    return done(reply(
        200, request.site,
        error(CommandErrorKind::not_allowed, "no calls allowed on window \"" + request.site.window +
                                                 "\", webview \"" + request.site.webview +
                                                 "\", origin " + request.site.origin)));
  const auto body = request.read_body ? request.read_body() : std::optional<std::string>("");
  if (!body)
    return done(reply(413, request.site,
                      error(CommandErrorKind::invalid_args,
                            "call larger than " + std::to_string(MAX_CALL_BYTES) + " bytes")));
  // The stream, if a row asks for one, is opened here so that the reply knows.
  auto stream = std::make_shared<std::shared_ptr<PageStream>>();
  std::function<std::shared_ptr<PageStream>()> open;
  if (request.open_stream)
    open = [stream, opener = request.open_stream] {
      if (!*stream) *stream = opener();
      return *stream;
    };
  route_command(core, request.site, *body, std::move(open),
                [site = request.site, stream, done](const CommandResult& result) {
                  CallReply out;
                  try {
                    out = reply(200, site, result);
                    if (*stream && result && (*stream)->write(out.body + "\n")) {
                      out.content_type = "application/x-ndjson";
                      out.stream = std::move(*stream);
                    }
                  } catch (...) {
                    out = internal_error(site);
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
  const auto once = [answered, done = std::move(done)](CallReply out) {
    if (!std::exchange(*answered, true)) done(std::move(out));
  };
  try {
    answer(core, request, once);
  } catch (...) {
    try {
      if (!*answered) once(internal_error(request.site));
    } catch (...) {
      // The backend could not send even that; nothing is left to try.
    }
  }
}

}  // namespace shell::detail
