#pragma once

// Work handed to another thread through a GLib main context is ordered by
// GLib's own locks, which are futexes inside an uninstrumented library: a
// ThreadSanitizer build cannot see them, and would take the posted closure's
// construction on one thread and its call on the other for a race. These
// marks tell it what GLib guarantees. They compile to nothing elsewhere.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace shell::glib {

// Before the hand-off, on the posting thread.
inline void handoff_release([[maybe_unused]] void* work) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(work);
#endif
}

// When the work runs (or is dropped), on the receiving thread.
inline void handoff_acquire([[maybe_unused]] void* work) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(work);
#endif
}

}  // namespace shell::glib
