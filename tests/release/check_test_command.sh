#!/bin/sh
# scripts/test configures the whole suite whatever configured its build
# directory before: after scripts/run's first build, which configures no
# tests (and so no benchmark), it lists as many tests as in a directory of
# its own. Only the configuring is real: the build is left out and ctest
# only lists the tests.
#
# usage: check_test_command.sh <source dir> <cmake> <ctest>
set -eu
source_dir=$1 cmake=$2 ctest=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/cmake" <<WRAP
#!/bin/sh
case " \$* " in
*" --build "*) exit 0 ;;
esac
exec "$cmake" "\$@"
WRAP
cat >"$work/bin/ctest" <<WRAP
#!/bin/sh
"$ctest" -N | sed -n 's/^Total Tests: //p' >"$work/count.\$(basename "\$PWD")"
WRAP
chmod +x "$work/bin/cmake" "$work/bin/ctest"
export PATH="$work/bin:$PATH"
cd "$source_dir"

# What scripts/run leaves in a build directory it configures first.
BUILD_DIR="$work/after-run" BUILD_TARGETS=quelt-normalize scripts/build -DQUELT_BUILD_TESTS=OFF
BUILD_DIR="$work/after-run" scripts/test
BUILD_DIR="$work/alone" scripts/test
after_run=$(cat "$work/count.after-run")
alone=$(cat "$work/count.alone")
[ -n "$alone" ] && [ "$alone" -gt 0 ] || { echo "FAIL: no tests listed" >&2; exit 1; }
[ "$after_run" = "$alone" ] ||
    { echo "FAIL: $after_run tests after scripts/run, $alone alone" >&2; exit 1; }
