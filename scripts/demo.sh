#!/bin/sh
# Installs what the build needs, builds the plug-in, the simulated detection
# module and the host, and runs the host on the one-modem scenario. It ends
# on its own; the exit code is the host's (0: the modem came up).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/demo -G Ninja -DDMP_BUILD_TESTS=OFF -DDMP_BUILD_BENCH=OFF
cmake --build build/demo --target devmgr-run-dir
echo
echo "Running: build/demo/bin/devmgr-host examples/scenarios/one-modem.json"
echo
exec ./build/demo/bin/devmgr-host examples/scenarios/one-modem.json
