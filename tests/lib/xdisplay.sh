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

# ended PID: has the process ended (gone, or a child not yet waited for)?
ended() {
    case $(cat "/proc/$1/stat" 2>/dev/null) in
        "" | *") Z "*) return 0 ;;
    esac
    return 1
}

# startxvfb [WxHxDEPTH]: starts a private Xvfb on a free display (tests run
# in parallel; default screen 1280x1024x24), sets $xvfb to its process and
# exports DISPLAY. Xvfb's messages are kept in $tmp/xvfb.log. A server that
# gives no display within 60 s (KX_XVFB_WAIT seconds when set), or ends, is
# stopped and one more is started on a fresh display; when that fails too
# the caller does not go on: the reason goes to fail (when the caller has
# one) or to standard error and the shell exits with status 1, all within
# twice that bound and a few seconds. Works under set -e.
# (Xvfb gives its display in about 1 s on an idle machine and in 9 to 14 s
# beside eleven busy processes per core: the bound is for a server that hangs.)
# Xvfb takes a display whose lock file names a process it cannot see as free,
# and the tests run in PID namespaces of their own: left to choose, one test's
# server takes over another's display and the first one's programs find none.
# So each server gets a number of its own, held by a lock (flock works across
# namespaces) from 100 up, above the numbers a server that chooses for itself
# (the run command's) tries first, and past the number of a try that failed.
# The lock is taken on fd 9 and handed to the server alone, which holds it as
# long as it lives (the caller's shell may end before it); the shell closes
# its own at once, so that no other program the test starts holds a number.
# A lock that cannot be opened (a folder at its path, another user's file) or
# is held means the next number: `command` keeps a failed redirection from
# ending the shell, as it would in dash.
_xnumber() {
    _xn=$1
    while [ "$_xn" -lt 400 ]; do
        if { command exec 9>>"/tmp/.kx-xdisplay-$_xn.lock"; } 2>/dev/null; then
            flock -n 9 && return 0
            exec 9>&-
        fi
        _xn=$((_xn + 1))
    done
    return 1
}
startxvfb() {
    _xscreen=${1:-1280x1024x24}
    _xwait=${KX_XVFB_WAIT:-60}
    _xwhy=""
    for _xtry in 1 2; do
        rm -f "$tmp/display"
        echo "--- Xvfb, try $_xtry: $(date +%T)" >>"$tmp/xvfb.log"
        if ! _xnumber "${_xnext:-100}"; then
            _xwhy="$_xwhy; try $_xtry: no display number between 100 and 399 free of another test's lock"
            continue
        fi
        _xnext=$((_xn + 1))
        Xvfb ":$_xn" -displayfd 3 -nolisten tcp -screen 0 "$_xscreen" 3>"$tmp/display" 2>>"$tmp/xvfb.log" &
        xvfb=$!
        exec 9>&-
        _xend=$(($(date +%s) + _xwait))
        while [ ! -s "$tmp/display" ] && kill -0 "$xvfb" 2>/dev/null && [ "$(date +%s)" -lt "$_xend" ]; do
            sleep 0.1
        done
        if [ -s "$tmp/display" ]; then
            DISPLAY=":$(cat "$tmp/display")"
            export DISPLAY
            return 0
        fi
        if kill -0 "$xvfb" 2>/dev/null; then
            _xwhy="$_xwhy; try $_xtry: no display number within $_xwait s"
            kill "$xvfb" 2>/dev/null || true
            wait "$xvfb" 2>/dev/null || true
        else
            _xst=0
            wait "$xvfb" || _xst=$?
            _xwhy="$_xwhy; try $_xtry: Xvfb ended with status $_xst"
        fi
    done
    xvfb=""
    _xwhy="Xvfb did not start:${_xwhy#;}. Its messages ($tmp/xvfb.log): $(tail -n 12 "$tmp/xvfb.log" | tr '\n' '|')"
    if command -v fail >/dev/null 2>&1; then
        fail "$_xwhy"
    fi
    echo "$_xwhy" >&2
    exit 1
}

# quietsession DIR SOURCEDIR: a kavex session laid out by scripts/mkworkdir.sh
# in DIR, whose help and control scripts write nothing.
quietsession() {
    sh "$2/scripts/mkworkdir.sh" "$1" || return 1
    for f in "$1/TclTk/kavex_help.wsh" "$1/TclTk/kavex_control.wsh"; do
        printf '#!/bin/sh\nexec sleep 100000\n' >"$f" && chmod 755 "$f" || return 1
    done
}
