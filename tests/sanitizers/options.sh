# Sourced by scripts/test.sh before the sanitizer tiers run; source it to run
# a sanitizer build's tests by hand the same way.
sanitizers_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Any report fails the process: ASan and UBSan stop at the first finding, and
# leaks found at exit make the exit status 23 (tests that check exit statuses
# see it).
# intercept_tls_get_addr=0: GCC 12's runtime takes some of glibc 2.36's
# dynamic TLS blocks for the header glibc 2.19 put before them (a block whose
# address happens to sit at that offset in its page), reads a bogus range
# from the words before it, and LeakSanitizer's tracer then dies with SIGSEGV
# at exit ("Tracer caught signal 11", "DTLS ... at 0x...492") in any process
# that loaded the TLS module of GIO, after every test had passed. Without the
# interception only the dynamic TLS of dlopen'ed libraries goes unscanned.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:check_initialization_order=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Upstream leaks only, each with its reason (lsan.supp).
export LSAN_OPTIONS="suppressions=$sanitizers_dir/lsan.supp:print_suppressions=0"
# The libraries ThreadSanitizer cannot see into, each with its reason (tsan.supp).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$sanitizers_dir/tsan.supp"
