#pragma once

#include <string>

namespace shell {

// A fresh random (version 4) UUID in the lower-case hyphenated form, 36 characters.
std::string random_uuid();

// A fresh label for a window nobody named (New Window; the shell gives a
// page's pop-up one the same way): "view-" and a random UUID.
std::string new_window_label();

}  // namespace shell
