#pragma once

// JSON from pages, read with limits on what it may cost. A body within the
// byte cap can still hold millions of values, each allocated on the UI thread,
// or nest so deep that copying or writing it out overflows the stack.

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace shell::detail {

struct JsonLimits {
  std::size_t depth = 128;  // nested arrays and objects
  // Arrays and objects plus the commas between elements and members: within
  // one of the number of values.
  std::size_t values = 100'000;
};

// The parsed value, or why it was refused: not JSON, or over the limits.
std::expected<nlohmann::json, std::string> parse_bounded_json(std::string_view text,
                                                              JsonLimits limits = {});

}  // namespace shell::detail
