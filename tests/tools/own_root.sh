#!/bin/sh
# Runs a command in a root of its own, in a private mount namespace: the
# host's system directories bound in read-only, an empty /tmp, the build's
# programs at their own paths, and /ostree/pkgs holding the overlay
# configuration given. Everything goes with the namespace when the command
# ends, and the empty directory that held the root in $TMPDIR goes after
# it. Needs root.
#
# usage: own_root.sh [--no-proc] [--config FILE] [--config-dir] [--mode MODE]
#                    [--before SCRIPT] [--bind DIR]... -- COMMAND...
#   --no-proc      no /proc in the root
#   --config FILE  FILE as /ostree/pkgs/system-ovl.conf (--mode: its mode)
#   --config-dir   a directory in its place
#   --before       a shell script run before the command, outside the root,
#                  with ROOT naming it (to mount overlays in it, say)
#   --bind DIR     DIR of the host at the same path in the root
set -eu
proc=yes config= config_dir=no mode=0644 before= binds=
while [ $# -gt 0 ]; do
    case $1 in
    --no-proc) proc=no; shift ;;
    --config) config=$2; shift 2 ;;
    --config-dir) config_dir=yes; shift ;;
    --mode) mode=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --bind) binds="$binds $2"; shift 2 ;;
    --) shift; break ;;
    *) echo "own_root.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
# The root's directory is made here, outside the namespace, so that it can
# be removed here once the namespace is gone.
ROOT=$(mktemp -d)
trap 'rmdir "$ROOT"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
export proc config config_dir mode before binds ROOT
status=0
unshare --mount --propagation private sh -eu -c '
mount -t tmpfs tmpfs "$ROOT"
for dir in bin sbin lib lib32 lib64 libx32 usr etc dev; do
    if [ -L "/$dir" ]; then
        ln -s "$(readlink "/$dir")" "$ROOT/$dir"
    elif [ -d "/$dir" ]; then
        mkdir "$ROOT/$dir"
        mount --rbind -o ro "/$dir" "$ROOT/$dir"
    fi
done
mkdir -m 1777 "$ROOT/tmp"
for dir in $binds; do
    mkdir -p "$ROOT$dir"
    mount --bind "$dir" "$ROOT$dir"
done
mkdir "$ROOT/proc"
[ "$proc" = no ] || mount -t proc proc "$ROOT/proc"
mkdir -p "$ROOT/ostree/pkgs"
if [ "$config_dir" = yes ]; then
    mkdir "$ROOT/ostree/pkgs/system-ovl.conf"
elif [ -n "$config" ]; then
    cp "$config" "$ROOT/ostree/pkgs/system-ovl.conf"
    chmod "$mode" "$ROOT/ostree/pkgs/system-ovl.conf"
fi
[ -z "$before" ] || sh -eu -c "$before"
exec chroot "$ROOT" "$@"
' own-root "$@" || status=$?
exit "$status"
