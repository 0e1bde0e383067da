# Shell pieces shared by the X smoke tests; source it after setting $tmp.

# Waits (up to about 30 s, only so that a broken run cannot hang) until "$@" succeeds.
await() {
    n=0
    until "$@" >/dev/null 2>&1; do
        n=$((n + 1)); [ $n -gt 300 ] && return 1
        sleep 0.1
    done
}

# Starts a private Xvfb on a free display (tests run in parallel), sets
# $xvfb to its process and exports DISPLAY; calls fail when it does not start.
startxvfb() {
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$tmp/display" 2>"$tmp/xvfb.err" &
    xvfb=$!
    await test -s "$tmp/display" || fail "Xvfb did not start"
    DISPLAY=":$(cat "$tmp/display")"
    export DISPLAY
}
