#!/bin/sh
# quelt-normalize(1) against --help: the page formats without a warning, and
# the options that --help lists are the options that the page's OPTIONS
# section lists, short and long forms alike.
#
# usage: man_page_test.sh <quelt-normalize> <quelt-normalize.1> <groff>
set -u
tool=$1
page=$2
groff=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

warnings=$("$groff" -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"

# The option names of --help: at the start of the lines that introduce
# them, as in "  -e, --explain   for each path ...", without the name of
# an argument ("  -o, --output LIST").
help_options=$("$tool" --help | grep -E '^ +-' | sed -E 's/^ +//; s/ {2,}.*//' |
    tr ',' '\n' | sed -E 's/^ +//; s/ [A-Z]+$//' | sort -u)
# The option names of the page: the tags of the .TP paragraphs of its
# OPTIONS section, as in ".BR \-e ", " \-\-explain".
page_options=$(awk '/^\.SH/ { inside = ($2 == "OPTIONS") } inside' "$page" |
    sed -n '/^\.TP/{n;p;}' | sed -E 's/^\.[A-Z]+ //; s/\\f[BIRP]//g; s/\\-/-/g; s/"//g; s/, /\n/g' |
    sed -E 's/^ +//; s/ +$//; s/ +[a-z]+$//' | sort -u)
page_text=$("$groff" -man -Tascii -P-cbou "$page" 2>/dev/null)

[ -n "$help_options" ] || fail "no options found in --help"
[ "$help_options" = "$page_options" ] || fail "--help and the page list different options:
--help: $(echo $help_options)
page:   $(echo $page_options)"

# The page's synopsis and exit statuses say what --help says.
for text in "quelt-normalize --demo" "quelt-normalize --check" "2 bad usage" \
    "3 the mount table could not be read, or the overlay configuration exists and could not be read"; do
    "$tool" --help | tr -s ' \n' ' ' | grep -q -- "$text" || fail "--help lacks: $text"
done
printf '%s\n' "$page_text" | grep -q -- "quelt-normalize --demo" || fail "the page lacks --demo"
printf '%s\n' "$page_text" | sed -n '/^EXIT STATUS/,/^[A-Z]/p' | grep -Eq '2 +Bad +usage' ||
    fail "the page gives no status for bad usage"
for status in "0 +All +done" "1 +Not +all +done" "3 +The +mount +table +could +not +be +read"; do
    printf '%s\n' "$page_text" | sed -n '/^EXIT STATUS/,/^[A-Z]/p' | tr -s ' \n' ' ' |
        grep -Eq "$status" || fail "the page's exit statuses lack: $status"
done
# What each kind of answer means, with an example of it, in --help and in
# the page's ANSWERS section.
for kind in bind overlay kept covered refused; do
    "$tool" --help | grep -Eq "^  $kind +[a-z]" || fail "--help does not say what '$kind' means"
    awk '/^\.SH/ { inside = ($2 == "ANSWERS") } inside' "$page" | grep -qx ".B $kind" ||
        fail "the page's ANSWERS section does not say what '$kind' means"
done
echo ok
