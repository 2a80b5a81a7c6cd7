#!/usr/bin/env bash
# The release link of one pair of programs (scourix.exe and scourix-cli.exe,
# or the 64 pair): the runtime's win32 thread model, optimised, stripped, with
# no time stamp and no build path in the bytes. The release (tools/release.sh)
# and every test build (its sub-build, cmake/ShippedPrograms.cmake) link
# through here, so the programs the tests run, check and sign are the bytes
# the release ships.
#   tools/release-link.sh configure SOURCE_DIR BUILD_DIR TOOLCHAIN_FILE [CMAKE_ARG...]
#   tools/release-link.sh build BUILD_DIR
set -euo pipefail

usage() { echo "usage: $0 configure SOURCE_DIR BUILD_DIR TOOLCHAIN_FILE [CMAKE_ARG...] | build BUILD_DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage
step=$1
shift

# Any tool that would stamp a date takes the commit's.
dated() { # SOURCE_DIR
    SOURCE_DATE_EPOCH=$(git -C "$1" log -1 --format=%ct 2>/dev/null || echo 0)
    export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
}

case "$step" in
configure)
    [ $# -ge 3 ] || usage
    src=$(cd "$1" && pwd)
    mkdir -p "$2"
    out=$(cd "$2" && pwd)
    toolchain=$3
    shift 3
    dated "$src"
    cmake -S "$src" -B "$out" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF \
        "-DCMAKE_C_FLAGS=-ffile-prefix-map=$src=. -ffile-prefix-map=$out=." \
        "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$src=. -ffile-prefix-map=$out=." \
        "-DCMAKE_EXE_LINKER_FLAGS=-static -static-libgcc -static-libstdc++ -s" \
        "$@"
    ;;
build)
    [ $# -eq 1 ] || usage
    dated "$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt")"
    cmake --build "$1" --parallel 2 --target scourix scourix-cli
    ;;
*) usage ;;
esac
