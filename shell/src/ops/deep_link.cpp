#include "shell/deep_link.hpp"

#include <algorithm>
#include <chrono>

#include "backend/desktop.hpp"
#include "ops/catalogue.hpp"

namespace shell::detail {
namespace {

CommandResult get_current(const AppHandle& app, const Invocation&) {
  return nlohmann::json(current_links(app));
}

// RFC 3986 scheme syntax, so that only a scheme name reaches the desktop.
bool is_scheme_name(std::string_view s) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return !s.empty() && s.size() <= 64 && alpha(s.front()) && std::ranges::all_of(s, [&](char c) {
    return alpha(c) || digit(c) || c == '+' || c == '-' || c == '.';
  });
}

// Answers from the desktop: is this application the default handler?
void is_registered(const AppHandle& app, const Invocation& call, Reply reply) {
  auto scheme = string_argument(call, "scheme");
  if (!scheme) return reply(std::unexpected(scheme.error()));
  if (!is_scheme_name(*scheme))
    return reply(
        std::unexpected(CommandError{CommandErrorKind::invalid_args, "not a URL scheme name"}));
  backend::is_default_scheme_handler(*scheme, app.context().identity.identifier,
                                     [reply](bool ours) { reply(nlohmann::json(ours)); });
}

// The scheme is declared by the application's packaging, never from a page.
// No capability grants deep-link:register; the handlers refuse as well.
CommandResult refuse(const AppHandle&, const Invocation&) {
  return std::unexpected(CommandError{CommandErrorKind::failed,
                                      "schemes are declared by the application's packaging"});
}

}  // namespace

Operations deep_link_operations() {
  return {
      {"deep_link.get_current", "deep-link:default", get_current},
      {"deep_link.is_registered",
       "deep-link:default",
       {},
       Deferred{std::chrono::seconds(5), "the desktop's default handlers", is_registered}},
      {"deep_link.register", "deep-link:register", refuse},
      {"deep_link.unregister", "deep-link:register", refuse},
  };
}

}  // namespace shell::detail
