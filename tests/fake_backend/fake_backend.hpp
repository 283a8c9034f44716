#pragma once

namespace fuzz {

// Runs what the code under test posted to the main thread, in order.
void run_posted_tasks();

}  // namespace fuzz
