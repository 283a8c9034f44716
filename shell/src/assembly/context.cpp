#include "shell/context.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "shell/url.hpp"
#include "assets/embedded_scripts.hpp"
#include "core/schemes.hpp"

namespace shell {
namespace {

using nlohmann::json;

// The page interface is a function of the call endpoint; it is called with
// ours here, so the endpoint is named in one place only.
std::string_view page_interface_script() {
  static const std::string script = "(" + std::string(embedded::page_interface_js()) + ")(" +
                                    json(detail::IPC_ENDPOINT).dump() + ");";
  return script;
}
// Window switches GTK and WebKit honour, by configuration key.
struct Switch {
  std::string_view key;
  bool WindowConfig::*field;
};
constexpr Switch HONOURED[] = {
    {"create", &WindowConfig::create},
    {"resizable", &WindowConfig::resizable},
    {"closable", &WindowConfig::closable},
    {"visible", &WindowConfig::visible},
    {"fullscreen", &WindowConfig::fullscreen},
    {"maximized", &WindowConfig::maximized},
    {"decorations", &WindowConfig::decorations},
    {"privateBrowsing", &WindowConfig::private_browsing},
    {"javascript", &WindowConfig::javascript},
};

// Switches whose one accepted value is what every window on this platform
// does: GTK 4 and WebKitGTK give no call to do otherwise, so any other value
// would be a setting that silently does nothing.
struct FixedSwitch {
  std::string_view key;
  bool WindowConfig::*field;
  bool value;
  std::string_view why;
};
constexpr FixedSwitch FIXED[] = {
    {"maximizable", &WindowConfig::maximizable, true,
     "GTK 4 cannot keep a resizable window from being maximized"},
    {"minimizable", &WindowConfig::minimizable, true,
     "GTK 4 cannot keep a window from being minimized"},
    {"focus", &WindowConfig::focus, true, "GTK 4 cannot show a window without focusing it"},
    {"alwaysOnTop", &WindowConfig::always_on_top, false,
     "GTK 4 cannot keep a window above the others"},
    {"dragDrop", &WindowConfig::drag_drop, true,
     "WebKitGTK always lets the page take files dropped on it"},
    {"zoomHotkeys", &WindowConfig::zoom_hotkeys, false, "WebKitGTK has no zoom hotkeys"},
};

constexpr std::string_view OTHER_KEYS[] = {"label", "url", "title", "width", "height"};

Result<WindowConfig> window_config(const json& w) {
  if (!w.is_object()) return fail("a window definition is not an object");
  const auto label = w.find("label");
  if (label == w.end() || !label->is_string() || label->get<std::string>().empty())
    return fail("a window definition has no label");
  WindowConfig c;
  c.label = label->get<std::string>();
  const auto bad = [&](std::string_view key, std::string_view why) {
    return fail("window \"" + c.label + "\": \"" + std::string(key) + "\" " + std::string(why));
  };
  for (const auto& [key, value] : w.items()) {
    const bool known = std::ranges::find(OTHER_KEYS, key) != std::end(OTHER_KEYS) ||
                       std::ranges::any_of(HONOURED, [&](auto& s) { return s.key == key; }) ||
                       std::ranges::any_of(FIXED, [&](auto& s) { return s.key == key; });
    if (!known) return bad(key, "is not a window setting this platform knows");
  }
  for (const auto& s : HONOURED) {
    const auto it = w.find(s.key);
    if (it == w.end()) continue;
    if (!it->is_boolean()) return bad(s.key, "must be true or false");
    c.*s.field = it->get<bool>();
  }
  for (const auto& s : FIXED) {
    const auto it = w.find(s.key);
    if (it == w.end()) continue;
    if (!it->is_boolean()) return bad(s.key, "must be true or false");
    if (it->get<bool>() != s.value)
      return bad(s.key, "can only be " + std::string(s.value ? "true" : "false") + ": " +
                            std::string(s.why));
    c.*s.field = s.value;
  }
  // The start address is either external or a page of the asset origin.
  const auto address = w.find("url");
  if (address == w.end() || !address->is_string()) return bad("url", "must be a string");
  auto url = parse_url(address->get<std::string>(), std::string(ASSET_ORIGIN) + "/");
  if (!url) return fail("window \"" + c.label + "\": start address does not parse as a URL");
  c.url = url->href();
  if (const auto title = w.find("title"); title != w.end()) {
    if (!title->is_string()) return bad("title", "must be a string");
    c.title = title->get<std::string>();
  }
  for (auto [key, slot] : {std::pair{"width", &c.width}, std::pair{"height", &c.height}}) {
    const auto it = w.find(key);
    if (it == w.end()) continue;
    if (!it->is_number() || it->get<double>() < 1 || it->get<double>() > 65535)
      return bad(key, "must be a number from 1 to 65535");
    *slot = it->get<double>();
  }
  return c;
}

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
  // Page scripts of the facilities follow the page interface: the deep
  // link's, then the opener's link interception, which calls through the
  // page interface and so comes only with it.
  if (ctx.page_interface_global && ctx.facilities.contains("deep-link"))
    ctx.page_scripts.push_back(embedded::deep_link_js());
  if (ctx.page_interface_global && ctx.facilities.contains("opener") &&
      ctx.facilities.at("opener").value("interceptLinks", true))
    ctx.page_scripts.push_back(embedded::opener_js());

  const json& pkg = config.at("package");
  auto version = parse_semver(pkg.at("version").get<std::string>());
  if (!version) return std::unexpected(version.error());
  ctx.package = {pkg.at("name").get<std::string>(), std::move(*version),
                 pkg.at("authors").get<std::string>(), pkg.at("description").get<std::string>(),
                 pkg.at("packageName").get<std::string>()};

  for (const auto& [path, bytes] : embedded.assets) ctx.assets.entries.emplace(path, bytes);

  std::vector<json> capabilities;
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

  if (!embedded.extra_trust_pem.empty())
    ctx.extra_trust = ExtraTrust{std::string(embedded.extra_trust_pem), embedded.extra_trust_hosts};

  const size_t expected_size = static_cast<size_t>(embedded.icon_width) * embedded.icon_height * 4;
  if (embedded.icon_rgba.size() != expected_size) return fail("window icon size mismatch");
  ctx.default_icon = {std::string(embedded.icon_rgba), embedded.icon_width, embedded.icon_height};
  return ctx;
}

struct DecoderFree {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> AssetTable::get(std::string_view path) const {
  const auto it = entries.find(path);
  if (it == entries.end()) return std::nullopt;
  const auto& compressed = it->second;
  const std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  size_t available_in = compressed.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    char buffer[16384];
    size_t available_out = sizeof buffer;
    auto* next_out = reinterpret_cast<uint8_t*>(buffer);
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(buffer, sizeof buffer - available_out);
  }
  // A damaged entry is served as missing rather than as a truncated page.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

Result<Context> produce_context(const EmbeddedContext& embedded) {
  try {
    return produce(embedded);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("configuration: ") + e.what());
  }
}

}  // namespace shell
