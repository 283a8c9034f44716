#pragma once

#include <memory>

#include "backend/delegate.hpp"

namespace shell::detail {

struct AppCore;

// What the core gives the backend to tell it what happens: each report goes
// to the service that owns its part.
std::shared_ptr<backend::Delegate> backend_delegate(const std::shared_ptr<AppCore>& core);

}  // namespace shell::detail
