#!/bin/sh
# Builds and runs the whole test suite: a plain build, then the same suite
# under AddressSanitizer with UndefinedBehaviorSanitizer, then under
# ThreadSanitizer.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
JOBS=$(nproc 2>/dev/null || echo 2)
run() {
  dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DDMP_BUILD_BENCH=OFF "$@"
  cmake --build "$dir" -j "$JOBS"
  (cd "$dir" && ctest --output-on-failure -j "$JOBS")
}
run build/test
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run build/asan -DDMP_SANITIZE=address
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run build/tsan -DDMP_SANITIZE=thread
echo "All test runs passed."
