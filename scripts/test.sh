#!/bin/sh
# Sets up this machine, builds kavex and runs every test: the whole suite on a
# normal build, the unit tests again under AddressSanitizer and UBSan, then
# bounded fuzzing (scripts/fuzz.sh). Ends with one summary line.
# Needs root: the process tests run in PID and mount namespaces of their own
# (unshare -pf), and the print test runs a cupsd of its own.
# Job counts: CMAKE_BUILD_PARALLEL_LEVEL (build) and CTEST_PARALLEL_LEVEL
# (tests), each every core when unset.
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

# suite NAME CTEST-ARGS...: runs ctest, showing its output, and sets NAME to
# "P passed, F failed" (", S skipped" when some were) from its own report;
# failed is set to 1 when a test failed.
failed=0
suite() {
    name=$1
    shift
    log=build/$name.ctest.log
    { s=0; ctest --output-on-failure "$@" || s=$?; echo $s >"$log.status"; } 2>&1 | tee "$log"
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
suite tests --test-dir build/ci -j "$tjobs"

cmake -S . -B build/san -DCMAKE_BUILD_TYPE=Debug -DKAVEX_SANITIZE=ON -DKAVEX_BENCH=OFF
cmake --build build/san -j "$bjobs"
suite sanitizers --test-dir build/san -L unit -j "$tjobs"

{ s=0; sh scripts/fuzz.sh || s=$?; echo $s >build/fuzz.status; } 2>&1 | tee build/fuzz.log
fuzz=$(tail -n 1 build/fuzz.log)
case $fuzz in fuzz:*) fuzz=${fuzz#fuzz: } ;; *) fuzz="did not run to its end" ;; esac
[ "$(cat build/fuzz.status)" = 0 ] || failed=1

echo "kavex tests: $tests; sanitizers: $sanitizers; fuzz: $fuzz"
exit $failed
