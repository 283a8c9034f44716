#include "ipc/bounded_json.hpp"

namespace shell::detail {

std::expected<nlohmann::json, std::string> parse_bounded_json(std::string_view text,
                                                              JsonLimits limits) {
  // One pass over the bytes before the parser allocates anything: brackets
  // give the depth, and brackets plus commas bound the number of values.
  std::size_t depth = 0, values = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limits.depth)
          return std::unexpected("nested deeper than " + std::to_string(limits.depth));
        [[fallthrough]];
      case ',':
        if (++values > limits.values)
          return std::unexpected("more than " + std::to_string(limits.values) + " values");
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::unexpected("not JSON");
  return value;
}

}  // namespace shell::detail
