#pragma once

// Native objects that pages create (images, menus, menu items, tray icons),
// each owned by the web view whose page made it. A page names its objects by
// ids that are random and owner-bound: an id from another page, or one that
// was closed, finds nothing, and says nothing about whether it ever existed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail {

// One native object. Its destructor releases whatever it holds natively.
class Resource {
 public:
  virtual ~Resource() = default;
  // Memory the object holds, counted against its page's budget.
  virtual std::size_t bytes() const { return 0; }
};

// 128 random bits from the system's entropy source, as 32 lower-case hex digits.
std::string random_resource_id();

// Main thread only, like the handlers that use it.
class ResourceTable {
 public:
  // Limits per owning web view: they keep one page from exhausting the process.
  static constexpr std::size_t MAX_RESOURCES = 4096;
  static constexpr std::size_t MAX_BYTES = std::size_t{512} << 20;

  struct Limits {
    std::size_t resources = MAX_RESOURCES;
    std::size_t bytes = MAX_BYTES;
  };
  ResourceTable() = default;
  explicit ResourceTable(Limits limits) : limits_(limits) {}

  // The new resource's id, or why the owner may not hold it.
  std::expected<std::string, std::string> add(std::string_view owner,
                                              std::shared_ptr<Resource> resource);

  // The owner's resource `id` if it is a T; null otherwise.
  template <class T>
  std::shared_ptr<T> find(std::string_view owner, std::string_view id) const {
    return std::dynamic_pointer_cast<T>(find_any(owner, id));
  }
  std::shared_ptr<Resource> find_any(std::string_view owner, std::string_view id) const;
  // The ids of the owner's resources of type T, for rows that list them.
  template <class T>
  std::vector<std::string> ids_of(std::string_view owner) const {
    std::vector<std::string> out;
    for (const auto& [key, entry] : entries_)
      if (key.first == owner && std::dynamic_pointer_cast<T>(entry)) out.push_back(key.second);
    return out;
  }

  // Releases one resource of the owner; false when it holds none of that id.
  bool close(std::string_view owner, std::string_view id);
  // Releases everything the owner holds (its page went away); returns how many.
  std::size_t drop_owner(std::string_view owner);
  // Changes each time the owner's page goes: work that ends later adds its
  // result only if its page is still the one that asked.
  std::uint64_t page_of(std::string_view owner) const;

  std::size_t count(std::string_view owner) const;
  std::size_t bytes(std::string_view owner) const;

 private:
  using Key = std::pair<std::string, std::string>;  // owner, id
  Limits limits_;
  std::map<Key, std::shared_ptr<Resource>, std::less<>> entries_;
  std::map<std::string, std::uint64_t, std::less<>> pages_;
};

}  // namespace shell::detail
