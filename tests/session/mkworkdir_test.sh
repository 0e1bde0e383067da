#!/bin/sh
# mkworkdir.sh laid out again over a session: it brings the installation's
# files up to date and never destroys a file that the user wrote or changed;
# a command file asked for replaces a changed kavex.cmd, which is kept beside
# it. Works on a copy of the installation, so that its files can change.
# Usage: mkworkdir_test.sh SOURCEDIR
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
tree=$tmp/tree
mkdir -p "$tree/scripts"
cp "$1/scripts/mkworkdir.sh" "$tree/scripts/"
cp -R "$1/installation" "$tree/"
inst=$tree/installation
mk() { sh "$tree/scripts/mkworkdir.sh" "$@" 2>"$tmp/err"; }
s=$tmp/session

mk "$s" || fail "first layout failed: $(cat "$tmp/err")"
[ -s "$tmp/err" ] && fail "first layout said: $(cat "$tmp/err")"
for f in "$inst"/work/* "$inst"/TclTk/*; do
    cmp -s "$f" "$s/$(basename "$(dirname "$f")")/$(basename "$f")" || fail "$f not laid out"
done
[ -x "$s/TclTk/kavex_help.wsh" ] && [ -x "$s/TclTk/kavex_control.wsh" ] || fail "scripts not executable"

# The user writes a table and changes the sample command file and a page piece;
# the installation meanwhile brings new versions of two pieces.
echo "my settings" >"$s/work/session.tbl"
echo "show 1002" >>"$s/work/kavex.cmd"
cp "$s/work/kavex.cmd" "$tmp/mine.cmd"
echo "% mine" >>"$s/work/qrad.qtf"
cp "$s/work/qrad.qtf" "$tmp/mine.qtf"
echo "% new" >>"$inst/work/qrad.qtf"
echo "% new" >>"$inst/work/scatih2o.qtf"
mk "$s" || fail "second layout failed: $(cat "$tmp/err")"
cmp -s "$s/work/kavex.cmd" "$tmp/mine.cmd" || fail "the user's kavex.cmd was replaced"
cmp -s "$s/work/qrad.qtf" "$tmp/mine.qtf" || fail "the user's qrad.qtf was replaced"
[ "$(cat "$s/work/session.tbl")" = "my settings" ] || fail "session.tbl was touched"
cmp -s "$s/work/scatih2o.qtf" "$inst/work/scatih2o.qtf" || fail "an unchanged piece was not brought up to date"
grep -q "kept $s/work/kavex.cmd" "$tmp/err" && grep -q "kept $s/work/qrad.qtf" "$tmp/err" ||
    fail "the kept files were not named: $(cat "$tmp/err")"
[ "$(wc -l <"$tmp/err")" = 2 ] || fail "more than the kept files were named: $(cat "$tmp/err")"
# Still the user's on the next layout (their changed file is not taken for ours).
mk "$s" && cmp -s "$s/work/kavex.cmd" "$tmp/mine.cmd" || fail "the user's kavex.cmd was replaced later"

# A command file asked for: the user's changed kavex.cmd is kept beside it,
# numbered; the one laid out before is replaced without a copy.
printf 'show 1001\nquit\n' >"$tmp/run.cmd"
mk "$s" "$tmp/run.cmd" || fail "layout with a command file failed: $(cat "$tmp/err")"
cmp -s "$s/work/kavex.cmd" "$tmp/run.cmd" || fail "the command file asked for is not kavex.cmd"
cmp -s "$s/work/kavex.cmd.~1~" "$tmp/mine.cmd" || fail "the user's kavex.cmd is not kept as kavex.cmd.~1~"
grep -q "kavex.cmd.~1~" "$tmp/err" || fail "the kept copy was not named: $(cat "$tmp/err")"
printf 'analyse 1 2\n' >"$tmp/other.cmd"
mk "$s" "$tmp/other.cmd" && cmp -s "$s/work/kavex.cmd" "$tmp/other.cmd" || fail "second command file not laid out"
[ -e "$s/work/kavex.cmd.~2~" ] && fail "the command file laid out before was kept as a copy"
echo "pause" >>"$s/work/kavex.cmd"
mk "$s" "$tmp/run.cmd" && [ -e "$s/work/kavex.cmd.~2~" ] || fail "a second change is not kept as kavex.cmd.~2~"
cmp -s "$s/work/kavex.cmd.~1~" "$tmp/mine.cmd" || fail "the first kept copy changed"

# A session laid out before notes were kept: what differs is the user's.
old=$tmp/old
mkdir -p "$old/work"
echo "set Log on" >"$old/work/kavex.cmd"
mk "$old" && [ "$(cat "$old/work/kavex.cmd")" = "set Log on" ] || fail "an unnoted kavex.cmd was replaced"
cmp -s "$old/work/paramtbl.qtf" "$inst/work/paramtbl.qtf" || fail "the missing files were not laid out"
echo PASS
