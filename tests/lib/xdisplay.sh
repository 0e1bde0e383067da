# Shell pieces shared by the process tests' scripts; source it after setting $tmp.

# Waits until "$@" succeeds. The bound (120 s of clock time) only keeps a
# broken run from hanging; it is far beyond what any condition needs, even on
# a loaded machine.
await() {
    end=$(($(date +%s) + 120))
    until "$@" >/dev/null 2>&1; do
        [ "$(date +%s)" -le "$end" ] || return 1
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

# quietsession DIR SOURCEDIR: a kavex session laid out by scripts/mkworkdir.sh
# in DIR, whose help and control scripts write nothing.
quietsession() {
    sh "$2/scripts/mkworkdir.sh" "$1" || return 1
    for f in "$1/TclTk/kavex_help.wsh" "$1/TclTk/kavex_control.wsh"; do
        printf '#!/bin/sh\nexec sleep 100000\n' >"$f" && chmod 755 "$f" || return 1
    done
}
