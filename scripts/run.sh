#!/bin/sh
# run.sh [show|analyse] [--stay]: sets up this machine, builds kavex, lays out
# a session in session/ (beside build/, so that rm -rf build keeps it; git
# ignores it) and lets kavex work through one of the
# bundled command files (installation/sessions) on the bundled sample runs
# (installation/sample-runs, the raw-data directory of this build), under Xvfb
# when there is no display.
#   show      (the default) shows runs 1001-1003 and keeps their pages and I(q) tables
#   analyse   builds the reference maps from the calibration runs with the water
#             commands, then analyses the two samples (kept I(q) in RadialAnalyse/)
#   --stay    kavex keeps running afterwards, for you to type commands in its
#             keyboard window; needs an X display that answers
# Afterwards session/work holds the results and log.txt. A session
# is kept from one run to the next: files that you wrote there (a table from
# writetbl, say) stay, and a kavex.cmd that you changed is kept as kavex.cmd.~N~.
set -e
form=show
stay=0
for a in "$@"; do
    case $a in
        show | analyse) form=$a ;;
        --stay) stay=1 ;;
        *) echo "usage: sh scripts/run.sh [show|analyse] [--stay]" >&2; exit 2 ;;
    esac
done
if [ "$stay" = 1 ] && [ -z "${DISPLAY:-}" ]; then
    echo "run.sh: --stay keeps kavex running for you to type in its windows, so it needs an X display," >&2
    echo "and DISPLAY is not set. Run it on your desktop (or with DISPLAY set), or without --stay." >&2
    exit 1
fi
cd "$(dirname "$0")/.."
root=$(pwd)
sh scripts/setup.sh
if [ "$stay" = 1 ]; then
    # A display that does not answer (a stale DISPLAY over ssh, a forward
    # that takes the connection and says nothing) would leave kavex running
    # with no window to type a quit in. xdpyinfo opens it as kavex does at
    # its start, within the same bound, and needs nothing built.
    why=""
    if ! command -v xdpyinfo >/dev/null 2>&1; then
        why="xdpyinfo, which checks it, is not installed (scripts/setup.sh installs x11-utils)"
    else
        answer=0
        timeout -k 1 5 xdpyinfo >/dev/null 2>&1 </dev/null || answer=$?
        case $answer in
            0) ;;
            124 | 137) why="the display $DISPLAY did not answer within 5 s" ;;
            *) why="DISPLAY=$DISPLAY does not answer" ;;
        esac
    fi
    if [ -n "$why" ]; then
        echo "run.sh: --stay keeps kavex running for you to type in its windows, so it needs an X display," >&2
        echo "and $why. Run it on your desktop (or with a DISPLAY that answers), or without --stay." >&2
        exit 1
    fi
fi
session=$root/session
# The session was once kept in the build folder: it moves out, as it is.
if [ -d build/run/session ] && [ ! -e "$session" ]; then
    mv build/run/session "$session"
    echo "run.sh: moved the session from build/run/session to $session"
fi
echo "run.sh: building kavex in build/run first: a few minutes the first time, seconds after that ..."
# The raw-data and reference-run directories are fixed when kavex is built.
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKAVEX_PATH="$root/installation/sample-runs/" -DKAVEX_BGPATH="$session/refruns/"
# Only the programs of a session: kavex, kavexkey and the
# installation's own programs (the tests are built by scripts/test.sh).
targets="kavex kavexkey"
for f in standins/*.cpp; do [ -e "$f" ] && targets="$targets $(basename "$f" .cpp)"; done
bin=$root/build/run/bin
cmake --build build/run -j "$(nproc)" --target $targets

# The session's command file: the bundled one, and quit at its end unless
# kavex is to stay.
cmd=$root/build/run/$form.cmd
cp "installation/sessions/$form.cmd" "$cmd"
[ "$stay" = 1 ] || echo "quit" >>"$cmd"
sh scripts/mkworkdir.sh "$session" "$cmd"
mkdir -p "$session/refruns"

PATH=$bin:$PATH
export PATH
# runsin DIR: is a program still running in DIR (kavex's windows and viewers run
# in its working directory)?
runsin() {
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/cwd" 2>/dev/null)" = "$1" ] && return 0
    done
    return 1
}
# Without a display kavex gets an Xvfb of its own, which chooses a free display
# itself (-displayfd) and keeps its messages in a scratch folder of ours.
xvfb=""
xtmp=""
# startdisplay: starts it (the size that the windows are laid out for) and
# exports DISPLAY; one more try when no display comes up within 60 s (about
# 1 s on an idle machine) or the server ends. Else says why, with Xvfb's
# messages, and fails.
startdisplay() {
    why=""
    for try in 1 2; do
        : >"$xtmp/display"
        echo "--- Xvfb, try $try: $(date +%T)" >>"$xtmp/xvfb.log"
        Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$xtmp/display" 2>>"$xtmp/xvfb.log" &
        xvfb=$!
        end=$(($(date +%s) + 60))
        while [ ! -s "$xtmp/display" ] && kill -0 "$xvfb" 2>/dev/null && [ "$(date +%s)" -lt "$end" ]; do
            sleep 0.1
        done
        if [ -s "$xtmp/display" ]; then
            DISPLAY=:$(cat "$xtmp/display")
            export DISPLAY
            return 0
        fi
        if kill -0 "$xvfb" 2>/dev/null; then
            why="$why; try $try: no display within 60 s"
            kill "$xvfb" 2>/dev/null || true
            wait "$xvfb" 2>/dev/null || true
        else
            st=0
            wait "$xvfb" || st=$?
            why="$why; try $try: Xvfb ended with status $st"
        fi
        xvfb=""
    done
    echo "run.sh: Xvfb did not start:${why#;}. Its messages:" >&2
    tail -n 12 "$xtmp/xvfb.log" >&2
    return 1
}
# stopdisplay: our Xvfb, if any, is stopped once kavex's windows have gone
# (they close after kavex has ended; at most 60 s, as a loaded machine may
# take its time), so that none loses its display while closing; then the
# scratch folder goes. Fails, saying so, when the folder cannot be removed.
stopdisplay() {
    if [ -n "$xvfb" ]; then
        end=$(($(date +%s) + 60))
        while runsin "$session/work" && [ "$(date +%s)" -lt "$end" ]; do sleep 0.2; done
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
        xvfb=""
    fi
    if [ -n "$xtmp" ]; then
        rm -rf "$xtmp" || { echo "run.sh: cannot remove the scratch folder $xtmp" >&2; return 1; }
        xtmp=""
    fi
}
if [ -z "${DISPLAY:-}" ]; then
    # Whichever way this ends (kavex failing, Ctrl-C, a signal), the server
    # and the folder go with it.
    trap stopdisplay EXIT
    trap 'stopdisplay; exit 130' INT
    trap 'stopdisplay; exit 143' TERM
    trap 'stopdisplay; exit 129' HUP
    xtmp=$(mktemp -d -t kavex-run.XXXXXX)
    startdisplay || exit 1
    echo "kavex: no display: running on Xvfb ($DISPLAY)"
fi
echo "kavex runs $form.cmd in $session/work."
echo "It paces its viewers: each run that it shows is held 15 s (the first 25 s, while the viewers"
case $form in
    show) echo "start), so this session takes about 50 s." ;;
    analyse) echo "start), each efficiency map and analysed pair longer, so this session takes about 3 1/2 minutes." ;;
esac
[ "$stay" = 1 ] && echo "Then kavex waits for your commands: type in its keyboard window; quit ends it."
status=0
(cd "$session/work" && exec kavex) || status=$?
stopdisplay || [ "$status" != 0 ] || status=1
echo
echo "kavex ended with status $status. Results in $session/work:"
cd "$session/work"
case $form in
    show) ls -l runmap.ps param.ps radial.ps PS RadialShow log.txt 2>/dev/null || true ;;
    analyse) ls -l RadialAnalyse ./*.map analyse.tbl log.txt 2>/dev/null || true ;;
esac
echo "--- log.txt"
cat log.txt
exit $status
