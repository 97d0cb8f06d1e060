#!/bin/sh
# quelt-normalize as a user runs it: results on standard output, in order,
# refusals on standard error with exit status 1.
set -u
tool="$1"
export QUELT_LOG_LEVEL=-1
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$tool" /tmproot/quelt-none etc/x /var/tmp/quelt-none) || fail "status $? for good paths"
[ "$out" = "/sysroot/quelt-none
etc/x
/tmp/quelt-none" ] || fail "unexpected output: $out"

err=$("$tool" /a/../b etc/y 2>&1 >/dev/null); status=$?
[ "$status" -eq 1 ] || fail "status $status for a refused path"
[ "$err" = "quelt-normalize: refused: /a/../b" ] || fail "unexpected error text: $err"
[ "$("$tool" /a/../b etc/y 2>/dev/null)" = "etc/y" ] || fail "the path after a refusal is lost"

[ "$("$tool" -- -x)" = "-x" ] || fail "-- does not let -x through"
"$tool" >/dev/null 2>&1; [ $? -eq 2 ] || fail "no arguments: no usage status"
"$tool" --table >/dev/null || fail "--table fails"
echo ok
