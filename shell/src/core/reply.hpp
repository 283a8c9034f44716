#pragma once

// The answer to one page call, for rows that answer later. Copies share one
// answer: the first given counts and later ones are dropped; a call that
// nobody answered is answered "failed" when its last copy goes, so every
// call is answered exactly once on every path. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "shell/command.hpp"

namespace shell::detail {

class Reply {
 public:
  using Send = std::function<void(CommandResult)>;

  Reply(std::string command, Send send);

  void operator()(CommandResult result) const;
  bool answered() const;
  // Gives `result` when called, unless the call was answered by then. It
  // holds the call only weakly: the answer's resources go with its last copy.
  std::function<void()> answer_later(CommandResult result) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace shell::detail
