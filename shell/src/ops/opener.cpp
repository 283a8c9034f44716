#include "backend/desktop.hpp"
#include "ops/catalogue.hpp"
#include "policy/scope.hpp"
#include "shell/url.hpp"

namespace shell::detail {
namespace {

std::unexpected<CommandError> failed(std::string message) {
  return std::unexpected(CommandError{CommandErrorKind::failed, std::move(message)});
}

// Answers once the URL is handed to the desktop; whether a handler takes it
// is not reported back (the page could not act on it anyway).
CommandResult open_url(const AppHandle& app, const Invocation& call) {
  auto url = string_argument(call, "url");
  if (!url) return std::unexpected(url.error());
  // The desktop gets the URL as judged: parsed and serialised.
  const auto parsed = parse_url(*url);
  if (!parsed || !scope_admits(app.context().permissions.opener_scope, parsed->href()))
    return failed("the opener's scope does not allow this URL");
  backend::open_with_default_handler(std::string(parsed->href()));
  return nullptr;
}

// Answers the same whether the item exists or not, so that a page cannot use
// this to learn which files are on the machine.
CommandResult reveal_item(const AppHandle&, const Invocation& call) {
  auto path = string_argument(call, "path");
  if (!path) return std::unexpected(path.error());
  if (!path->starts_with('/') || path->find('\0') != std::string::npos)
    return std::unexpected(
        CommandError{CommandErrorKind::invalid_args, "path must be an absolute file path"});
  backend::reveal_in_file_manager(*path);
  return nullptr;
}

// No capability grants opener:open-path; the handler refuses as well, in
// case one ever does by mistake.
CommandResult open_path(const AppHandle&, const Invocation&) {
  return std::unexpected(
      CommandError{CommandErrorKind::not_allowed, "opening a file path is not allowed"});
}

}  // namespace

Operations opener_operations() {
  return {
      {"opener.open_url", "opener:default", open_url},
      {"opener.reveal_item", "opener:default", reveal_item},
      {"opener.open_path", "opener:open-path", open_path},
  };
}

}  // namespace shell::detail
