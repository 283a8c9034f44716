// The "image" rows: images a page makes from encoded bytes, a file or raw
// RGBA, kept as resources of that page. Bad or oversized input is an
// argument error; nothing larger than the cap is ever decoded.
#include "images/image.hpp"

#include <chrono>
#include <functional>
#include <memory>

#include "backend/app.hpp"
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
// A slow disk or a large image; the main thread does not wait meanwhile.
constexpr std::chrono::milliseconds DECODE_DEADLINE{15000};

// The limit goes to the converter, and whatever it refuses is reported against `key`.
std::expected<std::vector<std::uint8_t>, CommandError> bytes_argument(const Invocation& call,
                                                                      std::string_view key,
                                                                      std::size_t max_bytes) {
  const auto it = call.args.find(key);
  if (it == call.args.end()) return invalid(call, key, "missing");
  auto bytes = bytes_from_json(*it, max_bytes);
  if (!bytes) return invalid(call, key, bytes.error());
  // The two `expected` types differ in their error, so the bytes are moved across explicitly;
  // returning them without the move would copy the whole buffer.
  return std::move(*bytes);
}

// Zero and negative numbers pass here; `from_rgba` hands them on to `image_from_rgba`.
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
  return add_resource(core_of(app).resources(), call, std::make_shared<Image>(std::move(*image)));
}

// Reading and decoding run on a worker; the image becomes the page's on the
// main thread, if the page that asked is still there.
void decode_later(const AppHandle& app, const Invocation& call, std::string key,
                  std::function<std::expected<Image, std::string>()> decode, Reply reply) {
  auto decoded = std::make_shared<std::expected<Image, std::string>>(
      std::unexpected(std::string("not decoded")));
  const auto page = core_of(app).resources().page_of(call.webview);
  backend::run_in_worker(
      [decoded, decode = std::move(decode)] { *decoded = decode(); },
      [decoded, app, call, key = std::move(key), page, reply] {
        if (core_of(app).resources().page_of(call.webview) != page)
          return reply(std::unexpected(
              CommandError{CommandErrorKind::failed, "the page went before its image was made"}));
        reply(keep(app, call, key, std::move(*decoded)));
      });
}

// The bytes are taken out of the JSON here, before the worker starts; only decoding is deferred.
// Two limits apply, because a small encoded file can unpack to a huge picture: one on the input
// bytes, one on the decoded pixels.
void from_bytes(const AppHandle& app, const Invocation& call, Reply reply) {
  auto bytes = bytes_argument(call, "bytes", MAX_ENCODED_IMAGE_BYTES);
  if (!bytes) return reply(std::unexpected(bytes.error()));
  decode_later(
      app, call, "bytes",
      [bytes = std::move(*bytes)] { return backend::decode_image(bytes, MAX_IMAGE_PIXELS); },
      std::move(reply));
}

void from_path(const AppHandle& app, const Invocation& call, Reply reply) {
  auto path = string_argument(call, "path");
  if (!path) return reply(std::unexpected(path.error()));
  // The text of the path is checked before a worker is started. Whether the file exists or can be
  // read shows only in the worker.
  if (!paths::valid_path(*path)) return reply(invalid(call, "path", "must be UTF-8 without NUL"));
  decode_later(
      app, call, "path",
      [path = std::move(*path)]() -> std::expected<Image, std::string> {
        auto bytes = read_image_file(path, MAX_ENCODED_IMAGE_BYTES);
        // Read errors are prefixed with the path; errors from decoding are passed on as they are.
        if (!bytes) return std::unexpected(path + ": " + bytes.error());
        return backend::decode_image(*bytes, MAX_IMAGE_PIXELS);
      },
      std::move(reply));
}

CommandResult from_rgba(const AppHandle& app, const Invocation& call) {
  auto width = extent_argument(call, "width");
  if (!width) return std::unexpected(width.error());
  auto height = extent_argument(call, "height");
  if (!height) return std::unexpected(height.error());
  // Four bytes a pixel: a 2 by 3 image takes 24. Raw pixels need no decoding, so this row answers
  // directly, without a worker.
  auto rgba = bytes_argument(call, "rgba", MAX_IMAGE_PIXELS * 4);
  if (!rgba) return std::unexpected(rgba.error());
  // Anything `image_from_rgba` refuses is reported under "rgba", even when the width or height is
  // the cause.
  return keep(app, call, "rgba", image_from_rgba(*width, *height, std::move(*rgba)));
}

template <class F>
Operation on_image(const char* op, F answer) {
  return {std::string("image.") + op, PERMISSION,
          [answer](const AppHandle& app, const Invocation& call) -> CommandResult {
            auto image = resource_argument<Image>(core_of(app).resources(), call, "id");
            if (!image) return std::unexpected(image.error());
            return answer(**image);
          }};
}

}  // namespace

// The two rows that decode leave the direct handler empty and supply a Deferred with the 15 second
// deadline instead. The others answer within the call.
Operations image_operations() {
  return {
      {"image.from_bytes",
       PERMISSION,
       {},
       Deferred{DECODE_DEADLINE, "decoding the image", from_bytes}},
      {"image.from_path",
       PERMISSION,
       {},
       Deferred{DECODE_DEADLINE, "reading the image", from_path}},
      {"image.from_rgba", PERMISSION, from_rgba},
      on_image("rgba", [](const Image& image) { return json(encode_base64(image.rgba)); }),
      on_image("size",
               [](const Image& image) {
                 return json{{"width", image.width}, {"height", image.height}};
               }),
  };
}

}  // namespace shell::detail
