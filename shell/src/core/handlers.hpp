#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace shell::detail {

// Callbacks the program adds from any thread, called on the main thread in
// the order they were added.
template <class... Args>
class Handlers {
 public:
  using Handler = std::function<void(Args...)>;

  void add(Handler handler) {
    std::lock_guard hold(lock_);
    handlers_.push_back(std::move(handler));
  }

  // Each one, on a copy of the list, so that a handler may add another. What
  // one throws is logged and the rest still run: the callers are the
  // toolkit's signals, and nothing may escape into C.
  void call(const Args&... args) const {
    std::vector<Handler> now;
    {
      std::lock_guard hold(lock_);
      now = handlers_;
    }
    for (const auto& handler : now) {
      try {
        handler(args...);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "a handler failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "a handler failed\n");
      }
    }
  }

  // They may hold the application's handle: let go of them once the loop
  // has ended, so that the core can go too.
  void clear() {
    std::lock_guard hold(lock_);
    handlers_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<Handler> handlers_;
};

}  // namespace shell::detail
