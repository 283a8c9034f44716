/*
 * Turns the embedded configuration, assets, capabilities and icon into the Context the application
 * runs with, and unpacks single assets on request. Production goes section by section and stops at
 * the first problem, so a caller gets either a complete context or one error. JSON access throws
 * inside the helpers, and the outermost function turns those exceptions into an ordinary failure.
 * Assets go into the table still Brotli-compressed and are decompressed at each lookup.
 */
#include "shell/context.hpp"

#include <brotli/decode.h>

#include "shell/url.hpp"
#include "assets/embedded_scripts.hpp"
#include "core/schemes.hpp"

namespace shell {
namespace {

using nlohmann::json;

// The page interface is a function of the call endpoint; it is called with
// ours here, so the endpoint is named in one place only.
std::string_view page_interface_script() {
  // Built once and kept for the life of the process, which is what makes returning a view of it
  // valid. Dumping the endpoint as JSON gives a quoted, escaped string literal, so the result has
  // the form (function)("endpoint");
  static const std::string script = "(" + std::string(embedded::page_interface_js()) + ")(" +
                                    json(detail::IPC_ENDPOINT).dump() + ");";
  return script;
}

// The label and url are required, and a missing one throws. Each other key falls back to the
// default already in WindowConfig when absent, but a present key of the wrong type still throws.
Result<WindowConfig> window_config(const json& w) {
  WindowConfig c;
  c.label = w.at("label").get<std::string>();
  c.create = w.value("create", c.create);
  // The start address is either external or a page of the asset origin.
  const auto base = std::string(ASSET_ORIGIN) + "/";
  auto url = parse_url(w.at("url").get<std::string>(), base);
  if (!url) return fail("window \"" + c.label + "\": start address does not parse as a URL");
  c.url = url->href();
  c.title = w.value("title", c.title);
  c.width = w.value("width", c.width);
  c.height = w.value("height", c.height);
  c.resizable = w.value("resizable", c.resizable);
  c.maximizable = w.value("maximizable", c.maximizable);
  c.minimizable = w.value("minimizable", c.minimizable);
  c.closable = w.value("closable", c.closable);
  c.visible = w.value("visible", c.visible);
  c.focus = w.value("focus", c.focus);
  c.fullscreen = w.value("fullscreen", c.fullscreen);
  c.maximized = w.value("maximized", c.maximized);
  c.decorations = w.value("decorations", c.decorations);
  c.always_on_top = w.value("alwaysOnTop", c.always_on_top);
  c.drag_drop = w.value("dragDrop", c.drag_drop);
  c.private_browsing = w.value("privateBrowsing", c.private_browsing);
  c.zoom_hotkeys = w.value("zoomHotkeys", c.zoom_hotkeys);
  c.javascript = w.value("javascript", c.javascript);
  return c;
}

// Throws the JSON library's exceptions for malformed text, missing keys and wrong types; problems
// of meaning, such as an unknown capability, come back as errors.
Result<Context> produce(const EmbeddedContext& embedded) {
  const json config = json::parse(embedded.config_json);
  Context ctx;

  const json& id = config.at("identity");
  ctx.identity = {id.at("productName").get<std::string>(), id.at("version").get<std::string>(),
                  id.at("identifier").get<std::string>()};

  for (const json& w : config.at("windows")) {
    auto window = window_config(w);
    if (!window) return std::unexpected(window.error());
    ctx.windows.push_back(std::move(*window));
  }

  const json& security = config.at("security");
  // The key must be present, but null is accepted and leaves the policy unset.
  if (!security.at("csp").is_null()) ctx.security.csp = security.at("csp").get<std::string>();
  ctx.security.freeze_prototype = security.value("freezePrototype", false);
  ctx.security.asset_access = security.at("fileAssets").at("enabled").get<bool>();
  ctx.security.asset_access_scope =
      security.at("fileAssets").at("scope").get<std::vector<std::string>>();
  ctx.security.capabilities = security.at("capabilities").get<std::vector<std::string>>();
  ctx.page_interface_global = config.value("pageInterfaceGlobal", true);
  // The command channel is always there; the global object only when asked for.
  if (ctx.page_interface_global) ctx.page_scripts.push_back(page_interface_script());

  ctx.pages_dir = config.at("build").at("pagesDir").get<std::string>();
  ctx.icon_files = config.at("build").at("icons").get<std::vector<std::string>>();

  // Deep-link settings first, then the opener's, as configured.
  ctx.facilities = config.at("facilities");

  const json& pkg = config.at("package");
  // The package version must parse as a semantic version, whereas the one in the identity above is
  // kept as plain text.
  auto version = parse_semver(pkg.at("version").get<std::string>());
  if (!version) return std::unexpected(version.error());
  ctx.package = {pkg.at("name").get<std::string>(), std::move(*version),
                 pkg.at("authors").get<std::string>(), pkg.at("description").get<std::string>(),
                 pkg.at("packageName").get<std::string>()};

  for (const auto& [path, bytes] : embedded.assets) ctx.assets.entries.emplace(path, bytes);

  std::vector<json> capabilities;
  // Capabilities are gathered in the order the configuration names them, and embedded ones it
  // doesn't name are never parsed. A name without a match is an error, so a misspelt capability
  // stops the start instead of silently granting less.
  for (const auto& wanted : ctx.security.capabilities) {
    bool found = false;
    for (const auto& [cap_id, text] : embedded.capability_json) {
      if (cap_id != wanted) continue;
      capabilities.push_back(json::parse(text));
      found = true;
    }
    if (!found) return fail("unknown capability \"" + wanted + "\"");
  }
  auto permissions = compile_capabilities(capabilities, permission_catalogue(embedded.commands));
  if (!permissions) return std::unexpected(permissions.error());
  ctx.permissions = std::move(*permissions);

  // Without a certificate text the trust stays unset, and the host list alone has no effect.
  if (!embedded.extra_trust_pem.empty())
    ctx.extra_trust = ExtraTrust{std::string(embedded.extra_trust_pem), embedded.extra_trust_hosts};

  // Four bytes per pixel: a 32 by 32 icon needs exactly 4096. Widening the first factor makes the
  // whole product a size_t computation, so large dimensions don't wrap in a narrower type.
  const size_t expected_size = static_cast<size_t>(embedded.icon_width) * embedded.icon_height * 4;
  if (embedded.icon_rgba.size() != expected_size) return fail("window icon size mismatch");
  ctx.default_icon = {std::string(embedded.icon_rgba), embedded.icon_width, embedded.icon_height};
  return ctx;
}

}  // namespace

// Decompresses anew on each call, so the caller owns the returned bytes and the table stays
// unchanged.
std::optional<std::string> AssetTable::get(std::string_view path) const {
  const auto it = entries.find(path);
  if (it == entries.end()) return std::nullopt;
  const auto& compressed = it->second;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  size_t available_in = compressed.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // All the input is offered at once, so only a full buffer is a reason to go round again. An
  // asset of 40000 bytes takes rounds of 16384, 16384 and 7232; input that ends too early asks for
  // more input, which leaves the loop and counts as damaged below.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    char buffer[16384];
    size_t available_out = sizeof buffer;
    auto* next_out = reinterpret_cast<uint8_t*>(buffer);
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // Only the part the decoder filled is appended; available_out holds what it left unused.
    out.append(buffer, sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // A damaged entry is served as missing rather than as a truncated page.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

// Only the JSON library's exceptions are converted here; others, such as running out of memory,
// pass through.
Result<Context> produce_context(const EmbeddedContext& embedded) {
  try {
    return produce(embedded);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("configuration: ") + e.what());
  }
}

}  // namespace shell
