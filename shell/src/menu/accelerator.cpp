/*
 * Turns a written key combination such as "Ctrl+Shift+f5" into an Accelerator. The text is split
 * at each '+', and a part is tried first as a modifier and then as a key, both without regard to
 * case. Keys come out in one spelling, so "ctrl+esc" and "Control+Escape" give the same result.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "shell/menu.hpp"

namespace shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // Bytes reach tolower as unsigned char, because a negative char would be undefined behaviour
  // there.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<unsigned> modifier(std::string_view name) {
  const auto n = lower(name);
  if (n == "cmdorctrl" || n == "commandorcontrol") return Accelerator::primary;
  if (n == "ctrl" || n == "control") return Accelerator::control;
  if (n == "shift") return Accelerator::shift;
  if (n == "alt" || n == "option") return Accelerator::alt;
  if (n == "cmd" || n == "command" || n == "super" || n == "meta") return Accelerator::super;
  return std::nullopt;
}

constexpr std::array NAMED_KEYS = {"Enter",  "Escape", "Tab",   "Space",  "Backspace", "Delete",
                                   "Insert", "Home",   "End",   "PageUp", "PageDown",  "Up",
                                   "Down",   "Left",   "Right", "Plus"};

std::optional<std::string> key(std::string_view name) {
  if (name.size() == 1) {
    const unsigned char c = name[0];
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    // '+' is refused because it separates the parts; that key is written "Plus".
    if (std::isdigit(c) || (std::ispunct(c) && c != '+')) return std::string(name);
    return std::nullopt;
  }
  const auto n = lower(name);
  if (n == "return") return "Enter";
  if (n == "esc") return "Escape";
  for (std::string_view named : NAMED_KEYS)
    if (lower(named) == n) return std::string(named);
  if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f' &&
      std::ranges::all_of(n.substr(1), [](unsigned char c) { return std::isdigit(c); })) {
    // At most two digits are left, so stoi cannot overflow. "f24" gives "F24", while "f0", "f01"
    // and "f25" fall through as unknown.
    const int number = std::stoi(n.substr(1));
    if (number >= 1 && number <= 24 && n[1] != '0') {
      std::string out(1, 'F');  // appended, not "F" + ...: g++ 12 warns falsely on that
      out += std::to_string(number);
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view notation) {
  const auto bad = [&](std::string_view why) {
    return fail("invalid accelerator \"" + std::string(notation) + "\": " + std::string(why));
  };
  Accelerator out;
  bool have_key = false;
  size_t begin = 0;
  while (true) {
    const size_t end = notation.find('+', begin);
    const auto part = notation.substr(begin, end == std::string_view::npos ? end : end - begin);
    // Catches an empty notation as well as "Ctrl+" and "Ctrl++A".
    if (part.empty()) return bad("empty part");
    // Tested before the part is looked at, so the key must come last: "A+Ctrl" fails just as "A+B"
    // does.
    if (have_key) return bad("more than one key");
    if (const auto m = modifier(part)) {
      // "Cmd+Super" is refused too, since both names give the same modifier.
      if (out.modifiers & *m) return bad("modifier \"" + std::string(part) + "\" given twice");
      out.modifiers |= *m;
    } else if (auto k = key(part)) {
      out.key = std::move(*k);
      have_key = true;
    } else {
      return bad("unknown key \"" + std::string(part) + "\"");
    }
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  if (!have_key) return bad("no key");
  return out;
}

}  // namespace shell
