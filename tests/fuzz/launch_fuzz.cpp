// libFuzzer target for the launch notification decoder, which reads bytes from
// whoever connects to the single-instance endpoint. Besides the sanitizers'
// checks it aborts when decoding and encoding disagree.
//
// Input layout: byte 0 picks the mode (m % 2):
//   0: the rest is a received message (either form)
//   1: the rest, split at 0xFF bytes, is a working directory and arguments to
//      encode; the message must decode to them (made UTF-8)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/launch_notification.hpp"

namespace {

using shell::detail::decode_launch;
using shell::detail::encode_launch;

[[noreturn]] void fail(const char* what, std::string_view bytes) {
  std::fprintf(stderr, "%s (%zu bytes)\n", what, bytes.size());
  std::abort();
}

void received(std::string_view bytes) {
  const auto launch = decode_launch(bytes);
  if (!launch) {
    if (launch.error() == shell::detail::SkipReason::ill_formed_utf8 &&
        shell::detail::is_utf8(bytes))
      fail("well-formed bytes skipped as ill-formed", bytes);
    return;
  }
  if (launch->arguments.empty()) fail("no argument list", bytes);
  // The newest form is a prefix with the startup identity before a first-form message.
  constexpr std::string_view newest("\xFFQVL2\0", 6);
  std::string_view first = bytes;
  if (bytes.starts_with(newest)) {
    const std::size_t prefix = newest.size() + launch->startup_id.size() + 1;
    if (prefix > bytes.size() ||
        bytes.substr(newest.size(), launch->startup_id.size()) != launch->startup_id ||
        bytes[prefix - 1] != '\0')
      fail("the startup identity is not the one sent", bytes);
    if (!launch->startup_id.empty() && !shell::detail::is_startup_id(launch->startup_id))
      fail("a startup identity taken that is none", bytes);
    first = bytes.substr(prefix);
  } else if (!launch->startup_id.empty()) {
    fail("a startup identity from a first-form message", bytes);
  }
  std::size_t length = launch->working_directory.size() + 2 + launch->arguments.size() - 1;
  for (const auto& argument : launch->arguments) {
    if (argument.find('\0') != std::string::npos) fail("an argument holds a zero byte", bytes);
    if (!shell::detail::is_utf8(argument)) fail("an argument is not UTF-8", bytes);
    length += argument.size();
  }
  if (length != first.size()) fail("bytes lost or added", bytes);
  if (launch->working_directory.find('\0') == std::string::npos &&
      encode_launch(launch->working_directory, launch->arguments) != first)
    fail("encoding the decoded message gives other bytes", bytes);
}

void sent(std::string_view rest) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rest.find('\xFF', start);
    parts.emplace_back(rest.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::string directory = parts.front();
  std::vector<std::string> arguments(parts.begin() + 1, parts.end());
  for (auto& argument : arguments)  // a command line has no zero bytes
    std::erase(argument, '\0');
  if (arguments.empty()) arguments.emplace_back();
  const std::string message = encode_launch(directory, arguments);
  const auto launch = decode_launch(message);
  if (!launch) fail("an encoded message is skipped", message);
  const bool directory_kept =
      shell::detail::is_utf8(directory) && directory.find('\0') == std::string::npos;
  if (launch->working_directory != (directory_kept ? directory : std::string()))
    fail("working directory changed", message);
  if (launch->arguments.size() != arguments.size()) fail("argument count changed", message);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const bool kept = shell::detail::is_utf8(arguments[i]);
    if (kept && launch->arguments[i] != arguments[i]) fail("a UTF-8 argument changed", message);
    if (launch->arguments[i] != shell::detail::to_utf8_lossy(arguments[i]))
      fail("an argument is not its lossy UTF-8 form", message);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    received(rest);
  } else {
    sent(rest);
  }
  return 0;
}
