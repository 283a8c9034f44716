#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/command.hpp"
#include "shell/context.hpp"
#include "shell/menu.hpp"

namespace shell::detail {

// Everything the running application shares between threads. The context and
// the state map are fixed before the event loop starts; only the window list
// changes, under its lock.
struct AppCore {
  Context context;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state;
  CommandHandler commands;

  mutable std::mutex windows_lock;
  std::vector<std::string> window_labels;  // creation order

  mutable std::mutex menu_lock;
  std::vector<MenuHandler> menu_handlers;
};

}  // namespace shell::detail
