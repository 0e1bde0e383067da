#!/bin/sh
# The main job on generated data: sets up this machine, builds kavex, lays out a
# scratch session in build/run/session, writes a few runs into its raw-data
# directory and lets kavex show them (under Xvfb when there is no display).
# Afterwards build/run/session/work holds the pages (runmap/param/radial .qtf
# and .ps), the kept pages in PS/, the kept I(q) tables in RadialShow/ and log.txt.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
sh scripts/setup.sh
session=$root/build/run/session
# The raw-data and reference-run directories are fixed when kavex is built.
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKAVEX_PATH="$session/data/" -DKAVEX_BGPATH="$session/refruns/"
# Only the programs of a session: kavex, kavexkey, the run generator and the
# installation's own programs (the tests are built by scripts/test.sh).
targets="kavex kavexkey kxgenrun"
for f in standins/*.cpp; do [ -e "$f" ] && targets="$targets $(basename "$f" .cpp)"; done
cmake --build build/run -j "$(nproc)" --target $targets
bin=$root/build/run/bin

rm -rf "$session"
sh scripts/mkworkdir.sh "$session"
mkdir -p "$session/data" "$session/refruns"
gen() { "$bin/kxgenrun" --dir "$session/data" --rows 128 --cols 128 --lambda 6 --det 10 --dtr 5 "$@" >/dev/null; }
# 1001: direct beam through the sample (transmission: beam stop moved out of
#       the beam), beam centre at -Dtr = -5 mm, i.e. -0.667 pixel in x.
gen --numor 1001 --model gauss --centre -0.6667,0 --sigma 2.5 --peak 4000 --level 2 \
    --beamstop 120,120 --sample "direct beam" --noise 1
# 1002, 1003: scattering of two samples, beam stop at (10, 2) mm, beam centre
#       at (10 - 5, 2) mm = (0.667, 0.267) pixel.
gen --numor 1002 --model iso --centre 0.6667,0.2667 --amp 800 --r0 12 --bs 5 --level 3 \
    --beamstop 10,2 --sample "water 1mm" --noise 2
gen --numor 1003 --model iso --centre 0.6667,0.2667 --amp 300 --r0 25 --bs 5 --level 3 \
    --beamstop 10,2 --sample "polymer 2%" --noise 3

cat > "$session/work/kavex.cmd" <<'CMD'
| Show the three generated runs, keep their pages and I(q) tables, then quit.
set Log on
set IqKeepShow on
set Compress off
set PsKeep = All
show 1001-1003
quit
CMD

PATH=$bin:$PATH
export PATH
xpid=""
if [ -z "$DISPLAY" ]; then
    dfile=$(mktemp)
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1200x24 3>"$dfile" 2>/dev/null &
    xpid=$!
    i=0
    while [ ! -s "$dfile" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    DISPLAY=:$(cat "$dfile")
    export DISPLAY
    rm -f "$dfile"
fi
status=0
(cd "$session/work" && kavex) || status=$?
[ -n "$xpid" ] && kill "$xpid" 2>/dev/null
echo
echo "kavex ended with status $status. Results in $session/work:"
(cd "$session/work" && ls -l runmap.ps param.ps radial.ps PS RadialShow log.txt 2>/dev/null; echo "--- log.txt"; cat log.txt)
exit $status
