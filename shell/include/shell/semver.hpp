#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace shell {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // without the leading '-'
  std::string build;  // without the leading '+'
  bool operator==(const SemVer&) const = default;
};

// Strict semantic version: MAJOR.MINOR.PATCH[-pre][+build], no leading zeros.
Result<SemVer> parse_semver(std::string_view text);

}  // namespace shell
