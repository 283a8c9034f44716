/*
 * Checks the messages in which a starting copy of the app describes its launch to a running copy,
 * along with the startup identity and endpoint name used around them. Hand-written byte strings go
 * through decode_launch and must give a launch or a skip reason; encode_launch output is then fed
 * back through the same decoder. Separate tests pin the exact bytes, because a round trip would
 * still pass if both sides changed together. The launch_messages checks build their expected lists
 * with encode_launch, so they rest on those byte tests. Literals with zeros inside carry the s
 * suffix, without which the string would end at the first zero.
 */
#include "facilities/launch_notification.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "row_name.hpp"

namespace {

using namespace std::string_literals;
using shell::detail::decode_launch;
using shell::detail::encode_launch;
using shell::detail::LaunchNotification;
using shell::detail::SkipReason;

struct DecodeRow {
  const char* name;
  std::string bytes;
  // Holds the launch when the message must be accepted and the reason when it must be skipped, so
  // each row also selects which branch of the test runs.
  std::expected<LaunchNotification, SkipReason> expected;
};

class Decode : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(Decode, Row) {
  const auto& row = GetParam();
  const auto decoded = decode_launch(row.bytes);
  // Has to stop the test on a mismatch: the branches below read the value or the error from both
  // sides, which is valid only when both hold the same kind of result.
  ASSERT_EQ(decoded.has_value(), row.expected.has_value());
  if (decoded) {
    EXPECT_EQ(decoded->working_directory, row.expected->working_directory);
    EXPECT_EQ(decoded->arguments, row.expected->arguments);
    EXPECT_EQ(decoded->startup_id, row.expected->startup_id);
  } else {
    EXPECT_EQ(decoded.error(), row.expected.error());
  }
}

// Fills the result by position, so the parameters must stay in the order working directory,
// arguments, startup id. Rows in the first form leave out the last one and expect an empty id.
LaunchNotification launch(std::string directory, std::vector<std::string> arguments,
                          std::string startup_id = {}) {
  return {std::move(directory), std::move(arguments), std::move(startup_id)};
}

// Gives 5001 entries, the program path and then arg0 to arg4999. The row using it calls it twice,
// once for the message and once for the expected launch, so the result must be the same on each
// call.
std::vector<std::string> many_arguments() {
  std::vector<std::string> out{"/usr/bin/app"};
  for (int i = 0; i < 5000; ++i) out.push_back("arg" + std::to_string(i));
  return out;
}

std::string joined(const std::vector<std::string>& arguments) {
  std::string out;
  // Puts a zero before every argument but the first, so {"a", "b"} becomes a, zero, b with no zero
  // at the end. A closing zero would decode as one more empty argument.
  for (std::size_t i = 0; i < arguments.size(); ++i) out += (i ? "\0"s : ""s) + arguments[i];
  return out;
}

// The first pair of zeros ends the directory, and each later zero only divides arguments: after
// "/d" and its pair, the bytes zero, zero, x give "", "" and "x". A bare pair therefore means one
// empty argument, not none. The newer form puts 0xFF, QVL2, a zero, the startup id and another
// zero in front of a message in the first form. An id of 512 characters passes and one of 513 is
// refused. A message starting with 0xFF but without the QVL letters is judged as the first form
// and fails as ill-formed UTF-8.
INSTANTIATE_TEST_SUITE_P(
    LaunchNotification, Decode,
    ::testing::Values(
        DecodeRow{"a_launch", "/home/u\0\0/bin/app\0--x\0quorvale://open"s,
                  launch("/home/u", {"/bin/app", "--x", "quorvale://open"})},
        DecodeRow{"empty_directory", "\0\0/bin/app\0a"s, launch("", {"/bin/app", "a"})},
        DecodeRow{"empty_argument", "/d\0\0/bin/app\0\0x"s, launch("/d", {"/bin/app", "", "x"})},
        DecodeRow{"trailing_zero_is_a_last_empty_argument", "/d\0\0/bin/app\0"s,
                  launch("/d", {"/bin/app", ""})},
        DecodeRow{"split_at_the_first_pair", "/d\0\0\0\0x"s, launch("/d", {"", "", "x"})},
        DecodeRow{"only_the_separator", "\0\0"s, launch("", {""})},
        DecodeRow{"text_in_any_script", "/h\xC3\xA9\0\0app\0\xC3\xBC\xF0\x9F\x98\x80"s,
                  launch("/h\xC3\xA9", {"app", "\xC3\xBC\xF0\x9F\x98\x80"})},
        DecodeRow{"many_arguments", "/d\0\0"s + joined(many_arguments()),
                  launch("/d", many_arguments())},
        DecodeRow{"no_separator", "/d\0/bin/app\0x"s, std::unexpected(SkipReason::no_separator)},
        DecodeRow{"nothing_at_all", "", std::unexpected(SkipReason::no_separator)},
        DecodeRow{"directory_not_utf8", "/d\xFF\0\0app"s,
                  std::unexpected(SkipReason::ill_formed_utf8)},
        DecodeRow{"argument_not_utf8", "/d\0\0app\0x\xC3"s,
                  std::unexpected(SkipReason::ill_formed_utf8)},
        DecodeRow{"surrogate_half", "/d\0\0app\0\xED\xA0\x80"s,
                  std::unexpected(SkipReason::ill_formed_utf8)},
        DecodeRow{"overlong_slash", "/d\0\0app\0\xC0\xAF"s,
                  std::unexpected(SkipReason::ill_formed_utf8)},
        DecodeRow{"above_unicode", "/d\0\0app\0\xF4\x90\x80\x80"s,
                  std::unexpected(SkipReason::ill_formed_utf8)},
        // The form with a startup identity.
        DecodeRow{"with_a_startup_id", "\xFFQVL2\0wl-tok_1\0/d\0\0app\0x"s,
                  launch("/d", {"app", "x"}, "wl-tok_1")},
        DecodeRow{"x11_startup_id", "\xFFQVL2\0dock-3-host-app-0_TIME81\0/d\0\0app"s,
                  launch("/d", {"app"}, "dock-3-host-app-0_TIME81")},
        DecodeRow{"empty_startup_id_is_none", "\xFFQVL2\0\0/d\0\0app"s, launch("/d", {"app"})},
        DecodeRow{"startup_id_at_its_longest", "\xFFQVL2\0"s + std::string(512, 'k') + "\0/d\0\0a"s,
                  launch("/d", {"a"}, std::string(512, 'k'))},
        DecodeRow{"a_later_form", "\xFFQVL3\0tok\0/d\0\0app"s,
                  std::unexpected(SkipReason::unknown_form)},
        DecodeRow{"form_without_its_zero", "\xFFQVL2tok\0/d\0\0app"s,
                  std::unexpected(SkipReason::unknown_form)},
        DecodeRow{"header_cut_short", "\xFFQVL"s, std::unexpected(SkipReason::unknown_form)},
        DecodeRow{"startup_id_never_ends", "\xFFQVL2\0tok"s,
                  std::unexpected(SkipReason::no_separator)},
        DecodeRow{"startup_id_with_a_space", "\xFFQVL2\0a b\0/d\0\0app"s,
                  std::unexpected(SkipReason::bad_startup_id)},
        DecodeRow{"startup_id_with_a_newline", "\xFFQVL2\0a\nb\0/d\0\0app"s,
                  std::unexpected(SkipReason::bad_startup_id)},
        DecodeRow{"startup_id_not_ascii", "\xFFQVL2\0\xC3\xBC\0/d\0\0app"s,
                  std::unexpected(SkipReason::bad_startup_id)},
        DecodeRow{"startup_id_too_long", "\xFFQVL2\0"s + std::string(513, 'k') + "\0/d\0\0a"s,
                  std::unexpected(SkipReason::bad_startup_id)},
        DecodeRow{"launch_after_it_not_utf8", "\xFFQVL2\0tok\0/d\xFF\0\0app"s,
                  std::unexpected(SkipReason::ill_formed_utf8)},
        DecodeRow{"launch_after_it_without_separator", "\xFFQVL2\0tok\0/d\0app"s,
                  std::unexpected(SkipReason::no_separator)},
        DecodeRow{"a_stray_0xFF_is_no_form", "\xFF/d\0\0app"s,
                  std::unexpected(SkipReason::ill_formed_utf8)}),
    [](const auto& info) { return std::string(info.param.name); });

// What a starting copy writes is always a message the running copy accepts,
// and decodes to the launch it describes.
struct LaunchEncodingRow {
  const char* name;
  std::string directory;
  std::vector<std::string> arguments;
  // What the decoder must return, which differs from the inputs where the encoder replaces or
  // drops something.
  LaunchNotification received;
  // Last and defaulted, so rows without a startup id can end at the expected launch.
  std::string startup_id = {};
};

// The bytes EF BF BD are U+FFFD in UTF-8. 0xFF can never occur in UTF-8 and 0xC3 lacks its second
// byte, so each becomes one replacement character. The literals are split before the b because a
// hex escape takes every hex digit after it, and b is one.
const LaunchEncodingRow launch_encoding_rows[] = {
    {"plain", "/home/u", {"/bin/app", "", "x y"}, launch("/home/u", {"/bin/app", "", "x y"})},
    {"directory not UTF-8 is sent empty", "/home/\xFF", {"app"}, launch("", {"app"})},
    {"ill-formed argument bytes become U+FFFD",
     "/d",
     {"app",
      "a\xFF"
      "b\xC3"},
     launch("/d", {"app",
                   "a\xEF\xBF\xBD"
                   "b\xEF\xBF\xBD"})},
    {"with a startup id", "/d", {"app"}, launch("/d", {"app"}, "dock_TIME5"), "dock_TIME5"},
    {"a startup id that is not one is left out", "/d", {"app"}, launch("/d", {"app"}), "a b"},
    {"a startup id too long is left out",
     "/d",
     {"app"},
     launch("/d", {"app"}),
     std::string(513, 'k')},
};

class LaunchEncoding : public ::testing::TestWithParam<LaunchEncodingRow> {};

TEST_P(LaunchEncoding, IsWhatTheRunningCopyDecodes) {
  const auto& row = GetParam();
  const auto message = encode_launch(row.directory, row.arguments, row.startup_id);
  const auto decoded = decode_launch(message);
  // Guards the dereference below, and holds for every row: bad input may lose its directory, some
  // bytes or its id, but the launch itself still arrives.
  ASSERT_TRUE(decoded.has_value()) << row.name;
  EXPECT_EQ(*decoded, row.received) << row.name;
}

// Google Test accepts only letters, digits and underscores in test names, and these row names
// contain spaces, so they go through test::RowName instead of being used as they stand.
INSTANTIATE_TEST_SUITE_P(Rows, LaunchEncoding, ::testing::ValuesIn(launch_encoding_rows),
                         test::RowName{});

// The message's bytes: the directory, an empty field, then the arguments.
TEST(LaunchNotification, EncodesDirectoryThenArguments) {
  EXPECT_EQ(encode_launch("/d", {"app", "x"}), "/d\0\0app\0x"s);
}

// Without a startup identity the message is the first form, which every copy
// reads; with one, a copy that knows only the first form skips it (its first
// check is for UTF-8), and the rest of it is the first form.
TEST(LaunchNotification, NewerFormOnlyWhenItCarriesSomething) {
  // An empty id must add nothing at all, not a header with an empty field, even though the decoder
  // would accept that too.
  EXPECT_EQ(encode_launch("/d", {"app", "x"}, ""), encode_launch("/d", {"app", "x"}));
  const auto newer = encode_launch("/d", {"app", "x"}, "tok");
  // The leading 0xFF is what makes the whole message fail a UTF-8 check, whatever follows it.
  EXPECT_FALSE(shell::detail::is_utf8(newer));
  EXPECT_EQ(newer, "\xFFQVL2\0tok\0/d\0\0app\0x"s);
}

// Which variable gives the launch's startup identity.
struct StartupIdRow {
  const char* name;
  // Stands in for the process environment, so the rows neither depend on the variables of the test
  // run nor change them.
  std::map<std::string, std::string> environment;
  std::string startup_id;
};

const StartupIdRow startup_id_rows[] = {
    {"none", {}, ""},
    {"a Wayland activation token", {{"XDG_ACTIVATION_TOKEN", "wl-1"}}, "wl-1"},
    {"an X11 startup id", {{"DESKTOP_STARTUP_ID", "dock_TIME9"}}, "dock_TIME9"},
    {"both: the Wayland token",
     {{"XDG_ACTIVATION_TOKEN", "wl-1"}, {"DESKTOP_STARTUP_ID", "x"}},
     "wl-1"},
    {"an empty token: the startup id",
     {{"XDG_ACTIVATION_TOKEN", ""}, {"DESKTOP_STARTUP_ID", "x"}},
     "x"},
};

class StartupId : public ::testing::TestWithParam<StartupIdRow> {};

TEST_P(StartupId, FromTheLaunchsEnvironment) {
  const auto& row = GetParam();
  EXPECT_EQ(shell::detail::startup_id_from([&](std::string_view name) {
              const auto found = row.environment.find(std::string(name));
              // A missing variable reads as an empty string, just like one set to nothing. That is
              // why an empty activation token falls through to the X11 id in the last row.
              return found == row.environment.end() ? std::string() : found->second;
            }),
            row.startup_id);
}

INSTANTIATE_TEST_SUITE_P(Rows, StartupId, ::testing::ValuesIn(startup_id_rows), test::RowName{});

// A launch with a startup identity is offered in the newer form, then in the
// first; one without goes in the first form alone.
TEST(LaunchNotification, MessagesNewestFirst) {
  const std::vector<std::string> arguments{"app", "quorvale://x"};
  EXPECT_EQ(shell::detail::launch_messages("/d", arguments, "tok"),
            (std::vector<std::string>{encode_launch("/d", arguments, "tok"),
                                      encode_launch("/d", arguments)}));
  EXPECT_EQ(shell::detail::launch_messages("/d", arguments, ""),
            std::vector<std::string>{encode_launch("/d", arguments)});
  // The spaces make this no valid id, so the result equals that for an empty one: the id is lost,
  // but the launch is still sent.
  EXPECT_EQ(shell::detail::launch_messages("/d", arguments, "not one"),
            std::vector<std::string>{encode_launch("/d", arguments)});
}

TEST(LaunchNotification, EndpointNameFromTheIdentifier) {
  // Dots and hyphens both turn into underscores, then "_si.sock" is appended; the second
  // identifier covers the hyphen.
  EXPECT_EQ(shell::detail::endpoint_name("com.quorvale.desktop"), "com_quorvale_desktop_si.sock");
  EXPECT_EQ(shell::detail::endpoint_name("org.my-app.x"), "org_my_app_x_si.sock");
}

}  // namespace
