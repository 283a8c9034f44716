/*
 * Keeps a process-wide, locked table of live observers, which they join on construction and leave
 * on destruction, and joins their accounts into one text.
 */
#include "observations.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Registry {
  std::mutex lock;
  unsigned long next = 0;
  std::map<unsigned long, std::pair<std::string, std::function<std::string()>>> observers;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

Observer::Observer(std::string name, std::function<std::string()> describe) {
  auto& r = registry();
  const std::lock_guard hold(r.lock);
  // Ids only count up, so the map lists observers in order of creation.
  id_ = r.next++;
  r.observers.emplace(id_, std::pair{std::move(name), std::move(describe)});
}

Observer::~Observer() {
  auto& r = registry();
  const std::lock_guard hold(r.lock);
  r.observers.erase(id_);
}

std::string describe_observers() {
  auto& r = registry();
  // Copied out: an account may take a while, and observers may come and go meanwhile.
  std::map<unsigned long, std::pair<std::string, std::function<std::string()>>> now;
  {
    // Held for the copy alone, so an account may itself create or destroy an Observer without
    // deadlock.
    const std::lock_guard hold(r.lock);
    now = r.observers;
  }
  std::string out;
  for (const auto& [id, observer] : now) out += observer.first + ": " + observer.second() + "\n";
  return out;
}
