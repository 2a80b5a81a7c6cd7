#!/bin/sh
# Makes the Debian packages from this build, unpacks the program's into a
# scratch root and checks what it installs: the program (stripped, hardened,
# and it runs), its compressed manual page (which man and mandoc read without
# a complaint), the changelog, copyright and README the manual page points
# to, the library it needs named as a dependency; and that the debugging
# symbols' package holds the symbols of exactly this program.
#   package_test.sh BUILD_DIR
set -eu
build=$1
scratch=$build/tests/scratch/package
rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$build" && cpack -G DEB -B "$scratch/out" --config CPackConfig.cmake >"$scratch/cpack.log" 2>&1) || {
    cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/scourix-rescue_*.deb)
ddeb=$(ls "$scratch"/out/scourix-rescue-dbgsym_*.ddeb)
echo "packages: $(basename "$deb") $(basename "$ddeb")"
dpkg-deb -f "$deb" Package | grep -qx scourix-rescue
dpkg-deb -f "$deb" Depends | grep -q libhivex0 || { echo "no libhivex0 dependency" >&2; exit 1; }
# A scratch root as dpkg would fill it.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/scourix-rescue
test -x "$program"
man=$root/usr/share/man/man1/scourix-rescue.1.gz
doc=$root/usr/share/doc/scourix-rescue
for f in "$man" "$doc/changelog.gz" "$doc/copyright" "$doc/README.md"; do
    test -s "$f" || { echo "not installed: ${f#"$root"}" >&2; exit 1; }
done
grep -q "Rescue scanner for Linux" "$doc/README.md"
"$program" --version | grep -qx "scourix-rescue 1.0.0"
if command -v readelf >/dev/null; then
    readelf -S "$program" | grep -q '\.debug_info' && { echo "the program is not stripped" >&2; exit 1; }
    readelf -d "$program" | grep -q 'BIND_NOW' || { echo "the program is not linked with -z now" >&2; exit 1; }
    readelf -l "$program" | grep -q 'GNU_RELRO' || { echo "the program has no RELRO" >&2; exit 1; }
    # The symbols' file is named after the program's build ID.
    id=$(readelf -n "$program" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
    dpkg-deb -c "$ddeb" | grep -q "usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug" ||
        { echo "the -dbgsym package holds no symbols for build ID $id" >&2; exit 1; }
fi
if command -v man >/dev/null; then
    warnings=$(man --warnings -l "$man" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || { echo "man page warnings: $warnings" >&2; exit 1; }
fi
if command -v mandoc >/dev/null; then
    gzip -dc "$man" | mandoc -Tlint || { echo "mandoc -Tlint finds fault with the manual page" >&2; exit 1; }
fi
# The installed program scans: an empty folder gives code 0.
mkdir -p "$scratch/empty"
"$program" "$scratch/empty" >/dev/null
echo "installed and runs"
