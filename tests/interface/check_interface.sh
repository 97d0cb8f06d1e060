#!/bin/sh
# Checks the built shared library's interface against what its callers rely
# on: the file names and soname, the libraries it needs, the log function
# left to the host, load-time binding, its own calls bound to its own
# definitions, and exactly the exported symbols listed in
# abi/libquelt_core.symbols, each one a documented name.
#
# usage: check_interface.sh <directory of the built library> <abi directory>
set -u
LC_ALL=C
export LC_ALL

libdir=$1
abidir=$2
real=$libdir/libquelt_core.so.0.1.0
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for tool in readelf nm c++filt; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is missing (binutils)" >&2; exit 1; }
done

# Files: the real file, and the soname and development links onto it.
if [ ! -f "$real" ] || [ -L "$real" ]; then
    echo "FAIL: $real is not a regular file" >&2
    exit 1
fi
for link in libquelt_core.so.0 libquelt_core.so; do
    if [ ! -L "$libdir/$link" ]; then
        fail "$link is not a symbolic link"
    elif [ "$(readlink -f "$libdir/$link")" != "$(readlink -f "$real")" ]; then
        fail "$link does not lead to libquelt_core.so.0.1.0"
    fi
done

dynamic=$(readelf -dW "$real")

soname=$(printf '%s\n' "$dynamic" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')
[ "$soname" = "libquelt_core.so.0" ] || fail "soname is '$soname', not libquelt_core.so.0"

needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
printf '%s\n' "$needed" | grep -q '^libmount\.so' || fail "libmount is not needed: $needed"
# The host process carries the logging library; naming it would load a
# second copy or fail where it is installed elsewhere.
if printf '%s\n' "$needed" | grep -qi 'log'; then
    fail "a logging library is needed: $(printf '%s\n' "$needed" | grep -i log)"
fi

printf '%s\n' "$dynamic" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' ||
    fail "not linked with BIND_NOW (-z now)"
readelf -lW "$real" | grep -q 'GNU_RELRO' || fail "no RELRO segment (-z relro)"

nm -D --undefined-only "$real" | awk '{print $NF}' | grep -qx 'quelt_log_v2' ||
    fail "quelt_log_v2 is not left undefined"

# The library's calls of its own exported functions are bound to its own
# definitions when it is linked: no relocation is left for the loader to
# bind to a definition of the same name that the host may have.
own_functions=$(nm -D --defined-only "$real" | awk '$2 == "T" {print $3}' | sed 's/@.*//' | sort -u)
bound_late=$(readelf -rW "$real" | awk '/JUMP_SLOT|GLOB_DAT/ {print $5}' | sed 's/@.*//' | sort -u)
interposable=$(printf '%s\n%s\n' "$own_functions" "$bound_late" | sort | uniq -d)
[ -z "$interposable" ] ||
    fail "calls of its own exported functions are bound at load time (-Bsymbolic-functions):
$(printf '%s\n' "$interposable" | c++filt)"

# Exported definitions, demangled, without version suffix; the version
# node itself (type A) is no symbol of the interface.
exported=$(nm -D --defined-only "$real" | awk '$2 != "A" {print $3}' | sed 's/@.*//' |
    c++filt | sort)
listed_file=$abidir/libquelt_core.symbols
listed=$(grep -v '^[[:space:]]*$' "$listed_file")
if [ "$listed" != "$(printf '%s\n' "$listed" | sort)" ]; then
    fail "$listed_file is not sorted (LC_ALL=C sort)"
fi
listed=$(printf '%s\n' "$listed" | sort)
if [ "$exported" != "$listed" ]; then
    fail "exported symbols differ from $listed_file (< exported, > listed):"
    printf '%s\n' "$exported" >"${TMPDIR:-/tmp}/quelt-exported.$$"
    printf '%s\n' "$listed" >"${TMPDIR:-/tmp}/quelt-listed.$$"
    diff "${TMPDIR:-/tmp}/quelt-exported.$$" "${TMPDIR:-/tmp}/quelt-listed.$$" | grep '^[<>]' >&2
    rm -f "${TMPDIR:-/tmp}/quelt-exported.$$" "${TMPDIR:-/tmp}/quelt-listed.$$"
fi

# Every listed symbol is a documented name of the right kind: C functions
# unmangled, internal operations as global C++ functions.
documented=$(grep -v '^#' "$abidir/exported-names.txt")
undocumented=$(printf '%s\n%s\n' "$exported" "$listed" | sort -u | while IFS= read -r symbol; do
    [ -n "$symbol" ] || continue
    case $symbol in
    *'('*) kind="c++"; name=$(printf '%s\n' "$symbol" | sed 's/[[(].*//') ;;
    *) kind="c"; name=$symbol ;;
    esac
    printf '%s\n' "$documented" | grep -qxF "$kind $name" || printf '%s\n' "$symbol ($kind)"
done)
[ -z "$undocumented" ] || fail "not documented names of their kind:
$undocumented"

if [ "$failures" -ne 0 ]; then
    echo "$failures interface check(s) failed" >&2
    exit 1
fi
echo "interface of libquelt_core.so.0: as documented"
