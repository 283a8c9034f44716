// HTTP requests through the shell. No capability of this program grants them:
// the row exists so that a page asking is refused by the table ("not allowed")
// rather than told the name does not exist.
#include "ops/catalogue.hpp"

namespace shell::detail {

Operations http_operations() {
  return {
      {"http.fetch", "http:default",
       [](const AppHandle&, const Invocation& call) -> CommandResult {
         return std::unexpected(CommandError{
             CommandErrorKind::failed, call.command + ": the shell has no HTTP client for pages"});
       }},
  };
}

}  // namespace shell::detail
