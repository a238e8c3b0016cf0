#!/bin/sh
# Runs the fuzzers of a build directory made with DMP_BUILD_FUZZERS=ON, one
# after the other, each in its own working directory under <build>/fuzz-runs
# (its corpus there grows from run to run). Exits non-zero when a fuzzer
# found something (its input is kept in fuzz-runs/<name>/artifacts) or did
# not run.
# usage: run_fuzzers.sh <build dir> [seconds per fuzzer] [fuzzer names...]
#        (no names: every fuzz_* program of the build)
set -u
build=$(cd "${1:?build directory}" && pwd) || exit 2
seconds=${2:-120}
shift $(( $# >= 2 ? 2 : $# ))
seeds=$(cd "$(dirname "$0")" && pwd)/seeds
if [ $# -gt 0 ]; then
    names=$*
else
    names=$(cd "$build/tests/fuzz" 2>/dev/null && for f in fuzz_*; do [ -x "$f" ] && echo "${f#fuzz_}"; done)
fi
[ -n "$names" ] || { echo "no fuzzers built in $build"; exit 1; }
status=0
for name in $names; do
    exe=$build/tests/fuzz/fuzz_$name
    [ -x "$exe" ] || { echo "$name: not built"; status=1; continue; }
    work=$build/fuzz-runs/$name
    mkdir -p "$work/corpus" "$work/artifacts"
    rm -f "$work"/fuzz-*.log
    touch "$work/started"
    (cd "$work" && "$exe" -max_total_time="$seconds" -jobs=1 -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds/$name" > run.log 2>&1)
    found=$(find "$work/artifacts" -type f -newer "$work/started" | sed 's|.*/||')
    if ! ls "$work"/fuzz-*.log > /dev/null 2>&1; then
        echo "$name: did not run (see $work/run.log)"
        status=1
    elif [ -n "$found" ]; then
        echo "$name: FOUND $found (see $work/fuzz-0.log)"
        status=1
    else
        execs=$(grep -h 'stat::average_exec_per_sec' "$work"/fuzz-*.log | tail -n 1 | awk '{print $2}')
        rss=$(grep -h 'stat::peak_rss_mb' "$work"/fuzz-*.log | tail -n 1 | awk '{print $2}')
        echo "$name: clean ($(grep -h '^Done' "$work"/fuzz-*.log | tail -n 1); ${execs:-?} exec/s, peak ${rss:-?} MB)"
    fi
done
exit $status
