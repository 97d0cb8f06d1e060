#!/bin/sh
# quelt_core(3)'s NAME section gives every function a line of its own, as
# whatis(1) shows them: "name - what it does", each name once, and no two
# names the same words.
#
# usage: whatis_check.sh <lexgrog> <quelt_core.3> <function>...
set -u
lexgrog=$1
page=$2
shift 2
lines=$("$lexgrog" "$page" | sed -n 's/^[^"]*"\(.*\)"$/\1/p')
for name in quelt_core "$@"; do
    count=$(printf '%s\n' "$lines" | grep -c "^$name - .")
    [ "$count" -eq 1 ] || { echo "FAIL: $name has $count whatis lines" >&2; exit 1; }
done
duplicates=$(printf '%s\n' "$lines" | sed 's/^[^ ]* - //' | sort | uniq -d)
[ -z "$duplicates" ] || { echo "FAIL: said of several names: $duplicates" >&2; exit 1; }
echo "ok"
