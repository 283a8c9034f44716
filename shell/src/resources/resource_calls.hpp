#pragma once

// What the page-operation rows share about resources: reading an id argument,
// and finding the calling page's resource of the right kind.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "resources/resource_table.hpp"
#include "shell/command.hpp"

namespace shell::detail {

// The argument `key` as a resource id (32 lower-case hex digits).
std::expected<std::string, CommandError> resource_id_argument(const Invocation& call,
                                                              std::string_view key);

// One answer for every id the caller cannot use (closed, another page's, never
// made, another kind), so that a page learns nothing about ids it does not own.
CommandError no_resource(const Invocation& call, std::string_view key);

// The calling page's resource named by argument `key`, if it is a T.
template <class T>
std::expected<std::shared_ptr<T>, CommandError> resource_argument(const ResourceTable& table,
                                                                  const Invocation& call,
                                                                  std::string_view key) {
  auto id = resource_id_argument(call, key);
  if (!id) return std::unexpected(id.error());
  auto found = table.find<T>(call.webview, *id);
  if (!found) return std::unexpected(no_resource(call, key));
  return found;
}

// Places a new resource of the calling page; answers its id.
CommandResult add_resource(ResourceTable& table, const Invocation& call,
                           std::shared_ptr<Resource> resource);

}  // namespace shell::detail
