#!/bin/sh
# Fails when an #include of the library's sources points the wrong way.
# Layers look only down: base/ sees itself alone; mounts/, overlay/ and
# fileutil/ see base/ and themselves (mounts/ and overlay/ never each
# other); normalize/ sees all but fileutil/. The tool reads the library
# through the headers that are there for it, and nothing else of src/.
#
#   check_include_direction.sh <src dir> [<tool dir>]
set -eu
src="$1"
tool="${2:-}"
status=0

# allowed <folder>: the folders that files of <folder> may include from
allowed() {
    case "$1" in
    base) echo "base" ;;
    mounts) echo "base mounts" ;;
    overlay) echo "base overlay" ;;
    fileutil) echo "base fileutil" ;;
    normalize) echo "base mounts overlay normalize" ;;
    *) echo "" ;;
    esac
}

# included <file>: the folder/name.h texts of its #include "..." lines
included() {
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"
}

for dir in "$src"/*/; do
    folder=$(basename "$dir")
    ok=$(allowed "$folder")
    [ -n "$ok" ] || continue
    for file in $(find "$dir" -name '*.h' -o -name '*.cpp'); do
        for header in $(included "$file"); do
            case "$header" in
            */*) target="${header%%/*}" ;;
            *) continue ;;
            esac
            [ -d "$src/$target" ] || continue
            case " $ok " in
            *" $target "*) ;;
            *)
                echo "${file#"$src"/}: $folder/ must not include $header" >&2
                status=1
                ;;
            esac
        done
    done
done

if [ -n "$tool" ]; then
    for file in $(find "$tool" -name '*.h' -o -name '*.cpp'); do
        for header in $(included "$file"); do
            case "$header" in
            normalize/mapping_trace.h | normalize/path_input.h) ;;
            base/* | mounts/* | overlay/* | normalize/* | fileutil/*)
                echo "${file#"$tool"/}: the tool must not include $header" >&2
                status=1
                ;;
            esac
        done
    done
fi

exit "$status"
