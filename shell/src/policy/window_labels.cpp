/*
 * Joins "view-" and the caller's UUID; uniqueness rests on that UUID.
 */
#include "policy/window_labels.hpp"

namespace shell::detail {

std::string unnamed_window_label(std::string_view uuid) { return "view-" + std::string(uuid); }

}  // namespace shell::detail
