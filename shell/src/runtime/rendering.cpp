/*
 * Answers through a callback that runs inside the posted work, where the window is named by its
 * label.
 */
#include "shell/rendering.hpp"

#include "backend/app.hpp"
#include "backend/window.hpp"

namespace shell {

void query_rendering(const Window& window, std::function<void(std::optional<Rendering>)> done) {
  detail::backend::post([label = window.label(), done = std::move(done)] {
    done(detail::backend::rendering(label));
  });
}

}  // namespace shell
