#!/bin/sh
# Bounded fuzzing under libFuzzer (clang, with AddressSanitizer and UBSan):
# the run-file reader, then table text and number text, 30 s each from small
# seed corpora. Ends with "fuzz: N targets clean", or exits non-zero with the
# finding's log.
set -e
cd "$(dirname "$0")/.."
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DKAVEX_FUZZ=ON -DKAVEX_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined"
cmake --build build/fuzz --target fuzz_runfile fuzz_tbl -j "$jobs"
n=0
# fuzz TARGET SEEDS: runs one target; its log is build/fuzz/TARGET.log.
fuzz() {
    mkdir -p "build/fuzz/corpus_${1#fuzz_}"
    build/fuzz/bin/$1 -max_total_time=30 -close_fd_mask=3 -artifact_prefix=build/fuzz/ \
        "build/fuzz/corpus_${1#fuzz_}" "$2" > "build/fuzz/$1.log" 2>&1 ||
        { tail -n 40 "build/fuzz/$1.log"; echo "fuzz: $1 found a fault (build/fuzz/$1.log)"; exit 1; }
    tail -n 1 "build/fuzz/$1.log"
    n=$((n + 1))
}
fuzz fuzz_runfile tests/runfile/fuzz_corpus
fuzz fuzz_tbl tests/params/corpus
echo "fuzz: $n targets clean"
