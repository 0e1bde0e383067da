#!/bin/sh
# The main job on the bundled sample runs: sets up this machine, builds kavex, lays out a
# scratch session in build/run/session, writes a few runs into its raw-data
# directory and lets kavex show them (under Xvfb when there is no display).
# Afterwards build/run/session/work holds the pages (runmap/param/radial .qtf
# and .ps), the kept pages in PS/, the kept I(q) tables in RadialShow/ and log.txt.
set -e
stay=0
[ "$1" = "--stay" ] && stay=1
cd "$(dirname "$0")/.."
root=$(pwd)
sh scripts/setup.sh
session=$root/build/run/session
# The raw-data and reference-run directories are fixed when kavex is built.
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKAVEX_PATH="$session/data/" -DKAVEX_BGPATH="$session/refruns/"
# Only the programs of a session: kavex, kavexkey and the
# installation's own programs (the tests are built by scripts/test.sh).
targets="kavex kavexkey"
for f in standins/*.cpp; do [ -e "$f" ] && targets="$targets $(basename "$f" .cpp)"; done
cmake --build build/run -j "$(nproc)" --target $targets
bin=$root/build/run/bin

rm -rf "$session"
sh scripts/mkworkdir.sh "$session"
mkdir -p "$session/data" "$session/refruns"
# The bundled sample runs (made with the test generator, tests/gen):
# 1001 a direct-beam (transmission) run, 1002 and 1003 scattering runs.
cp "$root"/installation/sample-runs/* "$session/data/"

cat > "$session/work/kavex.cmd" <<'CMD'
| Show the three sample runs and keep their pages and I(q) tables.
set Log on
set IqKeepShow on
set Compress off
set PsKeep = All
| "Print page" and print write the page to printed-<n>.ps here (lpacol).
set Printer = st600
show 1001-1003
CMD
# With --stay kavex keeps running for you to type commands in its keyboard
# window (quit there, or press the control window's QUIT); else it quits.
[ "$stay" = 1 ] || echo "quit" >> "$session/work/kavex.cmd"

PATH=$bin:$PATH
export PATH
xpid=""
if [ -z "$DISPLAY" ]; then
    [ "$stay" = 1 ] && echo "kavex: no display: --stay needs one to type in; running under Xvfb" >&2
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
