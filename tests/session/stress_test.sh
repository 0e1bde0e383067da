#!/bin/sh
# scripts/stress.sh in a small form: a short command in place of the test
# command, which notes what it meets (CTEST_PARALLEL_LEVEL, the busy
# processes) and fails on the run asked for. Checks the summary lines, the
# verdict and its status, and that no busy process is left.
# Usage: stress_test.sh SOURCEDIR (in a PID namespace of its own)
set -u
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/out" ] && cat "$tmp/out"; exit 1; }
mkdir -p "$tmp/scripts"
cp "$src/scripts/stress.sh" "$tmp/scripts/"
# Three busy processes per core of those this test may use, as stress.sh counts them.
busy=$((3 * $(nproc)))
cat >"$tmp/fake.sh" <<FAKE
n=\$((\$(cat runs 2>/dev/null || echo 0) + 1)); echo \$n >runs
# The last busy processes may still be on their way to their program (a
# loaded machine): counted once all are there, or after a while as they are.
i=0
until [ "\$(pgrep -c -f kavex-stress-busy)" -ge $busy ] || [ \$i -ge 300 ]; do sleep 0.1; i=\$((i + 1)); done
echo "jobs \$CTEST_PARALLEL_LEVEL busy \$(pgrep -c -f kavex-stress-busy)" >>seen
echo "some test output"
if [ "\$n" = "\${FAILRUN:-0}" ]; then echo "kavex tests: 40 passed, 1 failed; sanitizers: 5 passed, 0 failed"; exit 1; fi
echo "kavex tests: 41 passed, 0 failed; sanitizers: 5 passed, 0 failed"
FAKE

stress() { (cd "$tmp" && rm -f runs seen && KAVEX_STRESS_COMMAND="sh $tmp/fake.sh" sh scripts/stress.sh) >"$tmp/out" 2>&1; }

stress || fail "stress.sh with three good runs: status $?"
[ "$(cat "$tmp/runs")" = 3 ] || fail "not three runs in a row"
[ "$(sort -u "$tmp/seen")" = "jobs 16 busy $busy" ] || fail "the runs met: $(cat "$tmp/seen")"
[ "$(grep -c '^run [123]: kavex tests: 41 passed, 0 failed; sanitizers: 5 passed, 0 failed \[status 0, ' "$tmp/out")" = 3 ] ||
    fail "not each run's summary line"
tail -n 1 "$tmp/out" | grep -q "^stress: passed: all 3 runs passed under load" || fail "no verdict"
! pgrep -f kavex-stress-busy >/dev/null || fail "busy processes left running"

export FAILRUN=2
stress
status=$?
unset FAILRUN
[ $status = 1 ] || fail "stress.sh with a failed run: status $status"
grep -q "^run 2: kavex tests: 40 passed, 1 failed; .*\[status 1, " "$tmp/out" || fail "the failed run is not shown"
[ "$(cat "$tmp/runs")" = 3 ] || fail "the runs after a failed one did not run"
tail -n 1 "$tmp/out" | grep -q "^stress: FAILED: 1 of 3 runs failed under load" || fail "no failing verdict"
! pgrep -f kavex-stress-busy >/dev/null || fail "busy processes left running after a failure"
echo PASS
