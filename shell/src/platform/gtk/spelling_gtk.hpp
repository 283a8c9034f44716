#pragma once

#include <webkit/webkit.h>

namespace shell::gtk {

// Turns on spell-checking in text fields and editable content for the
// languages of the user's locale that the engine has a dictionary for.
void enable_spell_checking(WebKitWebContext* context);

}  // namespace shell::gtk
