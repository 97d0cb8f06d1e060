#!/bin/sh
# The include check passes a tree that looks down and fails each way of
# looking up or across.
#
#   check_include_direction_selftest.sh <check_include_direction.sh>
set -eu
check="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

tree() {
    rm -rf "$work/src" "$work/tool"
    mkdir -p "$work/src/base" "$work/src/mounts" "$work/src/overlay" \
        "$work/src/normalize" "$work/src/fileutil" "$work/tool"
    printf '#include <string>\n#include "base/b.h"\n' >"$work/src/mounts/m.cpp"
    printf '#include "base/b.h"\n#include "overlay/o.h"\n' >"$work/src/overlay/o.cpp"
    printf '#include "mounts/m.h"\n#include "overlay/o.h"\n' >"$work/src/normalize/n.cpp"
    printf '#include "quelt_core.h"\n#include "base/b.h"\n' >"$work/src/fileutil/f.cpp"
    printf '#include "normalize/mapping_trace.h"\n' >"$work/tool/t.cpp"
}

expect() {
    want="$1"
    shift
    if sh "$check" "$work/src" "$work/tool" 2>/dev/null; then got=pass; else got=fail; fi
    if [ "$got" != "$want" ]; then
        echo "expected $want: $*" >&2
        failures=$((failures + 1))
    fi
}

tree
expect pass "a tree that looks down"
for bad in 'mounts/x.cpp:overlay/o.h' 'overlay/x.h:mounts/m.h' 'base/x.h:mounts/m.h' \
    'mounts/x.cpp:normalize/n.h' 'fileutil/x.cpp:mounts/m.h' 'normalize/x.cpp:fileutil/f.h'; do
    tree
    file="${bad%%:*}"
    printf '#include "%s"\n' "${bad#*:}" >"$work/src/$file"
    expect fail "$file including ${bad#*:}"
done
tree
printf '  #  include "mounts/m.h"  // spaced\n' >"$work/src/overlay/y.cpp"
expect fail "an #include written with spaces"
tree
printf '#include "normalize/engine.h"\n' >"$work/tool/u.cpp"
expect fail "the tool including an engine header"

exit "$failures"
