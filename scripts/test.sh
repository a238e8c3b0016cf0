#!/bin/sh
# Checks the formatting of every tracked C/C++ file, then builds and runs the
# whole test suite four times, each in a build directory of its own under
# build/: a plain build (benchmarks included, so that they
# keep compiling), then AddressSanitizer with UndefinedBehaviorSanitizer, then
# ThreadSanitizer, then the 32-bit Windows build under Wine (the suite on the
# simulated operating system, and the shipped DLL's real Win32 backend); then
# a short run of each libFuzzer program (FUZZ_SECONDS each, default 15) when
# clang is there, which fails on anything the fuzzers find.
# Every run is made even when an earlier one failed; any failing build or
# test and any sanitizer report fails the whole script.
#
#   scripts/test.sh            all six runs
#   scripts/test.sh plain asan only the runs named (format, plain, asan, tsan, windows, fuzz)
#   JOBS=4 scripts/test.sh     at most 4 compiler and test processes at once (default: every core)
set -eu
cd "$(dirname "$0")/.."

RUNS=${*:-format plain asan tsan windows fuzz}
case " $RUNS " in
*" windows "*) ./scripts/install-deps.sh --windows ;;
*) ./scripts/install-deps.sh ;;
esac
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
START=$(date +%s)

# Every sanitizer report ends the test process with a failure code.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"

# These run inside "if", where set -e does not hold: each step checks itself.
# Tests are asked for by name and a tree without any fails, so that a build
# directory configured earlier without them cannot pass as a green run.
build() {
    dir=$1
    shift
    echo "=== configure $dir"
    cmake -S . -B "$dir" -G Ninja -DDMP_BUILD_TESTS=ON "$@" || return 1
    echo "=== build $dir"
    cmake --build "$dir" -j "$JOBS" || return 1
}

run_tests() {
    dir=$1
    shift
    echo "=== test $dir"
    if ! "$@" ctest --test-dir "$dir" --no-tests=error --output-on-failure -j "$JOBS" --timeout 300; then
        note_failed_tests "$dir"
        return 1
    fi
}

# The names of a tree's failed tests, kept for the summary at the end: a long
# log is often read from its end only.
FAILED_TESTS=build/failed-tests.txt
mkdir -p build
: >"$FAILED_TESTS"
note_failed_tests() {
    list=$1/Testing/Temporary/LastTestsFailed.log
    [ -f "$list" ] || return 0
    sed "s|^[0-9]*:|$1 |" "$list" >>"$FAILED_TESTS"
}

# The last lines a failed test printed, from the tree's ctest log.
failed_test_tail() {
    awk -v name="$2" '
        !grab {
            at = index($0, " Test: " name)
            rest = substr($0, at + length(" Test: " name), 1)
            if (at > 0 && (rest == "" || rest == " ")) { grab = 1; n = 0 }
            next
        }
        /^<end of output>$/ {
            for (i = (n > 25 ? n - 25 : 0); i < n; i++) print "    " line[i % 25]
            exit
        }
        { line[n++ % 25] = $0 }' "$1/Testing/Temporary/LastTest.log"
}

# The machine's setting is put back when the script ends, however it ends.
MMAP_RND_BITS_BEFORE=""
restore_mmap_rnd_bits() {
    if [ -n "$MMAP_RND_BITS_BEFORE" ]; then
        echo "$MMAP_RND_BITS_BEFORE" >/proc/sys/vm/mmap_rnd_bits
        echo "=== vm.mmap_rnd_bits back at $MMAP_RND_BITS_BEFORE"
        MMAP_RND_BITS_BEFORE=""
    fi
}

# ThreadSanitizer needs a memory layout that some kernels only give with
# address randomisation narrowed (vm.mmap_rnd_bits above 28) or switched off
# for the process. Find a way that works here before the long run.
TSAN_WRAP=""
tsan_probe() {
    "$@" build/tsan-probe/probe >/dev/null 2>&1
}
prepare_tsan() {
    mkdir -p build/tsan-probe
    cat >build/tsan-probe/probe.cpp <<'CPP'
#include <thread>
int main()
{
    int value = 0;
    std::thread t([&] { value = 1; });
    t.join();
    return value == 1 ? 0 : 1;
}
CPP
    c++ -fsanitize=thread -pthread -o build/tsan-probe/probe build/tsan-probe/probe.cpp || return 1
    if tsan_probe; then
        return 0
    fi
    arch=$(uname -m)
    if command -v setarch >/dev/null 2>&1 && tsan_probe setarch "$arch" -R; then
        echo "=== ThreadSanitizer runs without address randomisation (setarch -R)"
        TSAN_WRAP="setarch $arch -R"
        return 0
    fi
    if [ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/mmap_rnd_bits ]; then
        echo "=== narrowing vm.mmap_rnd_bits to 28 for ThreadSanitizer"
        MMAP_RND_BITS_BEFORE=$(cat /proc/sys/vm/mmap_rnd_bits)
        echo 28 >/proc/sys/vm/mmap_rnd_bits
        if tsan_probe; then
            return 0
        fi
    fi
    echo "ThreadSanitizer cannot run on this machine" >&2
    return 1
}

# Wine with a prefix of the run's own. Its server and the prefix start before
# the build (test discovery runs through Wine) with their output sent away:
# Wine's helper processes would otherwise hold CTest's output pipes open.
WINE_STARTED=""
start_wine() {
    export WINEPREFIX="$PWD/build/wine-prefix" WINEDEBUG=-all WINEARCH=win32
    mkdir -p "$WINEPREFIX"
    # A session of its own keeps the server alive between the build's and
    # CTest's Wine processes; each would otherwise start one that holds
    # CTest's pipes.
    # It is started again before each build and each test run (a second one
    # for the same prefix just exits): a server that went away in between
    # (it has been seen to) would otherwise be replaced by one per test
    # process, each holding CTest's pipe for its last 3 s.
    setsid wineserver -p </dev/null >/dev/null 2>&1 &
    wine wineboot </dev/null >/dev/null 2>&1 || return 1
    WINE_STARTED=1
}
stop_wine() {
    [ -n "$WINE_STARTED" ] && wineserver -k </dev/null >/dev/null 2>&1
    WINE_STARTED=""
}
trap 'stop_wine; restore_mmap_rnd_bits' EXIT
trap 'exit 130' INT TERM

windows_build() {
    dir=$1
    shift
    ./scripts/fetch-windows-sources.sh "$dir" || return 1
    # Test trees build without debug information and with light optimisation,
    # which costs about 40% less compiler time than the default build type.
    build "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DDMP_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
        "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g0" "$@"
}

# The libFuzzer programs (clang only), a short run of each. Only the fuzz
# targets are built, with the sanitizers and the fuzzer's coverage.
FUZZ_SECONDS=${FUZZ_SECONDS:-15}
fuzz_run() {
    if ! command -v clang++ >/dev/null 2>&1; then
        echo "=== fuzz: skipped, no clang++ (Debian clang) on this machine"
        return 0
    fi
    dir=build/fuzz
    echo "=== configure $dir"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DDMP_BUILD_FUZZERS=ON -DDMP_BUILD_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
        "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer" \
        "-DCMAKE_CXX_STANDARD_LIBRARIES=-Wl,-z,undefs" || return 1
    echo "=== build $dir (fuzzers)"
    cmake --build "$dir" -j "$JOBS" --target dmp_fuzzers || return 1
    echo "=== fuzz $dir: $FUZZ_SECONDS s per fuzzer"
    tests/fuzz/run_fuzzers.sh "$dir" "$FUZZ_SECONDS"
}

# Every tracked C/C++ file as clang-format writes it (.clang-format).
format_check() {
    echo "=== format: clang-format --dry-run --Werror over the tracked C/C++ files"
    git ls-files -z '*.c' '*.cpp' '*.h' '*.hpp' | xargs -0 clang-format --dry-run --Werror
}

run_one() {
    case $1 in
    format)
        format_check
        ;;
    plain)
        build build/test -DDMP_BUILD_BENCH=ON && run_tests build/test
        ;;
    asan)
        # Sanitizer trees: light optimisation and line tables (enough for the
        # reports' stack traces) build faster than the default build type.
        build build/asan -DDMP_SANITIZE=address -DDMP_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
            "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" && run_tests build/asan
        ;;
    tsan)
        # shellcheck disable=SC2086 # the wrapper is a command with arguments
        prepare_tsan && build build/tsan -DDMP_SANITIZE=thread -DDMP_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
            "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" &&
            run_tests build/tsan $TSAN_WRAP
        status=$?
        restore_mmap_rnd_bits
        return $status
        ;;
    windows)
        # The suite on the simulated operating system, then the shipped
        # DLL on the real Win32 backend.
        start_wine || return 1
        status=0
        { windows_build build/windows-emu -DDMP_OS_BACKEND=emu && start_wine && run_tests build/windows-emu; } ||
            status=1
        { start_wine && windows_build build/windows -DDMP_OS_BACKEND=win32 && start_wine &&
            run_tests build/windows; } || status=1
        stop_wine
        return $status
        ;;
    fuzz)
        fuzz_run
        ;;
    *)
        echo "unknown run: $1 (format, plain, asan, tsan, windows, fuzz)" >&2
        return 2
        ;;
    esac
}

FAILED=""
for run in $RUNS; do
    if ! run_one "$run"; then
        echo "=== run $run FAILED"
        FAILED="$FAILED $run"
    fi
done

ELAPSED=$(($(date +%s) - START))
if [ -n "$FAILED" ]; then
    while read -r dir name; do
        echo "=== failed test in $dir: $name" >&2
        failed_test_tail "$dir" "$name" >&2
    done <"$FAILED_TESTS"
    echo "=== failed runs:$FAILED (after $ELAPSED s)" >&2
    exit 1
fi
echo "=== all test runs passed ($RUNS) in $ELAPSED s"
