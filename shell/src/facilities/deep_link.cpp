/*
 * Picks links with the configured schemes out of launch arguments, remembers them and emits them
 * as an event. The first launch's arguments come from the options or the early step; init reads
 * the schemes and builds one function that handles both that launch and those reported later to
 * the launch observers. The latest links sit in a mutex-guarded state that the facility keeps and
 * current_links looks up by type.
 */
#include "shell/deep_link.hpp"

#include <memory>
#include <mutex>

#include "core/app_core.hpp"

namespace shell {
namespace {

using nlohmann::json;

// The links of the most recent launch that carried any.
struct CurrentLinks {
  std::mutex lock;
  std::vector<std::string> links;
};

Result<std::vector<std::string>> configured_schemes(const Context& context) {
  static const json::json_pointer where("/deep-link/desktop/schemes");
  const json& settings = context.facilities;
  // Checked before at(), which throws when the path is missing.
  if (!settings.contains(where) || !settings.at(where).is_array())
    return fail("the deep-link facility needs a list of schemes in its settings");
  std::vector<std::string> schemes;
  for (const auto& scheme : settings.at(where)) {
    if (!scheme.is_string() || scheme.get<std::string>().empty())
      return fail("a deep-link scheme is not a non-empty string");
    schemes.push_back(scheme.get<std::string>());
  }
  return schemes;
}

}  // namespace

Facility deep_link(DeepLinkOptions options) {
  // Shared, since the early step fills it and init's posted task reads it, both after this
  // function has returned.
  auto first = std::make_shared<std::vector<std::string>>(
      options.launch_arguments.value_or(std::vector<std::string>{}));
  auto current = std::make_shared<CurrentLinks>();
  Facility facility;
  facility.name = "deep link";
  facility.keep(current);
  // Arguments given in the options take the place of the real command line, so no early step is
  // set to overwrite them.
  if (!options.launch_arguments)
    facility.early = [first](const Context&,
                             const std::vector<std::string>& arguments) -> Result<EarlyOutcome> {
      *first = arguments;
      return EarlyOutcome::proceed;
    };

  facility.init = [first, current](const AppHandle& app) -> Result<void> {
    auto schemes = configured_schemes(app.context());
    if (!schemes) return std::unexpected(schemes.error());
    auto raise = [schemes = std::move(*schemes), current](
                     const AppHandle& app, const std::vector<std::string>& arguments) {
      if (arguments.size() < 2) return;  // the program path alone
      auto links = links_in({arguments.begin() + 1, arguments.end()}, schemes);
      if (links.empty()) return;
      {
        std::lock_guard lock(current->lock);
        // Stored before the event is emitted, so a handler that calls current_links already sees
        // these. A launch without links returned above and leaves the earlier ones in place.
        current->links = links;
      }
      (void)app.emit(URL_OPENED_EVENT, json(std::move(links)));
    };
    detail::core_of(app).launch_observers().add(raise);
    // Posted now, run on the first turn of the event loop: after the setup
    // step, whose open-URL handler must hear the first launch's links.
    app.run_on_main([app, raise, first] { raise(app, *first); });
    return {};
  };
  return facility;
}

EventId on_open_url(const AppHandle& app, EventHandler handler) {
  return app.listen(std::string(URL_OPENED_EVENT), std::move(handler));
}

std::vector<std::string> current_links(const AppHandle& app) {
  // The cast from an untyped pointer is right only while the typeid asked for names the same type
  // as the object given to keep().
  auto* current = static_cast<CurrentLinks*>(
      detail::facility_state(detail::core_of(app), typeid(CurrentLinks)));
  if (!current) return {};
  std::lock_guard lock(current->lock);
  return current->links;
}

}  // namespace shell
