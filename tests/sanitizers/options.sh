# Sourced by scripts/test.sh before the sanitizer tiers run; source it to run
# a sanitizer build's tests by hand the same way.
sanitizers_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Any report fails the process: ASan and UBSan stop at the first finding, and
# leaks found at exit make the exit status 23 (tests that check exit statuses
# see it).
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:check_initialization_order=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Upstream leaks only, each with its reason (lsan.supp).
export LSAN_OPTIONS="suppressions=$sanitizers_dir/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
