#pragma once

// The remembered prompt answers' file, <data folder>/<identifier>/permissions.json,
// read and written on GIO's worker pool: the main thread never waits on it.

#include <string>

namespace shell::gtk {

// Reads the file once, at start; answers load into the portable store when it
// has been read. Until then nothing is remembered (a prompt asks).
void load_power_answers_file();
// Writes `text` in place of the file, whole or not at all (a temporary file
// renamed over it). Writes keep their order; only the last of several queued
// meanwhile is written.
void save_power_answers_file(std::string text);

}  // namespace shell::gtk
