#!/bin/sh
# Sets up this machine, builds kavex and runs it on bundled sample data in a
# scratch working directory.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/run -j "$(nproc)"
echo "kavex: built in build/run/bin; the sample session is not assembled yet."
