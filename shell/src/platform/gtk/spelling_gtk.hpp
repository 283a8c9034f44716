#pragma once

#include <webkit/webkit.h>

#include <string>
#include <vector>

namespace shell::gtk {

// Turns on spell-checking in text fields and editable content for the
// languages of the user's locale that the engine has a dictionary for.
void enable_spell_checking(WebKitWebContext* context);

// The languages `context` checks spelling in now.
std::vector<std::string> spell_checking_languages(WebKitWebContext* context);

}  // namespace shell::gtk
