#!/bin/sh
# Bounded fuzzing under libFuzzer (clang, with AddressSanitizer and UBSan;
# every sanitizer finding ends the run): the run-file parser on bytes in
# memory, the map-file reader, the keyboard line editor, numor lists, the
# command queue and word splitter, and table text with number text, each for
# FUZZ_SECONDS (default 20) from its seed corpus in the repository. Ends with
# "fuzz: N targets clean", or exits non-zero with the finding's log.
set -e
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
seconds=${FUZZ_SECONDS:-20}
cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DKAVEX_FUZZ=ON -DKAVEX_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
targets="fuzz_runfile fuzz_mapfile fuzz_editor fuzz_numorlist fuzz_queue fuzz_tbl"
# shellcheck disable=SC2086
cmake --build build/fuzz --target $targets -j "$jobs"
n=0
# fuzz TARGET SEEDS [OPTIONS]: runs one target; its log is build/fuzz/TARGET.log.
fuzz() {
    t=$1 seeds=$2
    shift 2
    mkdir -p "build/fuzz/corpus_${t#fuzz_}"
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    build/fuzz/bin/$t -max_total_time="$seconds" -close_fd_mask=3 -artifact_prefix=build/fuzz/ "$@" \
        "build/fuzz/corpus_${t#fuzz_}" "$seeds" > "build/fuzz/$t.log" 2>&1 ||
        { tail -n 40 "build/fuzz/$t.log"; echo "fuzz: $t found a fault (build/fuzz/$t.log)"; exit 1; }
    echo "$t: $(grep -E '^#[0-9]+' "build/fuzz/$t.log" | tail -n 1)"
    n=$((n + 1))
}
fuzz fuzz_runfile tests/runfile/fuzz_corpus
fuzz fuzz_mapfile tests/fuzz/corpus_mapfile
fuzz fuzz_editor tests/fuzz/corpus_editor
fuzz fuzz_numorlist tests/fuzz/corpus_numorlist -max_len=32
fuzz fuzz_queue tests/fuzz/corpus_queue -max_len=512
fuzz fuzz_tbl tests/params/corpus
echo "fuzz: $n targets clean"
