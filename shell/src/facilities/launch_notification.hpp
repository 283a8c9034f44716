#pragma once

// The message a starting copy hands to the running copy. No length: the
// stream's end ends it.
//
// The first form (every copy reads it): the working directory, two zero
// bytes, then the arguments (program path first) joined by single zero bytes.
// It is always well-formed UTF-8.
//
// Later forms start with a byte that is never UTF-8 (0xFF), so that a copy
// that knows only the first form skips them as ill-formed and reads nothing
// wrong into them: 0xFF, "QVL", the form's number as one digit, a zero byte,
// then the form's own fields. Form 2: the launch's startup identity, a zero
// byte, then a first-form message.
//
// A copy that takes a message says so (the endpoint's answer). A starting
// copy sends the newest form first and, when the running copy reads it and
// closes without that answer (an older copy after an upgrade), sends the first
// form again: the launch arrives, without what the older copy cannot use.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

struct LaunchNotification {
  std::string working_directory;
  std::vector<std::string> arguments;
  // The desktop's startup identity for this launch (a Wayland activation
  // token or an X11 startup id); empty when the launcher gave none.
  std::string startup_id;

  bool operator==(const LaunchNotification&) const = default;
};

// Why a received message is skipped.
enum class SkipReason {
  no_separator,  // no pair of zero bytes
  ill_formed_utf8,
  unknown_form,    // a later form than this copy knows
  bad_startup_id,  // not a startup identity (see is_startup_id)
};

// Longest startup identity carried; real ones are far shorter (a Wayland
// token is a few dozen characters, an X11 id a name, a host and a time).
inline constexpr std::size_t STARTUP_ID_MAX = 512;

// Reading one connection: it must end within the deadline and stay under the
// cap. The cap is generous: a command line is limited to a few MiB at most
// (6 MiB on Linux, 1 MiB on macOS), and a working directory to PATH_MAX.
inline constexpr std::size_t NOTIFICATION_CAP = 8 * 1024 * 1024;
inline constexpr std::chrono::milliseconds NOTIFICATION_DEADLINE{3000};

// Bytes → notification, or the reason to skip them. Untrusted input.
std::expected<LaunchNotification, SkipReason> decode_launch(std::string_view bytes);

// The bytes of a first-form notification. A working directory that is not
// UTF-8 is sent empty; ill-formed UTF-8 in an argument becomes U+FFFD, so the
// message is always one the running copy accepts.
std::string encode_launch(std::string_view working_directory,
                          const std::vector<std::string>& arguments);

// The newest form, with the launch's startup identity; one that is not a
// startup identity is sent empty. Without one it is the first form, which
// every copy reads.
std::string encode_launch(std::string_view working_directory,
                          const std::vector<std::string>& arguments, std::string_view startup_id);

// What a starting copy sends for one launch, in turn while the running copy
// refuses them: the newest form, then the first form for an older copy. One
// message when the launch has no startup identity.
std::vector<std::string> launch_messages(std::string_view working_directory,
                                         const std::vector<std::string>& arguments,
                                         std::string_view startup_id);

// Printable ASCII without spaces, 1 to STARTUP_ID_MAX bytes: what launchers
// make, and nothing that could change how a window is named or messaged.
bool is_startup_id(std::string_view text);

// A launch's startup identity from its environment, as `variable` gives it:
// XDG_ACTIVATION_TOKEN (Wayland) when set, else DESKTOP_STARTUP_ID (X11;
// also what older launchers set on Wayland).
std::string startup_id_from(const std::function<std::string(std::string_view name)>& variable);

bool is_utf8(std::string_view text);
std::string to_utf8_lossy(std::string_view text);

// "com.example-app" → "com_example_app_si.sock".
std::string endpoint_name(std::string_view identifier);

}  // namespace shell::detail
