#include "app_context.hpp"

#include "constants.hpp"
#include "embedded.hpp"
#include "run.hpp"
#include "shell/url.hpp"

namespace qv {
namespace {

// Hosts for which a test build's extra certificate is accepted.
std::vector<std::string> trusted_hosts() {
  std::vector<std::string> hosts;
  if (auto live = shell::parse_url(LIVE_ORIGIN_SLASH)) hosts.emplace_back(live->hostname());
  hosts.emplace_back(BASE_HOST);
  return hosts;
}

}  // namespace

shell::Result<shell::Context> produce_app_context() {
  const auto [width, height] = embedded::icon_rgba_dimensions();
  shell::EmbeddedContext in;
  in.config_json = embedded::config_json();
  in.capability_json = {{"default", embedded::capability_default_json()}};
  // The commands registered on the builder, so that the two cannot differ.
  in.commands = assemble().command_permissions();
  in.assets = {{std::string(BOOTSTRAP_PATH), embedded::bootstrap_html_br()}};
  in.icon_rgba = embedded::icon_rgba();
  in.icon_width = width;
  in.icon_height = height;
  in.extra_trust_pem = embedded::extra_trust_pem();
  if (!in.extra_trust_pem.empty()) in.extra_trust_hosts = trusted_hosts();
  return shell::produce_context(in);
}

}  // namespace qv
