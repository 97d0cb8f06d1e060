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
"$tool" --table extra >/dev/null 2>&1; [ $? -eq 2 ] || fail "no usage status"

# Standard input: lines, or NUL-ended paths with -0, in batches of 1000.
out=$(printf '/tmproot/quelt-none\netc/x\n/var/srv/y' | "$tool") || fail "status $? for stdin"
[ "$out" = "/sysroot/quelt-none
etc/x
/srv/y" ] || fail "unexpected output for stdin: $out"
out=$(printf 'a\nb\0/var/mnt/c\0' | "$tool" -0 | od -An -c | tr -s ' ')
[ "$out" = " a \\n b \\0 / m n t / c \\0" ] || fail "unexpected output for -0: $out"
[ -z "$("$tool" </dev/null)" ] || fail "output for empty stdin"

seq 1 2500 | sed 's|^|/var/tmp/|' >"${TMPDIR:-/tmp}/quelt-cli-$$"
out=$("$tool" <"${TMPDIR:-/tmp}/quelt-cli-$$"); status=$?
rm -f "${TMPDIR:-/tmp}/quelt-cli-$$"
[ "$status" -eq 0 ] || fail "status $status for 2500 paths"
[ "$out" = "$(seq 1 2500 | sed 's|^|/tmp/|')" ] || fail "2500 paths not answered in order"

err=$(printf 'a\n/b/../c\nd\n' | "$tool" 2>&1 >/dev/null); status=$?
[ "$status" -eq 1 ] || fail "status $status for a refused batch"
[ "$err" = "quelt-normalize: refused the batch of input paths 1 to 3" ] || fail "unexpected error: $err"
"$tool" --table >/dev/null || fail "--table fails"
echo ok
