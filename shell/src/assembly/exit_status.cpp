/*
 * Looks up the ending's row, prints its line on standard error if it has one, and ends the process
 * with the row's status.
 */
#include "assembly/exit_status.hpp"

#include <cstdio>
#include <cstdlib>

namespace shell::detail {

void end_process(Ending ending, std::string_view detail, bool at_once) {
  const auto& row = ending_row(ending);
  if (!row.prefix.empty()) {
    std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(row.prefix.size()), row.prefix.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::fflush(stderr);
  }
  if (at_once) std::_Exit(row.status);
  std::exit(row.status);
}

}  // namespace shell::detail
