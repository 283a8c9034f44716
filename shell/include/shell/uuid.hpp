#pragma once

#include <string>

namespace shell {

// A fresh random (version 4) UUID in the lower-case hyphenated form, 36 characters.
std::string random_uuid();

}  // namespace shell
