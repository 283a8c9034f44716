// A portable file that calls the GTK backend's own function, past the seam:
// the layer symbol check must refuse an archive holding it.
#include <cstdint>

namespace shell::gtk {
std::uint64_t page_calls_received();
}

std::uint64_t reaches_past_the_seam() { return shell::gtk::page_calls_received(); }
