#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"
#include "shell/permissions.hpp"
#include "shell/semver.hpp"

namespace shell {

// The asset origin: embedded pages are served from ASSET_SCHEME://ASSET_HOST/<path>.
inline constexpr std::string_view ASSET_SCHEME = "qv-asset";
inline constexpr std::string_view ASSET_HOST = "localhost";
inline constexpr std::string_view ASSET_ORIGIN = "qv-asset://localhost";

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct WindowConfig {
  std::string label;
  bool create = true;  // created by the shell at start
  std::string url;     // absolute: an external address, or one on the asset origin
  std::string title;
  double width = 800;
  double height = 600;
  bool resizable = true;
  // maximizable, minimizable, focus, always_on_top, drag_drop and zoom_hotkeys
  // hold what every window on this platform does; the configuration accepts
  // no other value (see the README).
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool decorations = true;
  bool always_on_top = false;
  bool drag_drop = true;
  bool private_browsing = false;
  bool zoom_hotkeys = false;
  bool javascript = true;
  // Kept across runs in the data folder: size, position, maximised and full screen.
  bool remember_state = false;
};

// The configuration's security section. Its other keys (csp, devCsp,
// freezePrototype, fileAssets, headers) are accepted only with the values
// that mean "off": the shell has nothing that would honour another.
struct SecuritySettings {
  std::vector<std::string> capabilities;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Icon {
  std::string rgba;  // 8-bit RGBA rows
  int width = 0;
  int height = 0;
};

// Embedded pages keyed by path ("/bootstrap.html"), stored Brotli-compressed.
struct AssetTable {
  std::map<std::string, std::string_view, std::less<>> entries;
  // The decompressed bytes of `path`, or nothing when there is no such entry.
  std::optional<std::string> get(std::string_view path) const;
};

// A certificate that web views (and the probe) accept for the listed hosts in
// addition to the system's store. Only test builds carry one.
struct ExtraTrust {
  std::string pem;
  std::vector<std::string> hosts;
};

struct Context {
  Identity identity;
  std::vector<WindowConfig> windows;
  SecuritySettings security;
  bool page_interface_global = true;
  // The page interface's script, a function of the channel's transport that
  // the backend runs in every frame before the frame's own scripts; empty
  // when the configuration leaves the global out.
  std::string_view page_interface;
  nlohmann::json facilities = nlohmann::json::object();
  PackageInfo package;
  Icon default_icon;
  AssetTable assets;
  PermissionTable permissions;
  std::vector<std::string_view> page_scripts;
  std::optional<ExtraTrust> extra_trust;
  // The most memory one window's web process may use before the engine stops
  // it, in MiB; 0 chooses from the machine's memory (policy/page_memory).
  unsigned page_memory_limit_mib = 0;
  // The engine's stand-in camera and microphone in place of real devices (tests).
  bool mock_capture_devices = false;
};

// What the build compiles in; produce_context() turns it into a Context.
struct EmbeddedContext {
  std::string_view config_json;
  std::vector<std::pair<std::string_view, std::string_view>> capability_json;  // id -> JSON
  // The application's own page commands, as (operation, permission), which
  // capabilities may grant beside the shell's operations.
  std::vector<std::pair<std::string, std::string>> commands;
  std::vector<std::pair<std::string, std::string_view>> assets;  // path -> Brotli bytes
  std::string_view icon_rgba;
  int icon_width = 0;
  int icon_height = 0;
  std::string_view extra_trust_pem;  // empty in a release build
  std::vector<std::string> extra_trust_hosts;
};

Result<Context> produce_context(const EmbeddedContext& embedded);

}  // namespace shell
