#include "policy/power_answers.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <utility>

namespace shell::detail {
namespace {

constexpr std::pair<PagePower, std::string_view> KEYS[] = {
    {PagePower::camera, "camera"},
    {PagePower::microphone, "microphone"},
    {PagePower::display_capture, "display-capture"},
    {PagePower::location, "geolocation"},
    {PagePower::clipboard_read, "clipboard-read"},
};

using Answers = std::map<std::pair<std::string, PagePower>, bool, std::less<>>;

Answers& answers() {
  static Answers a;
  return a;
}

std::string text() {
  auto list = nlohmann::json::array();
  for (const auto& [key, allowed] : answers())
    list.push_back({{"origin", key.first}, {"kind", power_key(key.second)}, {"allowed", allowed}});
  return nlohmann::json{{"version", 1}, {"answers", std::move(list)}}.dump(2) + "\n";
}

}  // namespace

std::optional<PagePower> power_from_key(std::string_view key) {
  for (const auto& [kind, name] : KEYS)
    if (name == key) return kind;
  return std::nullopt;
}

std::string_view power_key(PagePower kind) {
  for (const auto& [k, name] : KEYS)
    if (k == kind) return name;
  return "";
}

void load_power_answers(std::string_view file) {
  const auto json = nlohmann::json::parse(file, nullptr, false);
  if (!json.is_object() || json.value("version", 0) != 1) return;
  const auto list = json.find("answers");
  if (list == json.end() || !list->is_array()) return;
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    const auto origin = entry.find("origin");
    const auto kind = entry.find("kind");
    const auto allowed = entry.find("allowed");
    if (origin == entry.end() || !origin->is_string() || kind == entry.end() ||
        !kind->is_string() || allowed == entry.end() || !allowed->is_boolean())
      continue;
    const auto power = power_from_key(kind->get<std::string>());
    if (!power) continue;
    answers().emplace(std::pair{origin->get<std::string>(), *power}, allowed->get<bool>());
  }
}

std::optional<bool> remembered_power(std::string_view origin, PagePower kind) {
  const auto it = answers().find(std::pair{std::string(origin), kind});
  if (it == answers().end()) return std::nullopt;
  return it->second;
}

std::string remember_power(std::string_view origin, PagePower kind, bool allowed) {
  if (!power_key(kind).empty()) answers()[{std::string(origin), kind}] = allowed;
  return text();
}

std::string forget_power(std::string_view origin, PagePower kind) {
  answers().erase(std::pair{std::string(origin), kind});
  return text();
}

std::string forget_all_powers() {
  answers().clear();
  return text();
}

std::vector<RememberedPower> remembered_powers() {
  std::vector<RememberedPower> out;
  for (const auto& [key, allowed] : answers()) out.push_back({key.first, key.second, allowed});
  return out;
}

}  // namespace shell::detail
