#pragma once

// The small files the program keeps in its data folder.

#include <cstdint>
#include <string>
#include <string_view>

namespace shell::detail {

// Writes `text` beside `file` and renames it over it, so that a reader sees
// the old file or the new one, never a part. Blocks: a worker's, or for after
// the loop. Of two writes of one file, the one with the lower `generation`
// never replaces the other, in whatever order they end.
void write_file_atomically(const std::string& file, const std::string& text,
                           std::uint64_t generation);

// The file's text; empty when it is missing, unreadable or larger than a
// state of ours could be. Blocks: for before the loop.
std::string read_small_file(const std::string& file);

// The file `name` in the data folder of the application `identifier`;
// empty when that folder is unknown.
std::string data_file(std::string_view identifier, std::string_view name);

// Hands `text` to a worker that writes it over `file` as above. Main thread.
void save_in_worker(std::string file, std::string text, std::uint64_t generation);

}  // namespace shell::detail
