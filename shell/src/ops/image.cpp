// The "image" rows: images a page makes from encoded bytes, a file or raw
// RGBA, kept as resources of that page. Bad or oversized input is an
// argument error; nothing larger than the cap is ever decoded.
#include "images/image.hpp"

#include "backend/image.hpp"
#include "core/app_core.hpp"
#include "ops/arguments.hpp"
#include "ops/catalogue.hpp"
#include "paths/paths.hpp"
#include "resources/resource_calls.hpp"

namespace shell::detail {
namespace {

using nlohmann::json;

constexpr const char* PERMISSION = "image:default";

std::expected<std::vector<std::uint8_t>, CommandError> bytes_argument(const Invocation& call,
                                                                      std::string_view key,
                                                                      std::size_t max_bytes) {
  const auto it = call.args.find(key);
  if (it == call.args.end()) return invalid(call, key, "missing");
  auto bytes = bytes_from_json(*it, max_bytes);
  if (!bytes) return invalid(call, key, bytes.error());
  return std::move(*bytes);
}

std::expected<std::int64_t, CommandError> extent_argument(const Invocation& call,
                                                          std::string_view key) {
  const auto it = call.args.find(key);
  if (it == call.args.end() || !it->is_number_integer())
    return invalid(call, key, "expected a whole number");
  return it->get<std::int64_t>();
}

CommandResult keep(const AppHandle& app, const Invocation& call, std::string_view key,
                   std::expected<Image, std::string> image) {
  if (!image) return invalid(call, key, image.error());
  return add_resource(core_of(app).resources, call, std::make_shared<Image>(std::move(*image)));
}

CommandResult from_bytes(const AppHandle& app, const Invocation& call) {
  auto bytes = bytes_argument(call, "bytes", MAX_ENCODED_IMAGE_BYTES);
  if (!bytes) return std::unexpected(bytes.error());
  return keep(app, call, "bytes", backend::decode_image(*bytes, MAX_IMAGE_PIXELS));
}

CommandResult from_path(const AppHandle& app, const Invocation& call) {
  auto path = string_argument(call, "path");
  if (!path) return std::unexpected(path.error());
  if (!paths::valid_path(*path)) return invalid(call, "path", "must be UTF-8 without NUL");
  auto bytes = read_image_file(*path, MAX_ENCODED_IMAGE_BYTES);
  if (!bytes) return invalid(call, "path", *path + ": " + bytes.error());
  return keep(app, call, "path", backend::decode_image(*bytes, MAX_IMAGE_PIXELS));
}

CommandResult from_rgba(const AppHandle& app, const Invocation& call) {
  auto width = extent_argument(call, "width");
  if (!width) return std::unexpected(width.error());
  auto height = extent_argument(call, "height");
  if (!height) return std::unexpected(height.error());
  auto rgba = bytes_argument(call, "rgba", MAX_IMAGE_PIXELS * 4);
  if (!rgba) return std::unexpected(rgba.error());
  return keep(app, call, "rgba", image_from_rgba(*width, *height, std::move(*rgba)));
}

template <class F>
Operation on_image(const char* op, F answer) {
  return {std::string("image.") + op, PERMISSION,
          [answer](const AppHandle& app, const Invocation& call) -> CommandResult {
            auto image = resource_argument<Image>(core_of(app).resources, call, "id");
            if (!image) return std::unexpected(image.error());
            return answer(**image);
          }};
}

}  // namespace

Operations image_operations() {
  return {
      {"image.from_bytes", PERMISSION, from_bytes},
      {"image.from_path", PERMISSION, from_path},
      {"image.from_rgba", PERMISSION, from_rgba},
      on_image("rgba", [](const Image& image) { return json(encode_base64(image.rgba)); }),
      on_image("size",
               [](const Image& image) {
                 return json{{"width", image.width}, {"height", image.height}};
               }),
  };
}

}  // namespace shell::detail
