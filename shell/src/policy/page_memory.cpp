/*
 * Picks a memory ceiling in MiB: a nonzero setting wins unclamped, otherwise 2 GiB of memory gives
 * 512, raised to 1024.
 */
#include "policy/page_memory.hpp"

#include <algorithm>

namespace shell::detail {

unsigned page_memory_limit_mib(unsigned configured, std::uint64_t physical_bytes) {
  if (configured != 0) return configured;
  constexpr std::uint64_t MIB = 1024 * 1024;
  const std::uint64_t quarter = physical_bytes / 4 / MIB;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(quarter, 1024, 4096));
}

}  // namespace shell::detail
