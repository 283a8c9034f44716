// A backend file that calls the core directly rather than through its
// delegate: the layer symbol check must refuse an archive holding it.
#include "ops/catalogue.hpp"

bool reaches_above_the_seam() { return shell::detail::build_catalogue({}).has_value(); }
