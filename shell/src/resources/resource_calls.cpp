/*
 * Carries the resource table's outcomes into command answers. A row reads an id from its
 * arguments, and whatever is wrong with that id ends in the one wording of no_resource. A refusal
 * from the table keeps its own reason.
 */
#include "resources/resource_calls.hpp"

#include <algorithm>

namespace shell::detail {

namespace {

bool is_resource_id(std::string_view id) {
  return id.size() == 32 && std::ranges::all_of(id, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::expected<std::string, CommandError> resource_id_argument(const Invocation& call,
                                                              std::string_view key) {
  auto id = string_argument(call, key);
  // A malformed id is answered like an unknown one; an error from string_argument passes through
  // unchanged.
  if (id && !is_resource_id(*id)) return std::unexpected(no_resource(call, key));
  return id;
}

CommandError no_resource(const Invocation& call, std::string_view key) {
  return {CommandErrorKind::invalid_args, "invalid args `" + std::string(key) + "` for command `" +
                                              call.command + "`: no such resource of this page"};
}

CommandResult add_resource(ResourceTable& table, const Invocation& call,
                           std::shared_ptr<Resource> resource) {
  auto id = table.add(call.webview, std::move(resource));
  // The table's error is plain text, so the command's name is put before it here.
  if (!id)
    return std::unexpected(
        CommandError{CommandErrorKind::invalid_args,
                     "invalid args for command `" + call.command + "`: " + id.error()});
  return *id;
}

}  // namespace shell::detail
