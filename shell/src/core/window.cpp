// A window as the application holds it: every call is posted to the main
// thread, where the backend carries it out.
#include "backend/window.hpp"

#include "backend/app.hpp"
#include "backend/inspector.hpp"
#include "shell/window.hpp"

namespace shell {

namespace backend = detail::backend;

// The task copies the label, so this Window may be destroyed before it runs; the backend gets the
// label only then.
void Window::show() const {
  backend::post([label = label_] { backend::show(label); });
}
void Window::unminimize() const {
  backend::post([label = label_] { backend::unminimize(label); });
}
void Window::focus(std::string startup_id) const {
  backend::post(
      [label = label_, startup_id = std::move(startup_id)] { backend::focus(label, startup_id); });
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
// The function given to Answer receives the Reply and posts the question, so the backend is asked
// on the main thread and the reply is called there too.
Answer<Result<bool>> Window::is_inspector_open() const {
  using Reply = Answer<Result<bool>>::Reply;
  return Answer<Result<bool>>([label = label_](Reply reply) {
    backend::post([label, reply = std::move(reply)] { reply(backend::is_inspector_open(label)); });
  });
}
// A window that is gone has no error text here: the caller gets whatever optional the backend
// returned.
Answer<std::optional<WindowState>> Window::query() const {
  using Reply = Answer<std::optional<WindowState>>::Reply;
  return Answer<std::optional<WindowState>>([label = label_](Reply reply) {
    backend::post([label, reply = std::move(reply)] { reply(backend::query(label)); });
  });
}
Answer<Result<nlohmann::json>> Window::evaluate(std::string script) const {
  using Reply = Answer<Result<nlohmann::json>>::Reply;
  return Answer<Result<nlohmann::json>>([label = label_, script = std::move(script)](Reply reply) {
    // The script is copied into the task because the enclosing lambda is not mutable and its
    // captures are const. The task itself is mutable so that it can move the reply out to the
    // backend, which then holds it until there is a result.
    backend::post([label, script, reply = std::move(reply)]() mutable {
      backend::evaluate(label, script, std::move(reply));
    });
  });
}

Answer<Result<bool>> Window::is_minimized() const {
  using Reply = Answer<Result<bool>>::Reply;
  return Answer<Result<bool>>([label = label_](Reply reply) {
    backend::post([label, reply = std::move(reply)] {
      const auto state = backend::query(label);
      // A missing window is answered with an error, so it can't be mistaken for one that is merely
      // not minimized.
      if (!state) return reply(fail("no window labelled \"" + label + "\""));
      reply(state->minimized);
    });
  });
}

Answer<LoadOutcome> Window::load(std::string url) const {
  using Reply = Answer<LoadOutcome>::Reply;
  return Answer<LoadOutcome>([label = label_, url = std::move(url)](Reply reply) {
    // Unlike navigate(), this passes the reply along, leaving the backend to report the load's
    // outcome; the task itself answers nothing.
    backend::post([label, url, reply = std::move(reply)] { backend::navigate(label, url, reply); });
  });
}

}  // namespace shell
