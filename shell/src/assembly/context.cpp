/*
 * Turns the embedded configuration, assets and capability texts into the Context the program runs
 * with, or into an error that says what is wrong. produce_context is the way in; it wraps produce,
 * which walks the configuration section by section, checks the keys of a section before it reads
 * their values, and stops at the first failure. A setting that is unknown, or that cannot be
 * honoured, fails the whole context instead of being ignored. The check functions only accept or
 * refuse; window_config also builds its result.
 */
#include "shell/context.hpp"

#include <algorithm>
#include <initializer_list>
#include <memory>

#include "assets/embedded_scripts.hpp"
#include "backend/window.hpp"
#include "backend/window_changes.hpp"
#include "shell/url.hpp"

namespace shell {
namespace {

using nlohmann::json;
namespace backend = detail::backend;

// The window switches, by configuration key. The backend says which of them it
// cannot change from one value (backend::fixed_window_settings); the others it
// honours.
struct Switch {
  std::string_view key;
  // A pointer to member, so that one loop in window_config can check and store every switch.
  bool WindowConfig::*field;
};
// A row here is enough for window_config to know a key and read it as a boolean. A switch the
// configuration leaves out keeps the default of WindowConfig.
constexpr Switch SWITCHES[] = {
    {"create", &WindowConfig::create},
    {"resizable", &WindowConfig::resizable},
    {"closable", &WindowConfig::closable},
    {"visible", &WindowConfig::visible},
    {"fullscreen", &WindowConfig::fullscreen},
    {"maximized", &WindowConfig::maximized},
    {"decorations", &WindowConfig::decorations},
    {"privateBrowsing", &WindowConfig::private_browsing},
    {"javascript", &WindowConfig::javascript},
    {"maximizable", &WindowConfig::maximizable},
    {"minimizable", &WindowConfig::minimizable},
    {"focus", &WindowConfig::focus},
    {"alwaysOnTop", &WindowConfig::always_on_top},
    {"dragDrop", &WindowConfig::drag_drop},
    {"zoomHotkeys", &WindowConfig::zoom_hotkeys},
    {"rememberState", &WindowConfig::remember_state},
};

// The keys window_config reads with code of their own. A key must be here or in SWITCHES, or the
// window definition is refused.
constexpr std::string_view OTHER_KEYS[] = {"label", "url", "title", "width", "height"};

// Refuses a key of `section` that is not among `known`, so that a setting
// nothing would honour never passes for one that works.
Result<void> only_known_keys(const json& section, std::string_view where,
                             std::initializer_list<std::string_view> known) {
  // Needed before the loop: a JSON null has no items, so it would pass as an empty section.
  if (!section.is_object()) return fail(std::string(where) + " is not an object");
  for (const auto& [key, value] : section.items())
    if (std::ranges::find(known, key) == known.end())
      return fail(std::string(where) + ": \"" + key + "\" is not a setting the shell knows");
  return {};
}

// A key the shell accepts only with the value that turns it off.
Result<void> only_off(const json& section, std::string_view where, std::string_view key,
                      const json& off, std::string_view why) {
  const auto it = section.find(key);
  // An absent key counts as off. The whole value is compared, so fileAssets given as {"enabled":
  // false} alone is refused: it lacks the empty scope.
  if (it == section.end() || *it == off) return {};
  return fail(std::string(where) + ": \"" + std::string(key) + "\" can only be " + off.dump() +
              ": " + std::string(why));
}

// The value of capabilities is not looked at here; produce reads it and matches it against the
// embedded ones.
Result<void> check_security(const json& security) {
  if (auto ok = only_known_keys(
          security, "security",
          {"csp", "devCsp", "freezePrototype", "fileAssets", "capabilities", "headers"});
      !ok)
    return ok;
  constexpr std::string_view where = "security";
  // The list is built in full before the loop starts; the first failure in the order written is
  // the one reported.
  for (auto check : {
           only_off(security, where, "csp", nullptr,
                    "the shell sets no content security policy on its pages"),
           only_off(security, where, "devCsp", nullptr, "the shell has no development server"),
           only_off(security, where, "freezePrototype", false,
                    "the shell does not freeze the pages' prototypes"),
           only_off(security, where, "fileAssets",
                    json{{"enabled", false}, {"scope", json::array()}},
                    "pages cannot read files through the asset origin"),
           only_off(security, where, "headers", json::object(),
                    "the shell adds no headers to its responses"),
       })
    if (!check) return check;
  return {};
}

// The facilities' own sections, read by the facilities (the opener's
// interceptLinks below). The deep link's schemes are the ones the packaging
// declares to the desktop.
Result<void> check_facilities(const json& facilities) {
  if (auto ok = only_known_keys(facilities, "facilities", {"deep-link", "opener"}); !ok) return ok;
  if (const auto opener = facilities.find("opener"); opener != facilities.end()) {
    if (auto ok = only_known_keys(*opener, "facilities.opener", {"interceptLinks"}); !ok) return ok;
    // The type is settled here because produce later reads the value as a boolean, which would
    // throw on another type and give a message that does not name the setting's section.
    if (const auto it = opener->find("interceptLinks"); it != opener->end() && !it->is_boolean())
      return fail("facilities.opener: \"interceptLinks\" must be true or false");
  }
  if (const auto link = facilities.find("deep-link"); link != facilities.end()) {
    if (auto ok = only_known_keys(*link, "facilities.deep-link", {"desktop"}); !ok) return ok;
    if (const auto desktop = link->find("desktop"); desktop != link->end())
      return only_known_keys(*desktop, "facilities.deep-link.desktop", {"schemes"});
  }
  return {};
}

// The build section is the build's: it reads pagesDir and icons
// (app/CMakeLists.txt); the running program reads none of it.
Result<void> check_build(const json& build) {
  if (auto ok = only_known_keys(build, "build", {"pagesDir", "devUrl", "icons"}); !ok) return ok;
  return only_off(build, "build", "devUrl", nullptr, "the pages are always the ones built in");
}

// The label is read first so that later errors can name the window. Unknown keys are refused next,
// before a value is stored from them. Label and url are required; title, width, height and the
// switches keep their defaults when absent.
Result<WindowConfig> window_config(const json& w) {
  if (!w.is_object()) return fail("a window definition is not an object");
  const auto label = w.find("label");
  // The order of the tests matters: get<std::string>() throws on a value that is not a string.
  if (label == w.end() || !label->is_string() || label->get<std::string>().empty())
    return fail("a window definition has no label");
  WindowConfig c;
  c.label = label->get<std::string>();
  // Captures c by reference and so needs the label set above.
  const auto bad = [&](std::string_view key, std::string_view why) {
    return fail("window \"" + c.label + "\": \"" + std::string(key) + "\" " + std::string(why));
  };
  for (const auto& [key, value] : w.items()) {
    const bool known = std::ranges::find(OTHER_KEYS, key) != std::end(OTHER_KEYS) ||
                       std::ranges::any_of(SWITCHES, [&](auto& s) { return s.key == key; });
    if (!known) return bad(key, "is not a window setting this platform knows");
  }
  for (const auto& s : SWITCHES) {
    const auto it = w.find(s.key);
    if (it == w.end()) continue;
    if (!it->is_boolean()) return bad(s.key, "must be true or false");
    const auto fixed =
        std::ranges::find(backend::fixed_window_settings(), s.key, &backend::FixedSetting::key);
    // Only a value that contradicts the fixed one is refused. For a setting fixed at true, writing
    // true passes, writing false fails with the backend's reason, and leaving the key out never
    // gets this far.
    if (fixed != backend::fixed_window_settings().end() && it->get<bool>() != fixed->value)
      return bad(s.key, "can only be " + std::string(fixed->value ? "true" : "false") + ": " +
                            std::string(fixed->why));
    c.*s.field = it->get<bool>();
  }
  // The start address is either external or a page of the asset origin.
  const auto address = w.find("url");
  if (address == w.end() || !address->is_string()) return bad("url", "must be a string");
  // A relative address such as "index.html" resolves to a page under the asset origin; an absolute
  // one keeps its own origin.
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
    // Both ends are allowed: 1 and 65535 pass, 0 and 65536 do not. A fraction such as 800.5 passes
    // too. The type test comes first because get<double>() throws on a string.
    if (!it->is_number() || it->get<double>() < 1 || it->get<double>() > 65535)
      return bad(key, "must be a number from 1 to 65535");
    *slot = it->get<double>();
  }
  return c;
}

// Sections read with at() are required: a missing one throws, and produce_context makes an error
// of it. build and pageInterfaceGlobal may be left out.
Result<Context> produce(const EmbeddedContext& embedded) {
  const json config = json::parse(embedded.config_json);
  Context ctx;
  if (auto ok = only_known_keys(config, "the configuration",
                                {"identity", "windows", "security", "pageInterfaceGlobal",
                                 "facilities", "build", "package"});
      !ok)
    return std::unexpected(ok.error());

  const json& id = config.at("identity");
  if (auto ok = only_known_keys(id, "identity", {"productName", "version", "identifier"}); !ok)
    return std::unexpected(ok.error());
  ctx.identity = {id.at("productName").get<std::string>(), id.at("version").get<std::string>(),
                  id.at("identifier").get<std::string>()};

  // Windows with create set to false are kept as well; open_windows skips them at start-up.
  for (const json& w : config.at("windows")) {
    auto window = window_config(w);
    if (!window) return std::unexpected(window.error());
    ctx.windows.push_back(std::move(*window));
  }

  const json& security = config.at("security");
  if (auto ok = check_security(security); !ok) return std::unexpected(ok.error());
  ctx.security.capabilities = security.at("capabilities").get<std::vector<std::string>>();
  ctx.page_interface_global = config.value("pageInterfaceGlobal", true);
  if (ctx.page_interface_global) ctx.page_interface = embedded::page_interface_js();

  if (const auto build = config.find("build"); build != config.end())
    if (auto ok = check_build(*build); !ok) return std::unexpected(ok.error());

  // Deep-link settings first, then the opener's, as configured.
  ctx.facilities = config.at("facilities");
  // Must come before the opener is read below, which relies on it being an object with a boolean
  // interceptLinks, if any.
  if (auto ok = check_facilities(ctx.facilities); !ok) return std::unexpected(ok.error());
  // Page scripts of the facilities follow the page interface: the deep
  // link's, then the opener's link interception, which calls through the
  // page interface and so comes only with it.
  if (ctx.page_interface_global && ctx.facilities.contains("deep-link"))
    ctx.page_scripts.push_back(embedded::deep_link_js());
  // An opener section without interceptLinks, even an empty one, turns the interception on; false
  // leaves the script out, and so does a configuration with no opener section. contains() guards
  // at(), which would throw.
  if (ctx.page_interface_global && ctx.facilities.contains("opener") &&
      ctx.facilities.at("opener").value("interceptLinks", true))
    ctx.page_scripts.push_back(embedded::opener_js());

  const json& pkg = config.at("package");
  if (auto ok = only_known_keys(pkg, "package",
                                {"name", "version", "authors", "description", "packageName"});
      !ok)
    return std::unexpected(ok.error());
  // Unlike the identity's version, which stays plain text, this one must parse: "1.2" fails for
  // want of a patch number.
  auto version = parse_semver(pkg.at("version").get<std::string>());
  if (!version) return std::unexpected(version.error());
  ctx.package = {pkg.at("name").get<std::string>(), std::move(*version),
                 pkg.at("authors").get<std::string>(), pkg.at("description").get<std::string>(),
                 pkg.at("packageName").get<std::string>()};

  for (const auto& [path, bytes] : embedded.assets) ctx.assets.entries.emplace(path, bytes);

  std::vector<json> capabilities;
  for (const auto& wanted : ctx.security.capabilities) {
    bool found = false;
    // Runs on after a match, so every embedded text with the wanted id is taken. Embedded
    // capabilities that security does not list are not compiled.
    for (const auto& [cap_id, text] : embedded.capability_json) {
      if (cap_id != wanted) continue;
      capabilities.push_back(json::parse(text));
      found = true;
    }
    // A misspelt name would otherwise just grant less than the configuration says, with no sign of
    // why.
    if (!found) return fail("unknown capability \"" + wanted + "\"");
  }
  auto permissions = compile_capabilities(capabilities, permission_catalogue(embedded.commands));
  if (!permissions) return std::unexpected(permissions.error());
  ctx.permissions = std::move(*permissions);

  if (!embedded.extra_trust_pem.empty())
    ctx.extra_trust = ExtraTrust{std::string(embedded.extra_trust_pem), embedded.extra_trust_hosts};

  // Four bytes for each pixel: a 32 by 32 icon must hold 4096. The cast comes first so that the
  // product is worked out in size_t and not in a narrower type.
  const size_t expected_size = static_cast<size_t>(embedded.icon_width) * embedded.icon_height * 4;
  if (embedded.icon_rgba.size() != expected_size) return fail("window icon size mismatch");
  ctx.default_icon = {std::string(embedded.icon_rgba), embedded.icon_width, embedded.icon_height};
  return ctx;
}

}  // namespace

// Malformed text, a missing required key and a value of the wrong type arrive as JSON exceptions
// and leave as errors. Exceptions of other kinds pass through to the caller.
Result<Context> produce_context(const EmbeddedContext& embedded) {
  try {
    return produce(embedded);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("configuration: ") + e.what());
  }
}

}  // namespace shell
