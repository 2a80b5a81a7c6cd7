#!/usr/bin/env bash
# tools/contain.sh against a file system mounted apart from the root: in a
# private user and mount namespace of its own, a small tmpfs is mounted over
# a folder outside the build folder (as a separate /home would be), and
# contain.sh is entered there, in each way it can make its namespace. Inside,
# a write to the tmpfs must fail while the build folder, /tmp and /dev/shm
# take writes and a nested user namespace still works; afterwards the tmpfs
# must be as writable for the caller as before.
#   contain_test.sh BUILD_DIR TOOLS_DIR
# Exit 77 (skipped) where no user namespace can be made.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }

build=$(cd "$1" && pwd -P) || fail "no build folder $1"
tools=$(cd "$2" && pwd) || fail "no tools folder $2"
. "$tools/wine-env.sh"
work="$build/contain-test"
rm -rf -- "$work"
mkdir -p "$work/build" || fail "cannot make $work"
trap 'rm -rf -- "$work"' EXIT

# Where the separate file system goes: a folder every Debian system has,
# outside the build folder and the scratch folders that stay writable.
mountpoint=""
for candidate in /home /srv /mnt /opt; do
    [ -d "$candidate" ] && mountpoint=$candidate && break
done
[ -n "$mountpoint" ] || { echo "SKIPPED: no folder to mount a file system on"; exit 77; }
if ! unshare --user --map-root-user --mount --propagation private true 2>/dev/null; then
    echo "SKIPPED: no private user and mount namespace can be made here"
    exit 77
fi

# Each way contain.sh makes its namespace: plain (a mount namespace, as root
# where i386 code runs or is skipped) and emulated (a user namespace too, in
# which the tmpfs's flags are locked and must be kept). The second only where
# this host takes that way.
modes=(none)
if [ "$SCX_I386_MODE" = emulated ]; then
    modes+=(emulated)
else
    echo "note: the emulated way is not tried: this host is $SCX_I386_MODE ($SCX_I386_WHY)"
fi

# Runs in the private namespace, with the tmpfs mounted; prints one line per
# finding, and "inside: ..." for what contain.sh's command saw.
scenario=$(cat <<'EOF'
set -u
mount -t tmpfs -o size=1m,nosuid,nodev scx-contain-test "$MOUNTPOINT" || { echo "no tmpfs"; exit 3; }
touch "$MOUNTPOINT/before" && echo "before: tmpfs writable"
SCX_CONTAINED= SCX_I386_MODE=$MODE bash "$TOOLS/contain.sh" "$WORK/build" bash -c '
    touch "$1/escaped" 2>/dev/null && echo "inside: tmpfs writable"
    touch "$2/kept" && echo "inside: build writable"
    f=$(mktemp /tmp/scx-contain.XXXXXX) && rm -f "$f" && echo "inside: /tmp writable"
    touch /dev/shm/scx-contain-$$ && rm -f /dev/shm/scx-contain-$$ && echo "inside: /dev/shm writable"
    echo x >/dev/null && echo "inside: /dev/null takes writes"
    unshare --user --map-root-user true && echo "inside: nested user namespace"
    exit 0' contained "$MOUNTPOINT" "$WORK/build"
echo "contain: exit $?"
[ ! -e "$MOUNTPOINT/escaped" ] || echo "after: a file escaped onto the tmpfs"
touch "$MOUNTPOINT/after" && echo "after: tmpfs writable"
EOF
)

for mode in "${modes[@]}"; do
    out=$(MOUNTPOINT=$mountpoint MODE=$mode TOOLS=$tools WORK=$work \
        unshare --user --map-root-user --mount --propagation private bash -c "$scenario" 2>&1)
    echo "--- $mode"
    echo "$out"
    expected="before: tmpfs writable
inside: build writable
inside: /tmp writable
inside: /dev/shm writable
inside: /dev/null takes writes
inside: nested user namespace
contain: exit 0
after: tmpfs writable"
    actual=$(grep -E '^(before|inside|after|contain: exit)' <<<"$out")
    [ "$actual" = "$expected" ] || fail "$mode: expected
$expected"
    [ -f "$work/build/kept" ] || fail "$mode: the build folder's file is not there afterwards"
    rm -f "$work/build/kept"
    echo "ok: $mode: the separate tmpfs was read-only inside and writable before and after"
done
