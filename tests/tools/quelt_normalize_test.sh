#!/bin/sh
# quelt-normalize as a user runs it on the live system: results on standard
# output, one record for each input, in input order (an empty one for a
# refusal); refusals on standard error with their reason; exit status 0, 1
# when a path was refused, 2 for bad usage; the library's log as --verbose, -q and
# QUELT_LOG_LEVEL set it; arguments and standard input go in batches, and
# a long input waits for the call budget and says so; --table
# with its header, columns and raw rows, the file system and root of each
# mapping and the mount points kept as they are.
#
# usage: quelt_normalize_test.sh <quelt-normalize>
set -u
tool="$1"
unset QUELT_LOG_LEVEL
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Runs the tool with the arguments given; status in $status, standard output
# in $tmp/out, standard error in $tmp/err.
run() {
    "$tool" "$@" >"$tmp/out" 2>"$tmp/err"
    status=$?
}
expect() {  # expect <status> <stdout> [<stderr>]
    [ "$status" -eq "$1" ] || fail "status $status, not $1 ($(cat "$tmp/err"))"
    [ "$(cat "$tmp/out")" = "$2" ] || fail "standard output: $(cat "$tmp/out")"
    [ $# -lt 3 ] || [ "$(cat "$tmp/err")" = "$3" ] || fail "standard error: $(cat "$tmp/err")"
}

# The test machine shows /var/tmp, /var/opt, /var/srv and /var/mnt under those
# names only (its /tmp, /opt, /srv and /mnt are other directories): no fold.

# Arguments, each through pathNormalize.
run /tmproot/quelt-none etc/x /var/tmp/quelt-none /
expect 0 "/sysroot/quelt-none
etc/x
/var/tmp/quelt-none
/" ""
run -- -x
expect 0 "-x"

# Refused paths, each with its reason and an empty line in its place; the
# others are still answered.
long=$(printf "/%04095d" 0 | cut -c1-4096)
run /a/../b etc/y "" "$long" ./x "${long%?}"
expect 1 "
etc/y



${long%?}" 'quelt-normalize: refused /a/../b: it has a "." or ".." component
quelt-normalize: refused an empty path: it is empty
quelt-normalize: refused '"$long"': it is 4096 bytes or longer
quelt-normalize: refused ./x: it has a "." or ".." component'

# Standard input: lines, or NUL-ended paths with -0, in batches; "-" is
# standard input too. Refusals name the line or the number of the path.
printf '/tmproot/quelt-none\netc/x\n/var/srv/y' >"$tmp/in"
run <"$tmp/in"
expect 0 "/sysroot/quelt-none
etc/x
/var/srv/y" ""
run - <"$tmp/in"
expect 0 "/sysroot/quelt-none
etc/x
/var/srv/y"
printf '/a/b\n/b/../c\n\nd\n' >"$tmp/in"
run <"$tmp/in"
expect 1 "/a/b


d" 'quelt-normalize: line 2: refused /b/../c: it has a "." or ".." component
quelt-normalize: line 3: refused an empty path: it is empty'
printf 'a\nb\0/var/mnt/c\0/x/./y\0' >"$tmp/in"
"$tool" -0 <"$tmp/in" 2>"$tmp/err" | od -An -c | tr -s ' ' >"$tmp/out"
[ "$(cat "$tmp/out")" = " a \\n b \\0 / v a r / m n t / c \\0 \\0" ] || fail "-0 output: $(cat "$tmp/out")"
expected='quelt-normalize: path 3: refused /x/./y: it has a "." or ".." component'
[ "$(cat "$tmp/err")" = "$expected" ] || fail "-0 refusal: $(cat "$tmp/err")"
printf 'a\0b\nc\n' >"$tmp/in"
run <"$tmp/in"
expect 1 "
c" 'quelt-normalize: line 1: refused a\x00b: it holds a NUL byte'
run </dev/null
expect 0 "" ""

seq 1 2500 | sed 's|^|/var/tmp/|' >"$tmp/in"
run <"$tmp/in"
[ "$status" -eq 0 ] || fail "status $status for 2500 paths"
seq 1 2500 | sed 's|^|/var/tmp/|' | cmp -s - "$tmp/out" || fail "2500 paths not answered in order"
[ ! -s "$tmp/err" ] || fail "2500 paths: $(cat "$tmp/err")"

# A reader that goes away: the program ends at once, silently by SIGPIPE;
# where SIGPIPE is ignored (as under systemd) it stops reading as well, with
# status 1 and the reason. Output that cannot be written names its reason.
for ignored in no yes; do
    yes /var/tmp/x | ( [ $ignored = no ] || trap '' PIPE; exec timeout 10 "$tool" 2>"$tmp/err" ) |
        head -1 >"$tmp/out"
    [ "$(cat "$tmp/out")" = /var/tmp/x ] || fail "SIGPIPE ignored=$ignored: $(cat "$tmp/out")"
    if [ $ignored = no ]; then
        [ ! -s "$tmp/err" ] || fail "a reader that went away: $(cat "$tmp/err")"
    else
        [ "$(cat "$tmp/err")" = "quelt-normalize: cannot write to standard output: Broken pipe" ] ||
            fail "with SIGPIPE ignored: $(cat "$tmp/err")"
    fi
done
for args in "/x" "-" "--json --table"; do
    echo /x | "$tool" $args >/dev/full 2>"$tmp/err"
    status=$?
    [ "$status" -eq 1 ] || fail "status $status for $args into /dev/full"
    grep -qx "quelt-normalize: cannot write to standard output: No space left on device" "$tmp/err" ||
        fail "$args into /dev/full: $(cat "$tmp/err")"
done

# Arguments go to the library as standard input does, in batches of up to
# 1000 (the library logs each batch's size at level 1), not one call each.
set --
for i in $(seq 1 1500); do set -- "$@" "/var/opt/p$i"; done
run --verbose --verbose "$@"
[ "$status" -eq 0 ] || fail "status $status for 1500 arguments: $(head -3 "$tmp/err")"
seq 1 1500 | sed 's|^|/var/opt/p|' | cmp -s - "$tmp/out" || fail "1500 arguments not answered in order"
[ "$(grep -o 'batchPathNormalize:[0-9]* start batch path normalize, total count: [0-9]*$' "$tmp/err" |
    sed 's/.* //')" = "1000
500" ] || fail "1500 arguments are not two batches: $(grep -c 'start batch' "$tmp/err")"
! grep -q ' pathNormalize:' "$tmp/err" || fail "an argument went to pathNormalize alone"

# 200000 paths are 200 calls, 100 more than the burst the library allows:
# the program waits for the budget (the library logs each refusal it makes
# meanwhile at level 2, which --verbose shows), says once that it waits, and
# answers them all. A shorter input (2500 paths above) waits for nothing.
# The paths are relative, which the library answers without reading the
# mount table, so that the calls come faster than the budget refills also
# on a loaded machine.
seq 1 200000 | sed 's|^|var/tmp/|' >"$tmp/in"
run --verbose <"$tmp/in"
[ "$status" -eq 0 ] || fail "status $status for 200000 paths: $(head -3 "$tmp/err")"
cmp -s "$tmp/in" "$tmp/out" || fail "200000 paths not answered in order"
grep -q 'pathNormalize call rate limit exceeded, rejecting request' "$tmp/err" ||
    fail "the budget never ran out, so nothing waited"
# Each refusal is one wait of 10 ms; more than 20 of them pass the 0.2 s
# after which the program says so. A slow build (a sanitizer's) may refill
# the budget as fast as it spends it, and then need not say it.
waited=$(grep -c 'pathNormalize call rate limit exceeded, rejecting request' "$tmp/err")
said=$(grep -c '^quelt-normalize: ' "$tmp/err")
if [ "$waited" -gt 20 ]; then
    [ "$said" -eq 1 ] &&
        grep -qx "quelt-normalize: waiting for the library's call-rate limit (100 calls at once, one more every 10 ms)" "$tmp/err" ||
        fail "the wait for the budget is not said once: $(grep '^quelt-normalize: ' "$tmp/err")"
else
    [ "$said" -le 1 ] || fail "the wait for the budget is said $said times"
fi

# The library's log: errors only by default, none with -q, more with --verbose.
run /x
expect 0 "/x" ""
run -q /x
expect 0 "/x" ""
run --verbose --verbose /x
grep -q 'batchPathNormalize:[0-9]* the 0-th input path: /x$' "$tmp/err" || fail "--verbose twice: $(cat "$tmp/err")"
QUELT_LOG_LEVEL=1 "$tool" /x 2>"$tmp/err" >/dev/null
grep -q 'input path: /x$' "$tmp/err" || fail "QUELT_LOG_LEVEL=1 is not followed"
QUELT_LOG_LEVEL=1 "$tool" -q /x 2>"$tmp/err" >/dev/null
[ ! -s "$tmp/err" ] || fail "-q does not win over QUELT_LOG_LEVEL: $(cat "$tmp/err")"
# A level that is no number counts as none given, and the program says so
# once, not once a record.
for level in "" abc 2x; do
    QUELT_LOG_LEVEL=$level "$tool" /x /y >"$tmp/out" 2>"$tmp/err"
    status=$?
    expect 0 "/x
/y" "quelt-normalize: QUELT_LOG_LEVEL='$level' is not a level (0 to 3, negative for none); showing errors only"
done
echo /x | "$tool" --verbose --verbose 2>"$tmp/err" >/dev/null
grep -q 'normalized path' "$tmp/err" && fail "--verbose twice shows per-item records"
echo /x | "$tool" --verbose --verbose --verbose 2>"$tmp/err" >/dev/null
grep -q 'the 0-th normalized path: /x$' "$tmp/err" || fail "--verbose three times: $(cat "$tmp/err")"

# Bad usage: status 2, the problem in words and a pointer to --help.
try_usage() {  # try_usage <first line of standard error> <arguments...>
    message=$1
    shift
    "$tool" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
    status=$?
    [ "$status" -eq 2 ] || fail "status $status for bad usage: $*"
    [ "$(head -1 "$tmp/err")" = "quelt-normalize: $message" ] ||
        fail "for $*: $(head -1 "$tmp/err")"
    [ "$(tail -1 "$tmp/err")" = "Try 'quelt-normalize --help' for more information." ] ||
        fail "no pointer to --help for $*"
    [ ! -s "$tmp/out" ] || fail "output for bad usage: $*"
}
try_usage "--table takes no PATH" --table extra
try_usage "--explain and --table exclude each other" --explain --table
try_usage "-0 is for paths on standard input; give no PATH, or -" -0 /x
try_usage "-0 is for paths on standard input; with --demo give the PATH -" --demo -0
try_usage "--table reads no paths, so -0 has nothing to do" -0 --table
try_usage "--verbose and -q exclude each other" --verbose -q
try_usage "unrecognized option '--nope'" --nope
try_usage "invalid option -- 'x'" -x
try_usage "option '--table' doesn't allow an argument" --table=yes

try_usage "-r shapes the text of --table" -r /x
try_usage "-r shapes the text of --table" --json-lines --table -r
try_usage "-o picks the columns of --table, or the members of its JSON records" -o from /x
try_usage "-n leaves out the schema line of --json-lines; a --json document keeps its schema" --json --table -n
try_usage "-n leaves out the header row of --table, or the schema line of --json-lines" -n /x
try_usage "unknown column: 'size' (columns: FROM, TO, ORIGIN, SECTION, MAJ:MIN, FSROOT, SECTION-PATH, LAYER)" --table -o from,size
try_usage "unknown column: '' (columns: FROM, TO, ORIGIN, SECTION, MAJ:MIN, FSROOT, SECTION-PATH, LAYER)" --table -o +
try_usage "-N takes a process id, not 'x'" -N x /a
try_usage "-N answers in another process's mount namespace; --demo has its own" -N 1 --demo
try_usage "--poll takes a number of milliseconds, not '-1'" --poll=-1
try_usage "--poll takes a number of milliseconds, not '1.5'" -p1.5
try_usage "--poll takes no PATH, and '1s' is no number of milliseconds (--poll=MS, --poll MS or -pMS)" --poll 1s
# The letters that findmnt gives another meaning (--types, --nofsroot,
# --evaluate, --canonicalize) mean nothing here.
for letter in t v e c; do
    try_usage "invalid option -- '$letter'" -$letter
done
try_usage "--poll writes text: its changes have no JSON form" --poll --json
try_usage "--poll shows the table; it has no --reverse" --poll --reverse
try_usage "--table and --reverse exclude each other" --table --reverse
try_usage "--check takes one FILE at most" --check a b
try_usage "--explain and --check exclude each other" --check --explain
try_usage "--check looks at this system's configuration; it has no --demo" --demo --check

# --poll's time limit in milliseconds, as --poll=MS, -pMS, or apart.
for args in "--poll=0" "-p0" "--poll 0" "-p 0" "-n --poll 0 -r"; do
    # shellcheck disable=SC2086
    run $args
    [ "$status" -eq 0 ] || fail "status $status for $args: $(cat "$tmp/err")"
done

run --help
[ "$status" -eq 0 ] && head -1 "$tmp/out" | grep -q '^Usage: quelt-normalize ' || fail "--help"
grep -qx 'Options:' "$tmp/out" || fail "--help has no Options: heading"
grep -q 'quelt-normalize(1)' "$tmp/out" || fail "--help does not name quelt-normalize(1)"
run --version
expect 0 "quelt-normalize (libquelt_core) 0.1.0" ""

# The bash completion: options, and the column names of -o in any case,
# also after --output= and across the ':' of MAJ:MIN, where bash splits the
# word.
completion="$(dirname "$0")/../../tools/quelt-normalize/completion.bash"
if command -v bash >/dev/null 2>&1; then
    while IFS='|' read -r words cur expected; do
        # shellcheck disable=SC2086
        got=$(bash -c '. "$1"; shift; COMP_WORDS=(quelt-normalize "$@"); COMP_CWORD=$#
            _quelt_normalize 2>/dev/null; echo "${COMPREPLY[*]}"' sh "$completion" $words "$cur")
        [ "$got" = "$expected" ] || fail "completion of '$words $cur': '$got', not '$expected'"
    done <<'EOF'
|--rev|--reverse
--table -o||FROM TO ORIGIN SECTION MAJ:MIN FSROOT SECTION-PATH LAYER
--table -o|fr|FROM
--table -o|from,s|from,SECTION from,SECTION-PATH
--table -o|+l|+LAYER
--table -o|+from,l|+from,LAYER
|--json|--json --json-lines
--table --output =|o|ORIGIN
--table -o|m|MAJ:MIN
--table -o from,maj :|m|MIN
--table -o maj|:|MIN
EOF
else
    echo "skipped: no bash for the completion"
fi

# The mappings of the live system; explanations of paths whose answer does
# not depend on its mounts (the demonstration's test explains mappings).
# Without a mapping, as findmnt when it finds nothing: no output at all,
# status 1.
run --table
if [ "$status" -eq 1 ]; then
    expect 1 "" "quelt-normalize: no mappings: no bind mount and no usable overlay configuration"
else
    [ "$status" -eq 0 ] || fail "--table fails: $(cat "$tmp/err")"
    head -1 "$tmp/out" | grep -Eq '^FROM +TO +ORIGIN +SECTION +MAJ:MIN +FSROOT$' ||
        fail "--table header: $(head -1 "$tmp/out")"
    run --table -o +layer,SECTION-PATH
    head -1 "$tmp/out" | grep -Eq '^FROM +TO +ORIGIN +SECTION +MAJ:MIN +FSROOT +LAYER +SECTION-PATH$' ||
        fail "--table -o +: $(head -1 "$tmp/out")"
fi
run --table -n -r -o origin,to
grep -q 'ORIGIN' "$tmp/out" && fail "--table -n shows a header"

# A backslash in text output is escaped too, so that a name holding the
# four characters \x09 reads otherwise than one holding a tab; -0 and
# JSON give the bytes.
run 'a\x09b' "$(printf 'a\tb')"
expect 0 'a\x5cx09b
a\x09b' ""

# A bind mount whose source holds a newline and a blank, in a mount
# namespace of its own: one row, the bytes escaped as findmnt escapes them.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    mkdir "$tmp/new
line x" "$tmp/shown"
    unshare -m --propagation private sh -c '
        mount --bind "$1/new
line x" "$1/shown" && "$2" --table -r -o from,to,origin' sh "$tmp" "$tool" >"$tmp/out" 2>"$tmp/err"
    status=$?
    expect 0 "FROM TO ORIGIN
$tmp/new\x0aline\x20x $tmp/shown bind-mount"
    unshare -m --propagation private sh -c '
        mount --bind "$1/new
line x" "$1/shown" && "$2" --table -n' sh "$tmp" "$tool" >"$tmp/out" 2>"$tmp/err"
    status=$?
    # The content's file system and root: those of the mount that holds
    # $tmp, with the rest of the path below its mount point.
    at=$(findmnt -n -o TARGET --target "$tmp")
    dev=$(findmnt -n -o MAJ:MIN --target "$tmp" | tr -d ' ')
    rest=${tmp#"$at"}
    [ "$at" = / ] && rest=$tmp
    root=$(findmnt -n -o FSROOT --target "$tmp")
    root=${root%/}$rest
    expect 0 "$tmp/new\x0aline x $tmp/shown bind-mount  $dev $root/new\x0aline x"

    # A mount point that shows its own content below a from-prefix is kept
    # as it is: what lies below it maps onto itself.
    mkdir -p "$tmp/src/own" "$tmp/view"
    unshare -m --propagation private sh -c '
        mount --bind "$1/src" "$1/view" && mount -t tmpfs quelt-own "$1/src/own" &&
        "$2" --table -r -o from,to,origin,maj:min,fsroot && "$2" --json-lines --table &&
        "$2" --explain "$1/src/own/f" "$1/src/f" && "$2" --reverse --explain "$1/src/own/f"
        ' sh "$tmp" "$tool" >"$tmp/out" 2>"$tmp/err"
    status=$?
    expect 0 "FROM TO ORIGIN MAJ:MIN FSROOT
$tmp/src/own $tmp/src/own kept  
$tmp/src $tmp/view bind-mount $dev $root/src
{\"type\":\"schema\",\"schema\":2}
{\"type\":\"mapping\",\"from\":\"$tmp/src/own\",\"from_bytes\":null,\"to\":\"$tmp/src/own\",\"to_bytes\":null,\"origin\":\"kept\",\
\"section\":null,\"section_path\":null,\"device\":null,\"root\":null,\"root_bytes\":null}
{\"type\":\"mapping\",\"from\":\"$tmp/src\",\"from_bytes\":null,\"to\":\"$tmp/view\",\"to_bytes\":null,\"origin\":\"bind-mount\",\
\"section\":null,\"section_path\":null,\"device\":\"$dev\",\"root\":\"$root/src\",\"root_bytes\":null}
$tmp/src/own/f
  mapping:  $tmp/src/own -> $tmp/src/own  (mount point, kept as it is)
  result:   $tmp/src/own/f
$tmp/src/f
  mapping:  $tmp/src -> $tmp/view  (bind mount of $dev [$root/src])
  result:   $tmp/view/f
$tmp/src/own/f
  kept:     $tmp/src/own/f  (absent)
            from $tmp/src/own -> $tmp/src/own  (mount point, kept as it is)
  held by:  none: it does not exist" ""
else
    echo "skipped: the bind mounts need root"
fi
# --reverse in text: one line for each input, so that a pipeline pairs
# answers with inputs: the place that holds the path (none here), then each
# place after a tab; a refused path's line is empty.
printf '/quelt-none/x\nrel\n/quelt-none/y\n' | "$tool" --reverse >"$tmp/out" 2>"$tmp/err"
status=$?
expect 1 "$(printf '\t/quelt-none/x\n\n\t/quelt-none/y')" \
    'quelt-normalize: line 2: refused rel: it is not an absolute path'

run --explain etc/hosts /
expect 0 "etc/hosts
  kept:     relative path, left as it is
  result:   etc/hosts
/
  kept:     root path, left as it is
  result:   /" ""
run --explain /tmproot/quelt-none /var/tmp/quelt-none
expect 0 "/tmproot/quelt-none
  tmproot:  read as /sysroot/quelt-none
  mapping:  none applies
  result:   /sysroot/quelt-none
/var/tmp/quelt-none
  mapping:  none applies
  result:   /var/tmp/quelt-none" ""
echo ok
