/*
 * Offers the web context the languages of the user's locale for spell-checking and, for tests,
 * reads back from the context what is in force, so the facts show the engine's own state and not
 * the list asked for.
 */
#include "platform/gtk/spelling_gtk.hpp"

#include <string>
#include <vector>

#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/spelling_facts.hpp"
#include "policy/spelling_languages.hpp"

namespace shell::gtk {

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (auto* const* n = g_get_language_names(); *n; ++n) names.emplace_back(*n);
  const auto candidates = detail::spelling_candidates(names);
  // These pointers borrow from `candidates`, which must stay alive and unchanged until the engine
  // has the list.
  std::vector<const char*> list;
  for (const auto& c : candidates) list.push_back(c.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  // The engine keeps those it has a dictionary for.
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

SpellingFacts spelling_facts() {
  SpellingFacts facts;
  auto* context = state().web_context.get();
  if (!context) return facts;
  facts.enabled = webkit_web_context_get_spell_checking_enabled(context);
  if (auto* const* langs = webkit_web_context_get_spell_checking_languages(context))
    for (; *langs; ++langs) facts.languages.emplace_back(*langs);
  return facts;
}

}  // namespace shell::gtk
