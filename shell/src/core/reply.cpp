#include "core/reply.hpp"

#include <utility>

namespace shell::detail {

struct Reply::State {
  std::string command;
  Send send;
  bool done = false;

  void give(CommandResult result) {
    if (std::exchange(done, true)) return;
    // The sender may be the last owner of what holds this state.
    auto out = std::move(send);
    out(std::move(result));
  }

  ~State() {
    if (done) return;
    try {
      give(std::unexpected(CommandError{CommandErrorKind::failed, command + " got no answer"}));
    } catch (...) {
      // Nothing left to tell: the page's call is gone with its transport.
    }
  }
};

Reply::Reply(std::string command, Send send)
    : state_(std::make_shared<State>(std::move(command), std::move(send))) {}

void Reply::operator()(CommandResult result) const { state_->give(std::move(result)); }

bool Reply::answered() const { return state_->done; }

std::function<void()> Reply::answer_later(CommandResult result) const {
  return [state = std::weak_ptr<State>(state_), result = std::move(result)]() mutable {
    if (const auto live = state.lock()) live->give(std::move(result));
  };
}

}  // namespace shell::detail
