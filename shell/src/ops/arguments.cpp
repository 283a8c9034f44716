/*
 * Turns the JSON arguments of a page's call into checked C++ values, and monitor facts back into
 * JSON for the answers. The readers stack: `required` finds the key, `number_argument` adds the
 * type and finiteness checks, `extent` adds the whole-number range, and `size_arguments` and
 * `new_webview_arguments` combine these. An error passes up unchanged as the `std::expected`
 * result, so checks run in the order written and the first failure is the one the page sees. No
 * state is kept between calls.
 */
#include "ops/arguments.hpp"

#include <algorithm>
#include <cmath>

#include "shell/url.hpp"

namespace shell::detail {

CommandError invalid_argument(const Invocation& call, std::string_view key, std::string_view why) {
  return {CommandErrorKind::invalid_args, "invalid args `" + std::string(key) + "` for command `" +
                                              call.command + "`: " + std::string(why)};
}

CommandError no_window(std::string_view label) {
  return {CommandErrorKind::failed, "no window labelled \"" + std::string(label) + "\""};
}

// Plain ASCII ranges keep the result independent of the locale. "main-2" passes; "my window" fails
// on the space, and a byte of a non-ASCII letter fails too.
bool valid_label(std::string_view label) {
  return !label.empty() && std::ranges::all_of(label, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::expected<std::string, CommandError> target_label(const Invocation& call,
                                                      const std::string& caller) {
  const auto it = call.args.find("label");
  // Null counts as absent here, unlike in `required`. A label that is given is returned as it
  // stands, neither checked by `valid_label` nor looked up, so the caller has to cope with one
  // that names no window.
  if (it == call.args.end() || it->is_null()) return caller;
  if (!it->is_string())
    return std::unexpected(invalid_argument(call, "label", "expected a string"));
  return it->get<std::string>();
}

namespace {

// The pointer leads into `call.args`, so it must not outlive the call. A key holding null is
// present and passes; the type check that follows in the reader then refuses it.
std::expected<const nlohmann::json*, CommandError> required(const Invocation& call,
                                                            std::string_view key) {
  const auto it = call.args.find(key);
  if (it == call.args.end())
    return std::unexpected(invalid_argument(call, key, "missing required key"));
  return &*it;
}

std::expected<int, CommandError> extent(const Invocation& call, std::string_view key) {
  auto value = number_argument(call, key);
  if (!value) return std::unexpected(value.error());
  // The range is tested before the cast, because converting a double outside the range of int is
  // undefined. 800.0 passes, while 800.5, 0 and 65536 are refused. The message spells out
  // MAX_EXTENT, so change the two together.
  if (*value < 1 || *value > MAX_EXTENT || std::trunc(*value) != *value)
    return std::unexpected(invalid_argument(call, key, "expected a whole number from 1 to 65535"));
  return static_cast<int>(*value);
}

}  // namespace

std::expected<bool, CommandError> bool_argument(const Invocation& call, std::string_view key) {
  auto value = required(call, key);
  if (!value) return std::unexpected(value.error());
  // No conversion takes place: 0, 1 and "true" are refused.
  if (!(*value)->is_boolean())
    return std::unexpected(invalid_argument(call, key, "expected true or false"));
  return (*value)->get<bool>();
}

std::expected<double, CommandError> number_argument(const Invocation& call, std::string_view key) {
  auto value = required(call, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_number())
    return std::unexpected(invalid_argument(call, key, "expected a number"));
  const double number = (*value)->get<double>();
  // JSON text cannot express infinity or NaN, but a json value built in C++ can hold them. Callers
  // may rely on a finite result.
  if (!std::isfinite(number))
    return std::unexpected(invalid_argument(call, key, "expected a finite number"));
  return number;
}

std::expected<PhysicalSize, CommandError> size_arguments(const Invocation& call) {
  auto width = extent(call, "width");
  if (!width) return std::unexpected(width.error());
  auto height = extent(call, "height");
  if (!height) return std::unexpected(height.error());
  return PhysicalSize{*width, *height};
}

std::expected<Rgba, CommandError> color_argument(const Invocation& call, std::string_view key) {
  auto value = required(call, key);
  if (!value) return std::unexpected(value.error());
  const auto& list = **value;
  const auto bad = [&] {
    return std::unexpected(
        invalid_argument(call, key, "expected [r, g, b] or [r, g, b, a], each from 0 to 255"));
  };
  if (!list.is_array() || (list.size() != 3 && list.size() != 4)) return bad();
  // Alpha starts at 255, so three parts give an opaque colour: [255, 0, 0] becomes {255, 0, 0,
  // 255}.
  std::uint8_t parts[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Both signed and unsigned integers pass, but 1.0 is stored as a float and is refused.
    if (!list[i].is_number_integer()) return bad();
    const auto part = list[i].get<long long>();
    // This has to come before the narrowing, where 256 would silently become 0.
    if (part < 0 || part > 255) return bad();
    parts[i] = static_cast<std::uint8_t>(part);
  }
  return Rgba{parts[0], parts[1], parts[2], parts[3]};
}

std::expected<NewWebView, CommandError> new_webview_arguments(const Invocation& call,
                                                              const PermissionTable& table) {
  NewWebView out;
  auto label = string_argument(call, "label");
  if (!label) return std::unexpected(label.error());
  if (!valid_label(*label))
    return std::unexpected(invalid_argument(
        call, "label", "a label is letters, digits and '-', '/', ':', '_', and not empty"));
  out.label = std::move(*label);
  auto address = string_argument(call, "url");
  if (!address) return std::unexpected(address.error());
  const auto url = parse_url(*address);
  if (!url) return std::unexpected(invalid_argument(call, "url", "expected an absolute URL"));
  out.url = url->href();
  // The table is asked about the normalised `href()`, the same string the result carries, not the
  // text the page sent. This runs before the title and size are read, so an address that is not
  // admitted answers `not_allowed` even if those are bad too.
  if (!admits_any(table, CallSite{out.url, out.label, out.label}))
    return std::unexpected(CommandError{
        CommandErrorKind::not_allowed,
        "a window may not open on " + std::string(url->origin()) + ": no capability admits it"});
  if (call.args.contains("title")) {
    auto title = string_argument(call, "title");
    if (!title) return std::unexpected(title.error());
    out.title = std::move(*title);
  }
  // The pairs hold pointers so that the loop writes into `out`. A missing key keeps its default,
  // so a width of 1024 alone gives 1024 by 600. A null value is not treated as missing: it is
  // refused as not a number.
  for (auto [key, slot] : {std::pair{"width", &out.width}, std::pair{"height", &out.height}}) {
    if (!call.args.contains(key)) continue;
    auto value = extent(call, key);
    if (!value) return std::unexpected(value.error());
    *slot = *value;
  }
  return out;
}

std::optional<MonitorFacts> monitor_at(const std::vector<MonitorFacts>& monitors, double x,
                                       double y) {
  for (const auto& m : monitors) {
    // The right and bottom edges are exclusive, so neighbouring monitors do not both claim a
    // shared edge: with one 1920 wide at x 0, the point 1920 belongs to the next. Where areas
    // overlap, the first in the list wins.
    if (x >= m.position.x && x < m.position.x + m.size.width && y >= m.position.y &&
        y < m.position.y + m.size.height)
      return m;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& out, const PhysicalPosition& position) {
  out = {{"x", position.x}, {"y", position.y}};
}

void to_json(nlohmann::json& out, const PhysicalSize& size) {
  out = {{"width", size.width}, {"height", size.height}};
}

void to_json(nlohmann::json& out, const MonitorFacts& monitor) {
  // An unnamed monitor answers null rather than "". The work area likewise stays null unless both
  // its position and its size are known, so a page never gets half of one.
  out = {{"name", monitor.name.empty() ? nlohmann::json() : nlohmann::json(monitor.name)},
         {"position", monitor.position},
         {"size", monitor.size},
         {"scale_factor", monitor.scale_factor},
         {"work_area", nullptr}};
  if (monitor.work_area_position && monitor.work_area_size)
    out["work_area"] = {{"position", *monitor.work_area_position},
                        {"size", *monitor.work_area_size}};
}

nlohmann::json to_json(const std::optional<MonitorFacts>& monitor) {
  return monitor ? nlohmann::json(*monitor) : nlohmann::json();
}

}  // namespace shell::detail
