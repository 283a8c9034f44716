// The "resources" row: a page releases a native object it made earlier.
#include "core/app_core.hpp"
#include "ops/catalogue.hpp"
#include "resources/resource_calls.hpp"

namespace shell::detail {

Operations resources_operations() {
  return {
      {"resources.close", "resources:default",
       [](const AppHandle& app, const Invocation& call) -> CommandResult {
         auto id = resource_id_argument(call, "id");
         if (!id) return std::unexpected(id.error());
         if (!core_of(app).resources().close(call.webview, *id))
           return std::unexpected(no_resource(call, "id"));
         return nullptr;
       }},
  };
}

}  // namespace shell::detail
