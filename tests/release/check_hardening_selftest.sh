#!/bin/sh
# Shows that check_hardening.sh rejects each kind of unhardened build: it
# builds one small probe hardened, and then once more for each protection
# left out, and expects the checker to pass the first and fail every other.
#
# Usage: check_hardening_selftest.sh CC CHECKER PROBE_SOURCE
set -u
cc="$1"
checker="$2"
source="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

hardened="-O2 -g -fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2"
links="-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack"

# name | what the checker must say ("" for a pass) | compile and link flags
cases="
hardened shared object||-shared -fPIC $hardened $links
hardened executable||-fPIE -pie $hardened $links
without stack protector|__stack_chk_fail|-shared -fPIC $hardened -fno-stack-protector $links
without _FORTIFY_SOURCE|calls vsnprintf unfortified|-shared -fPIC $hardened -U_FORTIFY_SOURCE $links
lazy binding|BIND_NOW|-shared -fPIC $hardened -Wl,-z,relro -Wl,-z,lazy -Wl,-z,noexecstack
without RELRO|no GNU_RELRO|-shared -fPIC $hardened -Wl,-z,norelro -Wl,-z,now -Wl,-z,noexecstack
executable stack|executable stack|-shared -fPIC $hardened -Wl,-z,relro -Wl,-z,now -Wl,-z,execstack
not position independent|not position independent|-fno-pie -no-pie $hardened $links
optimized below -O2|lacks -O2|-shared -fPIC $hardened -O1 $links
"

n=0
echo "$cases" | while IFS='|' read -r name expected flags; do
    [ -n "$name" ] || continue
    n=$((n + 1))
    out="$work/probe$n"
    # shellcheck disable=SC2086
    if ! "$cc" $flags -o "$out" "$source" 2>"$work/cc.log"; then
        echo "FAIL $name: the probe does not build"; cat "$work/cc.log"
        echo x >> "$work/failed"
        continue
    fi
    "$checker" --fortify --opt -O2 "$out" > "$work/check.log" 2>&1
    status=$?
    if [ -z "$expected" ] && [ "$status" -eq 0 ]; then
        echo "ok   $name: passes"
    elif [ -n "$expected" ] && [ "$status" -ne 0 ] && grep -q "FAIL.*$expected" "$work/check.log"; then
        echo "ok   $name: rejected ($expected)"
    else
        echo "FAIL $name: checker exit $status, expected ${expected:-a pass}"; cat "$work/check.log"
        echo x >> "$work/failed"
    fi
done

[ ! -s "$work/failed" ]
