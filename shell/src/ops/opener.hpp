#pragma once

#include "ops/operation.hpp"

namespace shell::detail {

// The opener's page operations: open_url (within the opener scope),
// reveal_item, and open_path, which is always refused.
Operations opener_operations();

}  // namespace shell::detail
