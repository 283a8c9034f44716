#pragma once

#include <cstdint>

namespace shell::detail {

// The ceiling for one window's web process, in MiB: `configured` when set,
// else a quarter of the machine's memory, kept between 1 and 4 GiB. A window
// of the live application uses a few hundred MiB; a quarter leaves the rest
// of the machine working while one page runs away, even with several windows
// open, and on a large machine 4 GiB is past anything a working page needs.
unsigned page_memory_limit_mib(unsigned configured, std::uint64_t physical_bytes);

}  // namespace shell::detail
