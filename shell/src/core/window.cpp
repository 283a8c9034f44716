// Questions a task asks a window: posted to the main thread, answered back.
#include "core/backend.hpp"
#include "shell/window.hpp"

namespace shell {

Answer<Result<bool>> Window::is_minimized() const {
  using Reply = Answer<Result<bool>>::Reply;
  return Answer<Result<bool>>([label = label_](Reply reply) {
    detail::backend::post([label, reply = std::move(reply)] {
      const auto state = detail::backend::query(label);
      if (!state) return reply(fail("no window labelled \"" + label + "\""));
      reply(state->minimized);
    });
  });
}

Answer<LoadOutcome> Window::load(std::string url) const {
  using Reply = Answer<LoadOutcome>::Reply;
  return Answer<LoadOutcome>([label = label_, url = std::move(url)](Reply reply) {
    detail::backend::post(
        [label, url, reply = std::move(reply)] { detail::backend::navigate(label, url, reply); });
  });
}

}  // namespace shell
