#pragma once

// How the process ends, in one table: every way of ending, its status and
// the line it leaves on standard error. A second backend ends the same way.

#include <string_view>

namespace shell::detail {

enum class Ending {
  ran,             // the event loop ended, or the launch went to the copy already running
  context_failed,  // the context could not be produced: before any display
  start_failed,    // a facility, a window or the toolkit could not start
  setup_failed,    // the application's setup step failed
};

struct EndingRow {
  Ending ending;
  int status;
  std::string_view prefix;  // of the line on standard error; "" for none
};

inline constexpr EndingRow ENDINGS[] = {
    {Ending::ran, 0, ""},
    {Ending::context_failed, 101, "the generated application context failed during creation: "},
    {Ending::start_failed, 101, "error while running "},
    {Ending::setup_failed, 101, "Failed to setup app: error encountered during setup hook: "},
};

constexpr const EndingRow& ending_row(Ending ending) {
  for (const auto& row : ENDINGS)
    if (row.ending == ending) return row;
  return ENDINGS[0];
}

// Writes the ending's line (its prefix, then `detail`) when it has one, and
// ends the process with its status. With `at_once`, no exit handler runs:
// for an ending inside the running application, whose statics may still be
// in use on other threads.
[[noreturn]] void end_process(Ending ending, std::string_view detail, bool at_once = false);

}  // namespace shell::detail
