#pragma once

// What the program answers when a page asks the engine for a power: the one
// rule every backend asks, so that none keeps its own. Today every request is
// refused at once, without asking the user; the engines' own defaults differ
// by kind, which is why the backend answers every one by this.

#include <string>
#include <string_view>

namespace shell::detail {

enum class PowerKind {
  notifications,
  geolocation,
  camera_or_microphone,  // and screen capture
  device_info,
  pointer_lock,
  clipboard,
  storage_access,
  media_keys,
  other,  // a kind the backend cannot name
};

struct PowerRequest {
  PowerKind kind = PowerKind::other;
  std::string page_url;  // the asking view's address, as the engine gives it; may be empty
};

enum class PowerVerdict { deny, allow };

PowerVerdict decide_power_request(const PowerRequest& request);

}  // namespace shell::detail
