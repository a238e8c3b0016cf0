#!/bin/sh
# Runs the fuzzers of a build directory made with DMP_BUILD_FUZZERS=ON, one
# after the other, each in its own working directory under <build>/fuzz-runs.
# usage: run_fuzzers.sh <build dir> [seconds per fuzzer] [fuzzer names...]
set -u
build=$(cd "${1:?build directory}" && pwd) || exit 2
seconds=${2:-120}
shift $(( $# >= 2 ? 2 : $# ))
seeds=$(cd "$(dirname "$0")" && pwd)/seeds
names=${*:-"profile textconv markup catalog localfile scenario devicemgr atreply"}
status=0
for name in $names; do
    exe=$build/tests/fuzz/fuzz_$name
    [ -x "$exe" ] || { echo "$name: not built"; continue; }
    work=$build/fuzz-runs/$name
    mkdir -p "$work/corpus" "$work/artifacts"
    (cd "$work" && "$exe" -max_total_time="$seconds" -jobs=1 -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds/$name" > run.log 2>&1)
    if ! ls "$work"/fuzz-*.log > /dev/null 2>&1; then
        echo "$name: did not run (see $work/run.log)"
        status=1
    elif ls "$work"/artifacts/* > /dev/null 2>&1; then
        echo "$name: FOUND $(ls "$work"/artifacts)"
        status=1
    else
        echo "$name: clean ($(grep -h '^Done' "$work"/fuzz-*.log | tail -n 1))"
    fi
done
exit $status
