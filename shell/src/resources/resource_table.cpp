/*
 * Keeps the objects of all pages in one ordered map keyed by owner, then id, so that an owner's
 * entries lie side by side and one range walk counts, sums or drops them. Adding checks both
 * budgets before an id is drawn. Nothing caches the totals, so they follow the entries, at the
 * price of a walk per call.
 */
#include "resources/resource_table.hpp"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace shell::detail {

std::string random_resource_id() {
  std::array<std::uint8_t, 16> bits{};
  // getentropy never returns short for up to 256 bytes; failing means no
  // entropy source at all, and a guessable id is worse than no resource.
  if (getentropy(bits.data(), bits.size()) != 0)
    throw std::runtime_error("no entropy source for resource ids");
  static constexpr char HEX[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (const auto b : bits) {
    // High half first: the byte 0xaf becomes "af".
    id.push_back(HEX[b >> 4]);
    id.push_back(HEX[b & 15]);
  }
  return id;
}

std::expected<std::string, std::string> ResourceTable::add(std::string_view owner,
                                                           std::shared_ptr<Resource> resource) {
  if (!resource) return std::unexpected("no resource");
  if (count(owner) >= limits_.resources)
    return std::unexpected("this page holds " + std::to_string(limits_.resources) +
                           " resources already; close some first");
  const auto size = resource->bytes();
  const auto held = bytes(owner);
  // Subtracting avoids the overflow that held + size could have, and the first test keeps the
  // difference from wrapping below zero. With a limit of 100 and 70 held, a size of 30 passes and
  // 31 is refused.
  if (size > limits_.bytes || held > limits_.bytes - size)
    return std::unexpected("this page's resources would exceed " +
                           std::to_string(limits_.bytes >> 20) + " MiB; close some first");
  auto id = random_resource_id();
  while (entries_.contains(Key(owner, id))) id = random_resource_id();
  entries_.emplace(Key(owner, id), std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::find_any(std::string_view owner,
                                                  std::string_view id) const {
  const auto it = entries_.find(Key(owner, id));
  return it == entries_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::string_view owner, std::string_view id) {
  const auto it = entries_.find(Key(owner, id));
  if (it == entries_.end()) return false;
  // Release after the entry is gone: a destructor may look at the table.
  const auto released = std::move(it->second);
  entries_.erase(it);
  return true;
}

std::uint64_t ResourceTable::page_of(std::string_view owner) const {
  const auto it = pages_.find(owner);
  // An owner whose page has never gone is at 0, the value before the first drop_owner.
  return it == pages_.end() ? 0 : it->second;
}

std::size_t ResourceTable::drop_owner(std::string_view owner) {
  const auto page = pages_.find(owner);
  if (page != pages_.end())
    ++page->second;
  else
    pages_.emplace(owner, 1);
  // Objects collect here and die on return, once the map has let go of them all, so a destructor
  // that looks at the table meets no half-erased range.
  std::vector<std::shared_ptr<Resource>> released;
  // The empty id sorts before every other, so this lands on the owner's first entry.
  for (auto it = entries_.lower_bound(Key(owner, ""));
       it != entries_.end() && it->first.first == owner;) {
    released.push_back(std::move(it->second));
    it = entries_.erase(it);
  }
  return released.size();
}

std::size_t ResourceTable::count(std::string_view owner) const {
  std::size_t n = 0;
  for (auto it = entries_.lower_bound(Key(owner, ""));
       it != entries_.end() && it->first.first == owner; ++it)
    ++n;
  return n;
}

std::size_t ResourceTable::bytes(std::string_view owner) const {
  std::size_t n = 0;
  for (auto it = entries_.lower_bound(Key(owner, ""));
       it != entries_.end() && it->first.first == owner; ++it)
    n += it->second->bytes();
  return n;
}

}  // namespace shell::detail
