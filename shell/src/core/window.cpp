// A window as the application holds it: every call is posted to the main
// thread, where the backend carries it out.
#include "backend/window.hpp"

#include "backend/app.hpp"
#include "shell/window.hpp"

namespace shell {

namespace backend = detail::backend;

void Window::show() const {
  backend::post([label = label_] { backend::show(label); });
}
void Window::unminimize() const {
  backend::post([label = label_] { backend::unminimize(label); });
}
void Window::focus() const {
  backend::post([label = label_] { backend::focus(label); });
}
void Window::close() const {
  backend::post([label = label_] { backend::close(label); });
}
void Window::navigate(std::string url) const {
  backend::post([label = label_, url = std::move(url)] { backend::navigate(label, url); });
}
void Window::open_inspector() const {
  backend::post([label = label_] { backend::open_inspector(label); });
}
void Window::close_inspector() const {
  backend::post([label = label_] { backend::close_inspector(label); });
}
void Window::is_inspector_open(std::function<void(Result<bool>)> done) const {
  backend::post(
      [label = label_, done = std::move(done)] { done(backend::is_inspector_open(label)); });
}
void Window::query(std::function<void(std::optional<WindowState>)> done) const {
  backend::post([label = label_, done = std::move(done)] { done(backend::query(label)); });
}
void Window::evaluate(std::string script, std::function<void(Result<nlohmann::json>)> done) const {
  backend::post([label = label_, script = std::move(script), done = std::move(done)]() mutable {
    backend::evaluate(label, script, std::move(done));
  });
}

Answer<Result<bool>> Window::is_minimized() const {
  using Reply = Answer<Result<bool>>::Reply;
  return Answer<Result<bool>>([label = label_](Reply reply) {
    backend::post([label, reply = std::move(reply)] {
      const auto state = backend::query(label);
      if (!state) return reply(fail("no window labelled \"" + label + "\""));
      reply(state->minimized);
    });
  });
}

Answer<LoadOutcome> Window::load(std::string url) const {
  using Reply = Answer<LoadOutcome>::Reply;
  return Answer<LoadOutcome>([label = label_, url = std::move(url)](Reply reply) {
    backend::post([label, url, reply = std::move(reply)] { backend::navigate(label, url, reply); });
  });
}

}  // namespace shell
