#pragma once

// The program's embedded configuration and capability, changed by a test and
// produced into a context the way the program produces its own.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "embedded.hpp"
#include "run.hpp"
#include "shell/context.hpp"

namespace qv::test {

using Change = std::function<void(nlohmann::json& config, nlohmann::json& capability)>;

inline shell::Result<shell::Context> produce_changed(const Change& change) {
  auto config = nlohmann::json::parse(embedded::config_json());
  auto capability = nlohmann::json::parse(embedded::capability_default_json());
  change(config, capability);
  const auto config_text = config.dump();
  const auto capability_text = capability.dump();
  const auto [w, h] = embedded::icon_rgba_dimensions();
  shell::EmbeddedContext in;
  in.config_json = config_text;
  in.capability_json = {{"default", capability_text}};
  in.commands = assemble().command_permissions();
  in.icon_rgba = embedded::icon_rgba();
  in.icon_width = w;
  in.icon_height = h;
  return shell::produce_context(in);
}

}  // namespace qv::test
