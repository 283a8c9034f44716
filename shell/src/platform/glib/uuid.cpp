/*
 * Hands out GLib's random UUID string as a std::string.
 */
#include "shell/uuid.hpp"

#include "platform/glib/glib_ptr.hpp"

namespace shell {

std::string random_uuid() { return glib::take_string(g_uuid_string_random()); }

}  // namespace shell
