#!/bin/sh
# Makes the Debian packages from this build and has lintian check both, as
# Debian checks what it accepts: no error and no warning may be found.
# Exits 77 (skipped) where lintian is not installed.
#   lintian_test.sh BUILD_DIR
set -eu
build=$1
if ! command -v lintian >/dev/null; then
    echo "lintian is not installed (tools/setup-deps.sh installs it)"
    exit 77
fi
scratch=$build/tests/scratch/lintian
rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$build" && cpack -G DEB -B "$scratch/out" --config CPackConfig.cmake >"$scratch/cpack.log" 2>&1) || {
    cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/scourix-rescue_*.deb)
# lintian knows a package by its name's end: the .ddeb is checked as a .deb.
cp "$(ls "$scratch"/out/scourix-rescue-dbgsym_*.ddeb)" "$scratch/dbgsym.deb"
status=0
# Everything lintian says is shown; only errors and warnings fail.
HOME=$scratch lintian --info --display-experimental --pedantic --fail-on error,warning \
    "$deb" "$scratch/dbgsym.deb" 2>&1 | grep -v 'running with root privileges' || true
HOME=$scratch lintian --fail-on error,warning "$deb" "$scratch/dbgsym.deb" >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] && echo "lintian: no error, no warning"
exit "$status"
