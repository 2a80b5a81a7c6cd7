#!/usr/bin/env bash
# Runs a command in a private mount namespace where every file system is
# read-only, however it is mounted (the root, a separate /home, a tmpfs),
# except the build folder and the scratch places Wine and the virtual display
# need (/tmp, /dev/shm, /var/lib/xkb). /proc stays writable, since a nested
# user namespace writes its identity maps there, but /proc/sys does not;
# device nodes work on a read-only /dev. The tests delete files and registry
# values: whatever a test or the program does wrong, nothing outside the build
# folder can change. Nested calls run the command as is.
# Where i386 code is emulated (tools/wine-env.sh), the namespace is also a
# private user namespace whose own binfmt_misc hands i386 programs to qemu;
# the host's binfmt_misc is never touched.
#   tools/contain.sh BUILD_DIR COMMAND [ARG...]
set -euo pipefail
self=$(readlink -f "$0")
tools=$(dirname "$self")

# Every mount point one can reach, NUL-separated, each with the flags of the
# mount one reaches there (the topmost, where several share a place). Read
# through statvfs: the mount table's order does not say which is on top.
mount_points() {
    python3 - <<'PY'
import os, re, sys
flags = [(os.ST_RDONLY, "ro"), (os.ST_NOSUID, "nosuid"), (os.ST_NODEV, "nodev"),
         (os.ST_NOEXEC, "noexec"), (os.ST_NOATIME, "noatime"),
         (os.ST_NODIRATIME, "nodiratime"), (os.ST_RELATIME, "relatime")]
seen = set()
with open("/proc/self/mountinfo", "rb") as table:
    for line in table:
        fields = line.split(b" ")
        # An automount point is a trigger, not a file system: what it mounts
        # is listed apart.
        if fields[fields.index(b"-") + 1] == b"autofs":
            continue
        raw = fields[4]
        point = re.sub(rb"\\([0-7]{3})", lambda m: bytes([int(m.group(1), 8)]), raw)
        if point in seen:
            continue
        seen.add(point)
        try:
            found = os.statvfs(point).f_flag
        except OSError:
            continue  # out of this user's reach, and so of everything it runs
        names = [name for bit, name in flags if found & bit]
        if not found & os.ST_RDONLY:
            names.insert(0, "rw")
        names = ",".join(names)
        sys.stdout.buffer.write(point + b"\0" + names.encode() + b"\0")
PY
}

# Inside the new namespace: the mounts, the proof, then the command.
inside() {
    local build=$1 folder target options flags flag
    shift
    fail() { echo "contain: $*" >&2; exit 97; }
    if [ "$SCX_I386_MODE" = emulated ]; then
        scx_register_i386_emulation || fail "could not register the i386 emulation"
    fi
    # The folders that stay writable become mounts of their own, with
    # whatever is mounted below them, so that making their parents read-only
    # leaves them be.
    keep=()
    for folder in "$build" /tmp /dev/shm /var/lib/xkb; do
        [ -d "$folder" ] || continue
        folder=$(readlink -f "$folder")
        mount --rbind "$folder" "$folder" || fail "cannot keep $folder writable"
        keep+=("$folder")
    done
    mount --rbind /proc/sys /proc/sys || fail "cannot set /proc/sys apart"

    # Each mount read-only by itself: its own flags only, never the file
    # system beneath (which the host shares). The flags it has are kept, as a
    # user namespace may not drop those its mounts were locked with.
    while IFS= read -r -d '' target && IFS= read -r -d '' options; do
        writable_by_design "$target" && continue
        case ",$options," in *,ro,*) continue ;; esac
        flags=remount,bind,ro
        for flag in ${options//,/ }; do
            [ "$flag" = rw ] || flags+=",$flag"
        done
        mount -o "$flags" "$target" || fail "cannot make $target read-only"
    done < <(mount_points)

    # Proof before anything runs: the build folder is writable, every other
    # mount one can reach is read-only.
    probe="$build/.scx-contain-probe"
    { touch "$probe" && rm -f "$probe"; } || fail "build folder not writable"
    local root_seen=0
    while IFS= read -r -d '' target && IFS= read -r -d '' options; do
        [ "$target" != / ] || root_seen=1
        writable_by_design "$target" && continue
        case ",$options," in *,ro,*) ;; *) fail "$target is still writable" ;; esac
    done < <(mount_points)
    [ $root_seen = 1 ] || fail "the mounts could not be listed"
    if touch /.scx-contain-probe 2>/dev/null; then
        rm -f /.scx-contain-probe
        fail "the file system is still writable"
    fi
    exec "$@"
}

# /proc itself, and whatever lies at or below a folder that stays writable.
writable_by_design() {
    local k
    [ "$1" != /proc ] || return 0
    for k in "${keep[@]}"; do
        case "$1" in "$k" | "$k"/*) return 0 ;; esac
    done
    return 1
}

if [ "${1:-}" = --inside ]; then
    shift
    . "$tools/wine-env.sh"
    inside "$@"
fi

mkdir -p "$1"
build=$(cd "$1" && pwd -P); shift
if [ "${SCX_CONTAINED:-}" = "$build" ]; then
    exec "$@"
fi
. "$tools/wine-env.sh"
export SCX_CONTAINED="$build"
if [ "$SCX_I386_MODE" = emulated ]; then
    enter=(unshare --user --map-root-user --mount --propagation private --fork --)
else
    enter=(unshare -m --propagation private --)
fi
exec "${enter[@]}" bash "$self" --inside "$build" "$@"
