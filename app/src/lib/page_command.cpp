/*
 * Lets a page record its address in CurrentUrl, which New Window and Reload read later.
 */
#include "page_command.hpp"

#include "current_url.hpp"
#include "shell/app.hpp"

namespace qv {

shell::Command page_command() {
  return {"set_current_url", "set_current_url",
          [](const shell::AppHandle& app, const shell::Invocation& call) -> shell::CommandResult {
            auto url = shell::string_argument(call, "url");
            // On an error the URL stored before stays as it was.
            if (!url) return std::unexpected(url.error());
            set_current_url(app.state<CurrentUrl>(), std::move(*url));
            return nlohmann::json();  // success, no value
          }};
}

}  // namespace qv
