#!/bin/sh
# Checks with readelf that ELF files were built hardened:
#   - position independent (ELF type DYN: a shared object or a PIE);
#   - full RELRO: a GNU_RELRO segment, and BIND_NOW in the dynamic section;
#   - a GNU_STACK segment that is not executable; no text relocations;
#   - stack protector: __stack_chk_fail is referenced;
#   - with --fortify: no formatted-output call of the C library that
#     _FORTIFY_SOURCE=2 always turns into its __*_chk form is left in the
#     plain form (code without such calls has nothing to show here);
#   - with --opt FLAG: every C and C++ unit recorded in the debug
#     information was compiled with FLAG, -fstack-protector-strong and
#     -fPIC or -fPIE (skipped for files without debug information).
#
# Usage: check_hardening.sh [--fortify] [--opt -O2] FILE...
set -u

fortify=no
opt=
while [ $# -gt 0 ]; do
    case "$1" in
        --fortify) fortify=yes; shift ;;
        --opt) opt="$2"; shift 2 ;;
        --) shift; break ;;
        -*) echo "check_hardening: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: check_hardening.sh [--fortify] [--opt FLAG] FILE..." >&2; exit 2; }

# Functions that glibc's fortify level 2 always replaces by __<name>_chk.
always_fortified="printf fprintf vprintf vfprintf dprintf vdprintf vsprintf vsnprintf"

failures=0
fail() {
    echo "FAIL $file: $*"
    failures=$((failures + 1))
}

undefined_functions() {
    # Names (without @version) of the functions the file imports.
    readelf --dyn-syms -W "$1" |
        awk '$7 == "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' | sort -u
}

for file in "$@"; do
    before=$failures
    if [ ! -f "$file" ]; then
        fail "no such file"
        continue
    fi
    header=$(readelf -hW "$file") || { fail "not an ELF file"; continue; }
    segments=$(readelf -lW "$file")
    dynamic=$(readelf -dW "$file")
    imports=$(undefined_functions "$file")

    echo "$header" | grep -Eq 'Type:[[:space:]]+DYN' ||
        fail "not position independent (ELF type is not DYN)"
    echo "$segments" | grep -q 'GNU_RELRO' ||
        fail "no GNU_RELRO segment"
    echo "$dynamic" | grep -Eq '\(FLAGS\)[[:space:]].*BIND_NOW|\(FLAGS_1\)[[:space:]].*NOW' ||
        fail "not linked with BIND_NOW (-z now)"
    echo "$dynamic" | grep -q 'TEXTREL' &&
        fail "has text relocations"
    stack=$(echo "$segments" | awk '$1 == "GNU_STACK" { print $7 }')
    case "$stack" in
        "") fail "no GNU_STACK segment (stack executable by default)" ;;
        *E*) fail "executable stack (GNU_STACK flags $stack)" ;;
    esac
    echo "$imports" | grep -qx '__stack_chk_fail' ||
        fail "no reference to __stack_chk_fail (built without a stack protector?)"

    if [ "$fortify" = yes ]; then
        for name in $always_fortified; do
            echo "$imports" | grep -qx "$name" &&
                fail "calls $name unfortified (built without _FORTIFY_SOURCE?)"
        done
        checked=$(echo "$imports" | grep -c '^__.*_chk$')
        echo "     $file: $checked fortified libc references"
    fi

    if [ -n "$opt" ]; then
        producers=$(readelf --debug-dump=info "$file" 2>/dev/null |
            sed -n 's/.*DW_AT_producer[^:]*:.*: \(GNU C.*\)$/\1/p' | sort -u)
        if [ -z "$producers" ]; then
            echo "     $file: no debug information, compile flags not checked"
        else
            problems=$(echo "$producers" | while IFS= read -r producer; do
                # The last of competing options is the one that counted.
                words=$(echo "$producer" | tr ' ' '\n')
                last_opt=$(echo "$words" | grep -E '^-O' | tail -n 1)
                last_ssp=$(echo "$words" | grep -E '^-f(no-)?stack-protector' | tail -n 1)
                last_pic=$(echo "$words" | grep -E '^-f(no-)?(pic|PIC|pie|PIE)$' | tail -n 1)
                [ "$last_opt" = "$opt" ] || echo "a unit lacks $opt: $producer"
                [ "$last_ssp" = -fstack-protector-strong ] ||
                    echo "a unit lacks -fstack-protector-strong: $producer"
                case "$last_pic" in
                    -fPIC | -fPIE) ;;
                    *) echo "a unit lacks -fPIC/-fPIE: $producer" ;;
                esac
            done)
            [ -z "$problems" ] || fail "$problems"
        fi
    fi
    [ "$failures" -eq "$before" ] && echo "ok   $file"
done

if [ "$failures" -ne 0 ]; then
    echo "check_hardening: $failures problem(s)"
    exit 1
fi
exit 0
