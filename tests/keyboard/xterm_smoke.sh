#!/bin/sh
# kavexkey in a real xterm on a private Xvfb display: keys typed into the window
# (through the X test extension) come out as command lines on standard output;
# quit ends kavexkey and its window, and closing the window ends kavexkey, both
# with status 0.
# Usage: xterm_smoke.sh BIN_DIR   (run inside its own PID namespace)
set -u
bin=$1
tmp=$(mktemp -d)
fail() { echo "FAIL: $*"; [ -f "$tmp/window.log" ] && od -c "$tmp/window.log" | head -20; exit 1; }
cleanup() {
    [ -n "${key:-}" ] && kill "$key" 2>/dev/null
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

. "$(dirname "$0")/../lib/xdisplay.sh"
startxvfb

# The real xterm, asked to also log what the window receives.
mkdir "$tmp/wrap"
cat >"$tmp/wrap/xterm" <<EOF
#!/bin/sh
exec /usr/bin/xterm -l -lf "$tmp/window.log" "\$@"
EOF
chmod +x "$tmp/wrap/xterm"

ended() { [ ! -e "/proc/$key/stat" ] || [ "$(cut -d" " -f3 "/proc/$key/stat" 2>/dev/null)" = Z ]; }
shown_redraw() { [ -f "$tmp/window.log" ] && tr '\r' '#' <"$tmp/window.log" | grep -q '#kavex: '; }

# Starts kavexkey and waits until its window reads keys; sets key and wid.
start_window() {
    rm -f "$tmp/window.log"
    PATH="$tmp/wrap:$bin:$PATH" kavexkey </dev/null >"$tmp/out" 2>"$tmp/err" &
    key=$!
    await xdotool search --onlyvisible --name "Kavex: Keyboard Commands" || fail "no keyboard window"
    wid=$(xdotool search --onlyvisible --name "Kavex: Keyboard Commands" | head -1)
    xdotool mousemove --window "$wid" 30 30
    # Up on an empty history redraws the prompt: once that shows in the window,
    # xterm's window-id line has been dropped and keys are read one by one.
    n=0
    until shown_redraw; do
        n=$((n + 1)); [ $n -gt 120 ] && fail "the window never answered a key"
        xdotool key Up
        sleep 1
    done
}

# Waits for kavexkey to end by itself; checks its status and what it sent.
check_end() {
    await ended || fail "kavexkey still running: $1"
    wait "$key"
    status=$?
    key=
    [ $status -eq 0 ] || fail "exit status $status: $1"
    [ "$(cat "$tmp/out")" = "$2" ] || fail "standard output: $(od -c "$tmp/out")"
}

# Typed lines (BackSpace too) come out on standard output; quit ends kavexkey,
# and its window goes with it.
start_window
xdotool type --delay 30 "show x5"
xdotool key Left BackSpace Return
await grep -q "show 5" "$tmp/out" || fail "typed line did not arrive: $(cat "$tmp/out")"
xdotool type --delay 30 "quit"
xdotool key Return
check_end "after quit" "$(printf 'show 5\nquit')"
await sh -c "! xdotool search --name 'Kavex: Keyboard Commands'" || fail "the window stays after quit"

# Closing the window ends the input; kavexkey ends on its own.
start_window
xdotool windowkill "$wid"
check_end "after its window closed" ""
echo "ok"
