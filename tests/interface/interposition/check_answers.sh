#!/bin/sh
# Runs the answers program without and with the host's wrong definitions of
# every exported name, each in a scratch directory of its own, and fails
# when their answers differ or a wrong definition was called.
#
# usage: check_answers.sh <quelt-answers> <quelt-answers-interposed>
set -u
plain=$1
interposed=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quelt-answers.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/plain" "$scratch/interposed"
# The scratch paths differ; the answers are compared with them taken out.
"$plain" "$scratch/plain" >"$scratch/plain.out" || { echo "FAIL: $plain failed" >&2; exit 1; }
"$interposed" "$scratch/interposed" >"$scratch/interposed.out" ||
    { echo "FAIL: $interposed failed" >&2; exit 1; }
sed "s|$scratch/plain|SCRATCH|g" "$scratch/plain.out" >"$scratch/plain.txt"
sed "s|$scratch/interposed|SCRATCH|g" "$scratch/interposed.out" >"$scratch/interposed.txt"
if ! diff -u "$scratch/plain.txt" "$scratch/interposed.txt"; then
    echo "FAIL: a host that defines the library's names changes its answers" >&2
    exit 1
fi
grep -qx 'host definitions called: 0' "$scratch/interposed.txt" ||
    { echo "FAIL: the library called a definition of the host" >&2; exit 1; }
echo "the library's answers do not depend on the host's definitions of its names"
