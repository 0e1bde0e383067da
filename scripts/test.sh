#!/bin/sh
# Sets up this machine, builds kavex and runs every test: the whole suite on a
# normal build, then the unit tests again under AddressSanitizer and UBSan.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/ci -j "$jobs"
ctest --test-dir build/ci --output-on-failure -j "$jobs"
cmake -S . -B build/san -DCMAKE_BUILD_TYPE=Debug -DKAVEX_SANITIZE=ON -DKAVEX_BENCH=OFF
cmake --build build/san -j "$jobs"
ctest --test-dir build/san -L unit --output-on-failure -j "$jobs"
# The run-file reader under libFuzzer (clang), for a bounded time from a small seed corpus.
cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DKAVEX_FUZZ=ON -DKAVEX_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined"
cmake --build build/fuzz --target fuzz_runfile -j "$jobs"
mkdir -p build/fuzz/corpus_runfile
build/fuzz/bin/fuzz_runfile -max_total_time=30 -close_fd_mask=3 build/fuzz/corpus_runfile tests/runfile/fuzz_corpus \
  > build/fuzz/fuzz_runfile.log 2>&1 || { tail -n 40 build/fuzz/fuzz_runfile.log; exit 1; }
tail -n 1 build/fuzz/fuzz_runfile.log
# Table text and number text under libFuzzer, bounded the same way.
cmake --build build/fuzz --target fuzz_tbl -j "$jobs"
mkdir -p build/fuzz/corpus_tbl
build/fuzz/bin/fuzz_tbl -max_total_time=30 -close_fd_mask=3 -artifact_prefix=build/fuzz/ build/fuzz/corpus_tbl tests/params/corpus \
  > build/fuzz/fuzz_tbl.log 2>&1 || { tail -n 40 build/fuzz/fuzz_tbl.log; exit 1; }
tail -n 1 build/fuzz/fuzz_tbl.log
