/*
 * Keeps prompt answers in a map keyed by origin and kind, and converts that map to and from
 * versioned JSON. Changes are made in memory first and then return the complete new text, so
 * whoever saves it replaces the whole file. Loading merges into the map without overwriting what
 * it already holds.
 */
#include "policy/power_answers.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <utility>

namespace shell::detail {
namespace {

// These strings are the file's format: after a rename, entries stored under the old name are
// skipped on loading. A kind without a row here cannot be remembered.
constexpr std::pair<PagePower, std::string_view> KEYS[] = {
    {PagePower::camera, "camera"},
    {PagePower::microphone, "microphone"},
    {PagePower::display_capture, "display-capture"},
    {PagePower::location, "geolocation"},
    {PagePower::clipboard_read, "clipboard-read"},
};

std::string text(const PowerAnswers& from) {
  auto list = nlohmann::json::array();
  for (const auto& [key, allowed] : from.answers)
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

void load_power_answers(PowerAnswers& to, std::string_view file) {
  // With exceptions turned off, bad text yields a discarded value, which fails the object test
  // below.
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
    // emplace leaves an existing key alone: if memory holds true for a camera and the file says
    // false, true stays. Of duplicate entries in the file, the first counts.
    to.answers.emplace(std::pair{origin->get<std::string>(), *power}, allowed->get<bool>());
  }
}

std::optional<bool> remembered_power(const PowerAnswers& from, std::string_view origin,
                                     PagePower kind) {
  const auto it = from.answers.find(std::pair{std::string(origin), kind});
  // Empty means the user has not answered; false is a remembered refusal.
  if (it == from.answers.end()) return std::nullopt;
  return it->second;
}

std::string remember_power(PowerAnswers& to, std::string_view origin, PagePower kind,
                           bool allowed) {
  // Assignment replaces an earlier answer, unlike loading. A kind without a key is not stored, yet
  // the current text is still returned.
  if (!power_key(kind).empty()) to.answers[{std::string(origin), kind}] = allowed;
  return text(to);
}

std::string forget_power(PowerAnswers& from, std::string_view origin, PagePower kind) {
  // Erasing an absent answer changes nothing.
  from.answers.erase(std::pair{std::string(origin), kind});
  return text(from);
}

std::string forget_all_powers(PowerAnswers& from) {
  from.answers.clear();
  return text(from);
}

std::vector<RememberedPower> remembered_powers(const PowerAnswers& from) {
  std::vector<RememberedPower> out;
  for (const auto& [key, allowed] : from.answers) out.push_back({key.first, key.second, allowed});
  return out;
}

}  // namespace shell::detail
