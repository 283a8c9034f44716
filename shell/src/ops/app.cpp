// Application information for pages: read only.
#include "backend/desktop.hpp"
#include "ops/catalogue.hpp"

namespace shell::detail {
namespace {

// How this copy was installed, as the platform tells; null when nothing says.
nlohmann::json bundle_type() {
  if (auto kind = backend::bundle_type()) return *kind;
  return nullptr;
}

Operation read(std::string name, std::function<nlohmann::json(const AppHandle&)> value) {
  return {std::move(name), "app:read",
          [value = std::move(value)](const AppHandle& app, const Invocation&) -> CommandResult {
            return value(app);
          }};
}

}  // namespace

Operations app_operations() {
  return {
      read("app.name", [](const AppHandle& app) { return app.context().identity.product_name; }),
      read("app.version", [](const AppHandle& app) { return app.context().identity.version; }),
      read("app.identifier",
           [](const AppHandle& app) { return app.context().identity.identifier; }),
      read("app.bundle_type", [](const AppHandle&) { return bundle_type(); }),
      read("app.shell_version", [](const AppHandle&) { return QV_SHELL_VERSION; }),
  };
}

}  // namespace shell::detail
