#pragma once

// The message a starting copy hands to the running copy: its working
// directory, two zero bytes, then its arguments (program path first) joined by
// single zero bytes. No header and no length: the stream's end ends it.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

struct LaunchNotification {
  std::string working_directory;
  std::vector<std::string> arguments;

  bool operator==(const LaunchNotification&) const = default;
};

// Why a received message is skipped.
enum class SkipReason {
  no_separator,  // no pair of zero bytes
  ill_formed_utf8,
};

// Reading one connection: it must end within the deadline and stay under the
// cap. The cap is generous: Linux limits a command line to 6 MiB at most, and a
// working directory to PATH_MAX.
inline constexpr std::size_t NOTIFICATION_CAP = 8 * 1024 * 1024;
inline constexpr std::chrono::milliseconds NOTIFICATION_DEADLINE{3000};

// Bytes → notification, or the reason to skip them. Untrusted input.
std::expected<LaunchNotification, SkipReason> decode_launch(std::string_view bytes);

// The bytes of a notification. A working directory that is not UTF-8 is sent
// empty; ill-formed UTF-8 in an argument becomes U+FFFD, so the message is
// always one the running copy accepts.
std::string encode_launch(std::string_view working_directory,
                          const std::vector<std::string>& arguments);

bool is_utf8(std::string_view text);
std::string to_utf8_lossy(std::string_view text);

// "com.example-app" → "com_example_app_si.sock".
std::string endpoint_name(std::string_view identifier);

}  // namespace shell::detail
