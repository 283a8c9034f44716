#pragma once

// Names for the rows of a parameterised suite, from the row's own name.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace test {

// Letters and digits as they are; every other run of characters one '_'.
inline std::string row_name(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (word)
      out += c;
    else if (!out.empty() && out.back() != '_')
      out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// The name generator of a table whose rows have a `name`.
struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return row_name(info.param.name);
  }
};

}  // namespace test
