#!/bin/sh
# Prepares a Windows build tree for the mingw compiler: unpacks the sources of
# Debian's pugixml package (BUILD/_deps/pugixml), which the Linux library
# cannot stand in for, and copies the header-only nlohmann-json, CLI11 and
# valijson (Debian's nlohmann-json3-dev, libcli11-dev and libvalijson-dev)
# into include directories of their own (BUILD/_deps/json, BUILD/_deps/cli11,
# BUILD/_deps/valijson), since the mingw compiler
# must never see /usr/include. Uses a sources list of its own, so /etc/apt
# stays as it is. Does nothing for what is already there.
#
#   scripts/fetch-windows-sources.sh BUILD
set -eu
build=${1:?usage: fetch-windows-sources.sh BUILD}
mkdir -p "$build/_deps"
if [ ! -f "$build/_deps/json/include/nlohmann/json.hpp" ]; then
    mkdir -p "$build/_deps/json/include"
    cp -R /usr/include/nlohmann "$build/_deps/json/include/"
fi
if [ ! -f "$build/_deps/cli11/include/CLI/CLI.hpp" ]; then
    mkdir -p "$build/_deps/cli11/include"
    cp -R /usr/include/CLI "$build/_deps/cli11/include/"
fi
if [ ! -f "$build/_deps/valijson/include/valijson/validator.hpp" ]; then
    mkdir -p "$build/_deps/valijson/include"
    cp -R /usr/include/valijson "$build/_deps/valijson/include/"
fi
dest="$build/_deps/pugixml"
[ -f "$dest/src/pugixml.cpp" ] && exit 0

work="$build/_deps/apt"
mkdir -p "$work/lists/partial" "$work/archives/partial"
work=$(cd "$work" && pwd)
# The mirror the machine's own apt uses, for source packages.
mirror=$(sed -n 's/^URIs: *\([^ ]*debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=$(sed -n 's/^deb \(http[^ ]*debian\) .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
echo "deb-src $mirror $suite main" >"$work/sources.list"
opts="-o Dir::Etc::SourceList=$work/sources.list -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists=$work/lists"
# shellcheck disable=SC2086 # the options are meant to split
apt-get $opts update -q </dev/null >/dev/null
# shellcheck disable=SC2086
(cd "$work" && apt-get $opts source --download-only -q pugixml </dev/null >/dev/null 2>&1)
dsc=$(ls "$work"/pugixml_*.dsc | head -n 1)
rm -rf "$dest"
dpkg-source --no-check -x "$dsc" "$dest" >/dev/null
echo "fetch-windows-sources: pugixml sources in $dest"
