#pragma once

#include <expected>
#include <string>

namespace shell {

// The one error type of the shell: a description for a person to read.
struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace shell
