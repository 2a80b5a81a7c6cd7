#!/usr/bin/env bash
# readme_examples.sh BUILD_DIR HELPER_EXE
# The console program's README examples in a throwaway copy of the build's
# prefix: they plant samples in its system folder, set Run values and scan
# every fixed drive, which the shared prefix must not see.
set -uo pipefail
build=$(cd "$1" && pwd)
helper=$2
here=$(cd "$(dirname "$0")" && pwd)
tools="$here/../../tools"

. "$here/../support/prefix-clone.sh"
scx_clone readme-examples
python3 "$tools/readme-examples.py" wine "$here/../../README.md" "$build" "$helper"
