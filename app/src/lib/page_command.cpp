#include "page_command.hpp"

#include "current_url.hpp"
#include "shell/app.hpp"

namespace qv {

std::optional<shell::CommandResult> dispatch_command(const shell::AppHandle& app,
                                                     const shell::Invocation& call) {
  if (call.command != "set_current_url") return std::nullopt;
  auto& state = app.state<CurrentUrl>();
  auto url = shell::string_argument(call, "url");
  if (!url) return std::unexpected(url.error());
  set_current_url(state, std::move(*url));
  return nlohmann::json();  // success, no value
}

}  // namespace qv
