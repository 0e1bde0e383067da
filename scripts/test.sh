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
