#!/bin/sh
# stress.sh: the whole test command (scripts/test.sh) three times in a row,
# each with CTEST_PARALLEL_LEVEL=16, while three busy processes per core load
# the machine, as other work beside it would. Prints each run's summary line and
# its time and load, then its own verdict; exits 0 only when every run
# passed. Not run by CI: it takes more than an hour and takes the machine.
# Needs root, as the test command does. Each run's output is in
# build/stress/run-N.log.
#   KAVEX_STRESS_RUNS      runs in a row (default 3)
#   KAVEX_STRESS_BUSY      busy processes (default three per core)
#   KAVEX_STRESS_COMMAND   the command run each time (default "sh scripts/test.sh");
#                          a short one checks this script itself
set -u
cd "$(dirname "$0")/.."
runs=${KAVEX_STRESS_RUNS:-3}
nbusy=${KAVEX_STRESS_BUSY:-$((3 * $(nproc)))}
command=${KAVEX_STRESS_COMMAND:-sh scripts/test.sh}
mkdir -p build/stress || { echo "stress: cannot make build/stress" >&2; exit 1; }

busy=""
stop() {
    for p in $busy; do kill "$p" 2>/dev/null; done
    for p in $busy; do wait "$p" 2>/dev/null; done
    busy=""
}
trap stop EXIT
trap 'stop; exit 130' INT TERM
i=0
while [ $i -lt "$nbusy" ]; do
    sh -c 'while :; do :; done' kavex-stress-busy &
    busy="$busy $!"
    i=$((i + 1))
done
echo "stress: $runs runs of \"$command\" with CTEST_PARALLEL_LEVEL=16 beside $nbusy busy processes on $(nproc) cores"

passed=0
n=1
while [ $n -le "$runs" ]; do
    log=build/stress/run-$n.log
    start=$(date +%s)
    status=0
    CTEST_PARALLEL_LEVEL=16 sh -c "$command" >"$log" 2>&1 </dev/null || status=$?
    took=$(($(date +%s) - start))
    summary=$(grep '^kavex tests: ' "$log" | tail -n 1)
    [ -n "$summary" ] || summary="(no summary line; see $log)"
    echo "run $n: $summary [status $status, $((took / 60)) min $((took % 60)) s, load $(cut -d' ' -f1-3 /proc/loadavg)]"
    [ "$status" = 0 ] && passed=$((passed + 1))
    n=$((n + 1))
done
stop
if [ "$passed" = "$runs" ]; then
    echo "stress: passed: all $runs runs passed under load"
    exit 0
fi
echo "stress: FAILED: $((runs - passed)) of $runs runs failed under load (logs in build/stress)"
exit 1
