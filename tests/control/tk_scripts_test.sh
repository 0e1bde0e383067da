#!/bin/sh
# The help and control scripts under Xvfb: every button writes its command
# line on standard output, and a script ends when its standard input ends.
# Usage: tk_scripts_test.sh TCLTK_DIR
set -u
tcltk=$1
tmp=$(mktemp -d)
trap 'kill $xpid 2>/dev/null; rm -rf "$tmp"' EXIT
cd "$tmp"
Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>display 2>/dev/null &
xpid=$!
i=0; while [ ! -s display ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done
DISPLAY=:$(cat display)
export DISPLAY
fail=0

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
        j=0; while [ "$(wc -l <out.txt)" -lt $k ] && [ $j -lt 1200 ]; do sleep 0.1; j=$((j + 1)); done
    done
    if [ "$(cat out.txt)" != "$expected" ]; then
        echo "FAIL: $script wrote:"; cat out.txt; echo "expected:"; echo "$expected"; fail=1
    fi
    exec 7>&-
    j=0; while kill -0 $wpid 2>/dev/null && [ $j -lt 1200 ]; do sleep 0.1; j=$((j + 1)); done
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
