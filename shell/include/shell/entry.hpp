#pragma once

// A program's entry: the small executable users start, which links neither
// the toolkit nor the web engine. A launch that only goes to the running copy
// ends here, without loading them; any other starts the full program.

#include <string>

namespace shell {

struct Entry {
  // The application's identifier, as its configuration gives it: the
  // single-instance facility's endpoint is named after it.
  std::string identifier;
  // The full program, relative to the entry's own directory.
  std::string program;
};

// Hands this launch to the running copy, with the message and the checks of
// the single-instance facility, and ends with status 0. Otherwise (no copy
// runs, or what is at the endpoint fails a check) replaces this process with
// the full program, with the same arguments (`argv`, as main got it),
// environment and working directory: its own early phase then decides again.
// Ends with the start-failure status only when the full program cannot be run.
[[noreturn]] void run_entry(const Entry& entry, char** argv);

}  // namespace shell
