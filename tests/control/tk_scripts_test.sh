#!/bin/sh
# The help and control scripts under Xvfb: every button writes its command
# line on standard output, and a script ends when its standard input ends.
# Usage: tk_scripts_test.sh TCLTK_DIR
set -u
tcltk=$1
tmp=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
. "$(dirname "$0")/../lib/xdisplay.sh"
cd "$tmp"
startxvfb 800x600x24
fail=0
gone() { ! kill -0 "$1" 2>/dev/null; }

# run SCRIPT TITLE BUTTONS EXPECTED [STEP]: clicks the first BUTTONS buttons
# from the top, STEP pixels apart (default: the window's height shared by them).
run() {
    script=$1 title=$2 n=$3 expected=$4 step=${5:-}
    rm -f in.fifo out.txt
    mkfifo in.fifo
    exec 7<>in.fifo
    "$tcltk/$script" <in.fifo >out.txt 7>&- &
    wpid=$!
    wid=$(timeout 60 xdotool search --sync --name "$title" | head -1)
    [ -n "$wid" ] || fail "no window \"$title\" of $script within 60 s"
    xdotool windowmap --sync "$wid" 2>/dev/null
    if [ -z "$step" ]; then
        height=$(xwininfo -id "$wid" | sed -n 's/.*Height: *//p')
        step=$((height / n))
    fi
    k=0
    while [ $k -lt "$n" ]; do
        xdotool mousemove --sync --window "$wid" 30 $((k * step + step / 2)) click 1
        k=$((k + 1))
        # Each click is one line; wait for it so that the order is kept.
        await test "$(wc -l <out.txt)" -ge $k
    done
    if [ "$(cat out.txt)" != "$expected" ]; then
        echo "FAIL: $script wrote:"; cat out.txt; echo "expected:"; echo "$expected"; fail=1
    fi
    exec 7>&-
    await gone $wpid
    if kill -0 $wpid 2>/dev/null; then
        echo "FAIL: $script still runs after its standard input ended"; kill $wpid; fail=1
    fi
}

run kavex_control.wsh "Kavex: Control" 7 "PAUSE
CONTINUE
FLUSH
FOLLOW
SET Follow off
PRINT
QUIT"
# The help window's buttons are as high as the control window's.
run kavex_help.wsh "Kavex: Help" 4 "about
commands
variables
files" "$step"
exit $fail
