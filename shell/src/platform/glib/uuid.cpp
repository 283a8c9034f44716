/*
 * Makes random UUID strings with GLib, copied into a std::string.
 */
#include "backend/app.hpp"
#include "platform/glib/glib_ptr.hpp"

namespace shell::detail::backend {

std::string random_uuid() { return glib::take_string(g_uuid_string_random()); }

}  // namespace shell::detail::backend
