/*
 * Joins the permission table and the user's stored answers to decide a page's request, and hands
 * the backend the text to save after an answer is given or forgotten. Loading the file and listing
 * answers save nothing.
 */
#include "core/remembered_powers.hpp"

#include "backend/site_permissions.hpp"

namespace shell::detail {

PowerAnswer RememberedPowers::decide(std::string_view origin, PagePower kind) const {
  return decide_page_power(table_, answers_, origin, kind);
}

void RememberedPowers::answered(std::string_view origin, PagePower kind, bool allowed) {
  backend::save_power_answers(remember_power(answers_, origin, kind, allowed));
}

void RememberedPowers::take_file(std::string_view text) { load_power_answers(answers_, text); }

std::vector<RememberedPower> RememberedPowers::list() const { return remembered_powers(answers_); }

bool RememberedPowers::forget(std::string_view origin, PagePower kind) {
  // Returning here also spares a save when there is nothing to forget.
  if (!remembered_power(answers_, origin, kind)) return false;
  backend::save_power_answers(forget_power(answers_, origin, kind));
  return true;
}

void RememberedPowers::forget_all() { backend::save_power_answers(forget_all_powers(answers_)); }

}  // namespace shell::detail
