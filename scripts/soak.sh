#!/bin/sh
# Builds the soak program (Release, in build/soak) and runs it: 100,000
# cycles of the plug-in in virtual time by default, its figures at the start
# and at the end, and a verdict as the last line ("soak: PASS ..." or
# "soak: FAIL ..."; the exit code is 0 or 1).
#
#   scripts/soak.sh [--cycles N] [--warmup N] [--allowance-kb N] [--heap-allowance-kb N]
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build/soak -G Ninja -DCMAKE_BUILD_TYPE=Release -DDMP_BUILD_TESTS=OFF >/dev/null
cmake --build build/soak -j "$JOBS" --target dmp_soak
# Every device choice rewrites the local device file and syncs it to disk:
# on a memory file system the run measures the plug-in, not the disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMPDIR=/dev/shm
    export TMPDIR
fi
exec build/soak/tools/soak/dmp_soak "$@"
