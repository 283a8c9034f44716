#include "policy/permission_requests.hpp"

namespace shell::detail {

// No power is granted to any page: the program offers none of them, and a
// request nobody decided is refused (deny by default).
PowerVerdict decide_power_request(const PowerRequest&) { return PowerVerdict::deny; }

}  // namespace shell::detail
