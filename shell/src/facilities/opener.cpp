#include "shell/opener.hpp"

#include <algorithm>

#include "assets/embedded_scripts.hpp"

namespace shell {

// The page script itself is placed by the context (the order of the page
// scripts is fixed there); registering the facility checks that what the
// configuration produced is what the program asked for, so that links are
// never silently left to the web view, nor intercepted against the program's
// wish.
Facility opener_facility(OpenerOptions options) {
  return {"opener", [options](const AppHandle& app) -> Result<void> {
            const auto& scripts = app.context().page_scripts;
            const bool present = std::ranges::find(scripts, embedded::opener_js()) != scripts.end();
            if (options.intercept_links && !present)
              return fail(
                  "link interception needs the page interface and the opener facility in the "
                  "configuration");
            if (!options.intercept_links && present)
              return fail("link interception is on in the configuration but off here");
            return {};
          }};
}

}  // namespace shell
