#!/bin/sh
# The run command's refusals, before it sets up or builds anything: --stay
# without a display (it would run for ever on a screen nobody sees) and an
# unknown form. Runs a copy of run.sh whose setup step only leaves a mark.
# Usage: runcmd_test.sh SOURCEDIR
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$tmp/scripts"
cp "$1/scripts/run.sh" "$tmp/scripts/"
printf 'touch "%s/setup-ran"\n' "$tmp" >"$tmp/scripts/setup.sh"

run() { env -u DISPLAY timeout 20 sh "$tmp/scripts/run.sh" "$@" >"$tmp/out" 2>"$tmp/err"; }
for args in "--stay" "analyse --stay"; do
    run $args
    status=$?
    [ "$status" != 0 ] && [ "$status" != 124 ] || fail "run.sh $args without a display: status $status"
    grep -q "DISPLAY is not set" "$tmp/err" || fail "run.sh $args does not say why: $(cat "$tmp/err")"
done
run analyze
[ $? = 2 ] && grep -q "usage: sh scripts/run.sh \[show|analyse\] \[--stay\]" "$tmp/err" ||
    fail "an unknown form is not refused with the usage: $(cat "$tmp/err")"
[ -e "$tmp/setup-ran" ] && fail "run.sh went on to set up the machine"
echo PASS
