#!/bin/sh
# Installs the build and test dependencies on a Debian or Ubuntu machine:
# the compiler and build tools, GoogleTest (its CMake package needs no
# gmock, which no test uses), Google Benchmark, pugixml,
# nlohmann-json, CLI11 and libedit (the host's command line and console),
# libudev, valijson and Python's jsonschema (the JSON output's and the
# scenario schema's tests) and clang's
# runtime headers (FuzzedDataProvider.h, for the replay of the fuzz seeds),
# clang-format (the format check), the Debian packaging tools (dpkg-dev
# for dpkg-shlibdeps, file, binutils' objcopy for the debug symbols, lintian
# for the package check), and ModemManager with libmm-glib, GLib, D-Bus and
# python3-gi (the ModemManager module, its tests on a private bus and their
# stand-in polkit authority); no service of those packages is started while
# they install (a policy-rc.d that refuses every start is put in place for
# the install when there is none);
# with --windows also the 32-bit Windows cross compiler (mingw-w64, posix
# threads), GoogleTest's sources, Wine (32-bit, which needs the i386
# architecture) and NSIS (makensis, for CPack's Windows installer). Runs as root (or through sudo), needs no
# terminal, and does nothing when everything is already there.
#
#   scripts/install-deps.sh [--windows]
set -eu

PACKAGES="cmake ninja-build g++ binutils libgtest-dev libbenchmark-dev libpugixml-dev \
nlohmann-json3-dev libvalijson-dev pkg-config python3-jsonschema libudev-dev libcli11-dev libedit-dev libclang-rt-dev clang-format \
dpkg-dev file lintian modemmanager libmm-glib-dev libglib2.0-dev dbus dbus-daemon python3-gi"
WINDOWS=""
if [ "${1:-}" = "--windows" ]; then
    WINDOWS=1
    PACKAGES="$PACKAGES g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest wine wine32:i386 nsis"
fi

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -z "$missing" ]; then
    echo "install-deps: all packages present"
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo -n"
else
    echo "install-deps: missing:$missing; run as root to install them" >&2
    exit 1
fi

echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
if [ -n "$WINDOWS" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
# Packages such as modemmanager and dbus start their system service from
# their install scripts through invoke-rc.d; a policy-rc.d answering 101
# forbids that. One that is there already is left as it is.
POLICY=/usr/sbin/policy-rc.d
OWN_POLICY=""
if [ ! -e "$POLICY" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$POLICY" >/dev/null
    $SUDO chmod 755 "$POLICY"
    OWN_POLICY=1
    trap '$SUDO rm -f "$POLICY"' EXIT
fi
# shellcheck disable=SC2086 # the list is meant to split
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold $missing </dev/null
if [ -n "$OWN_POLICY" ]; then
    $SUDO rm -f "$POLICY"
    trap - EXIT
fi
