#!/bin/sh
# Sets up this machine, builds kavex and runs every test: the whole suite on a
# normal build, the unit tests again under AddressSanitizer and UBSan (built
# and run beside the suite), then bounded fuzzing (scripts/fuzz.sh). Ends
# with one summary line.
# Needs root: the process tests run in PID and mount namespaces of their own
# (unshare -pf), and the print test runs a cupsd of its own.
# Job counts: CMAKE_BUILD_PARALLEL_LEVEL (build, every core when unset) and
# CTEST_PARALLEL_LEVEL (tests; when unset, twice the cores for the whole
# suite, whose process tests mostly wait on kavex's pacing, and every core
# for the sanitizer run, whose tests compute all the time).
set -e
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ]; then
    echo "kavex tests: need root (the process tests run in PID namespaces of their own, made with unshare -pf): run sudo sh scripts/test.sh" >&2
    exit 1
fi
# Everything is built into build/ and run from there: a file system that
# runs no programs (mounted noexec) cannot hold the clone, said before any build.
mkdir -p build
probe=build/.exec-probe
if ! { cp /bin/true "$probe" && chmod 755 "$probe" && "$probe"; } 2>/dev/null; then
    rm -f "$probe"
    echo "kavex tests: programs built in $(pwd)/build cannot run there (is its file system mounted noexec?): clone the project onto one that runs them" >&2
    exit 1
fi
rm -f "$probe"
sh scripts/setup.sh
bjobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
tjobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
wjobs=${CTEST_PARALLEL_LEVEL:-$((2 * $(nproc)))}

# suite NAME CTEST-ARGS...: runs ctest, showing its output, and counts it.
# count NAME: sets NAME to "P passed, F failed" (", S skipped" when some
# were) from the report in build/NAME.ctest.log; failed is set to 1 when a
# test failed.
failed=0
suite() {
    name=$1
    shift
    log=build/$name.ctest.log
    { s=0; ctest --output-on-failure "$@" || s=$?; echo $s >"$log.status"; } 2>&1 | tee "$log"
    count "$name"
}
count() {
    name=$1
    log=build/$name.ctest.log
    total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
    bad=$(sed -n 's/.* \([0-9]*\) tests failed out of [0-9]*$/\1/p' "$log" | tail -n 1)
    skip=$(grep -c '\*\*\*Skipped' "$log" || true)
    [ "$(cat "$log.status")" = 0 ] || failed=1
    if [ -n "$total" ]; then
        counts="$((total - bad - skip)) passed, $bad failed"
        [ "$skip" = 0 ] || counts="$counts, $skip skipped"
    else
        counts="no tests ran"
        failed=1
    fi
    eval "$name=\$counts"
}

cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/ci -j "$bjobs"

# The whole suite's process tests wait on kavex's pacing most of their time,
# which leaves cores idle: meanwhile, at a lower priority than those tests,
# the sanitizer build (the unit tests and the programs they call: all that
# its run runs) and the fuzz targets are built, and the unit tests run under
# the sanitizers. Their output goes to build/*.log, shown once the suite has
# ended; a build that fails ends the test command, as one here does.
rm -f build/san.status build/fuzzbuild.status build/sanitizers.ctest.log build/sanitizers.ctest.log.status
(
    s=0
    {
        cmake -S . -B build/san -DCMAKE_BUILD_TYPE=Debug -DKAVEX_SANITIZE=ON -DKAVEX_BENCH=OFF &&
            nice -n 10 cmake --build build/san --target unit_tests -j "$bjobs"
    } >build/san.log 2>&1 || s=$?
    echo $s >build/san.status
    if [ "$s" = 0 ]; then
        s=0
        nice -n 10 ctest --output-on-failure --test-dir build/san -L unit -j "$tjobs" \
            >build/sanitizers.ctest.log 2>&1 || s=$?
        echo $s >build/sanitizers.ctest.log.status
    fi
) &
sanpid=$!
(
    s=0
    nice -n 10 sh scripts/fuzz.sh build >build/fuzzbuild.log 2>&1 || s=$?
    echo $s >build/fuzzbuild.status
) &
fuzzpid=$!

suite tests --test-dir build/ci -j "$wjobs"

wait "$sanpid" "$fuzzpid" || true
# built NAME STATUS-FILE: ends the test command with the build's log when it failed.
built() {
    [ "$(cat "$2" 2>/dev/null)" = 0 ] && return 0
    cat "build/$1.log"
    echo "kavex tests: the $1 build failed (build/$1.log)" >&2
    exit 1
}
built san build/san.status
cat build/sanitizers.ctest.log
count sanitizers
built fuzzbuild build/fuzzbuild.status

{ s=0; sh scripts/fuzz.sh run || s=$?; echo $s >build/fuzz.status; } 2>&1 | tee build/fuzz.log
fuzz=$(tail -n 1 build/fuzz.log)
case $fuzz in fuzz:*) fuzz=${fuzz#fuzz: } ;; *) fuzz="did not run to its end" ;; esac
[ "$(cat build/fuzz.status)" = 0 ] || failed=1

echo "kavex tests: $tests; sanitizers: $sanitizers; fuzz: $fuzz"
exit $failed
