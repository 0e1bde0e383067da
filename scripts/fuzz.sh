#!/bin/sh
# Bounded fuzzing under libFuzzer (clang, with AddressSanitizer and UBSan;
# every sanitizer finding ends the run): the run-file parser on bytes in
# memory, the map-file reader, the keyboard line editor, numor lists, the
# command queue and word splitter, and table text with number text, each for
# FUZZ_SECONDS (default 20) from its seed corpus in the repository, all side
# by side. Ends with "fuzz: N targets clean", or exits non-zero with each
# finding's log. "fuzz.sh build" only builds the targets, "fuzz.sh run" only
# runs them, built before (the test command builds them while other tests run).
set -e
case ${1:-} in
    "") build=1 run=1 ;;
    build) build=1 run=0 ;;
    run) build=0 run=1 ;;
    *) echo "usage: sh scripts/fuzz.sh [build|run]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
seconds=${FUZZ_SECONDS:-20}
targets="fuzz_runfile fuzz_mapfile fuzz_editor fuzz_numorlist fuzz_queue fuzz_tbl"
if [ "$build" = 1 ]; then
    cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DKAVEX_FUZZ=ON -DKAVEX_BENCH=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
    # shellcheck disable=SC2086
    cmake --build build/fuzz --target $targets -j "$jobs"
fi
[ "$run" = 1 ] || exit 0
# fuzz TARGET SEEDS [OPTIONS]: starts one target in the background (the
# targets run side by side, each on a core of its own); its log is
# build/fuzz/TARGET.log and its exit status, once it has ended, TARGET.status.
started=""
fuzz() {
    t=$1 seeds=$2
    shift 2
    mkdir -p "build/fuzz/corpus_${t#fuzz_}"
    rm -f "build/fuzz/$t.status"
    {
        s=0
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        build/fuzz/bin/$t -max_total_time="$seconds" -close_fd_mask=3 -artifact_prefix=build/fuzz/ "$@" \
            "build/fuzz/corpus_${t#fuzz_}" "$seeds" > "build/fuzz/$t.log" 2>&1 || s=$?
        echo $s >"build/fuzz/$t.status"
    } &
    started="$started $t"
}
fuzz fuzz_runfile tests/runfile/fuzz_corpus
fuzz fuzz_mapfile tests/fuzz/corpus_mapfile
fuzz fuzz_editor tests/fuzz/corpus_editor
fuzz fuzz_numorlist tests/fuzz/corpus_numorlist -max_len=32
fuzz fuzz_queue tests/fuzz/corpus_queue -max_len=512
fuzz fuzz_tbl tests/params/corpus
wait
n=0
bad=""
for t in $started; do
    if [ "$(cat "build/fuzz/$t.status" 2>/dev/null)" = 0 ]; then
        echo "$t: $(grep -E '^#[0-9]+' "build/fuzz/$t.log" | tail -n 1)"
        n=$((n + 1))
    else
        tail -n 40 "build/fuzz/$t.log"
        bad="${bad:+$bad; }$t found a fault (build/fuzz/$t.log)"
    fi
done
if [ -n "$bad" ]; then
    echo "fuzz: $bad"
    exit 1
fi
echo "fuzz: $n targets clean"
