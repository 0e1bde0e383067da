#!/bin/sh
# The run command on its own Xvfb keeps the display until kavex's windows
# have gone: a stand-in kavex leaves a window behind that still draws for a
# while after kavex has ended (as the terminal windows do while they close).
# Runs a copy of run.sh with no set-up and no build (cmake is a stand-in that
# does nothing). The session lies outside build/, and one that an earlier
# run.sh left in build/run/session moves there with the user's files.
# Usage: runend_test.sh SOURCEDIR
# (in a PID namespace of its own: unshare -pf --mount-proc)
set -u
src=$1
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fail() { echo "FAIL: $*"; [ -f "$t/out" ] && cat "$t/out"; exit 1; }
mkdir -p "$t/scripts" "$t/tests/lib" "$t/build/run/bin" "$t/stand"
cp "$src/scripts/run.sh" "$src/scripts/mkworkdir.sh" "$t/scripts/"
cp "$src/tests/lib/xdisplay.sh" "$t/tests/lib/"
cp -r "$src/installation" "$t/"
: >"$t/scripts/setup.sh"
printf '#!/bin/sh\nexit 0\n' >"$t/stand/cmake"
cat >"$t/build/run/bin/kavex" <<'KAVEX'
#!/bin/sh
# kavex's stand-in: ends at once and leaves a window that goes on drawing
# for a while after kavex has gone. It notes whether it lost the display
# meanwhile: a run command that ends Xvfb with kavex takes it at once. The
# while (5 s) is well within the time run.sh gives the windows to close.
: >log.txt
k=$$
(
    while kill -0 $k 2>/dev/null; do sleep 0.1; done
    end=$(($(date +%s) + 5))
    state=drawn
    while [ "$(date +%s)" -lt "$end" ]; do
        xdpyinfo >/dev/null 2>&1 || { state="display lost"; break; }
        sleep 0.1
    done
    echo "$state" >../window
) </dev/null >/dev/null 2>&1 &
exit 0
KAVEX
chmod 755 "$t/stand/cmake" "$t/build/run/bin/kavex"
mkdir -p "$t/build/run/session/work"
echo "a table of mine" >"$t/build/run/session/work/mine.tbl"

env -u DISPLAY PATH="$t/stand:$PATH" sh "$t/scripts/run.sh" >"$t/out" 2>&1 || fail "run.sh ended with status $?"
grep -q "running on Xvfb" "$t/out" || fail "run.sh did not start its own display"
[ "$(cat "$t/session/window" 2>/dev/null)" = drawn ] ||
    fail "the window left by kavex: $(cat "$t/session/window" 2>/dev/null || echo "did not draw")"
! pgrep -x Xvfb >/dev/null || fail "run.sh left its Xvfb running"
[ "$(cat "$t/session/work/mine.tbl" 2>/dev/null)" = "a table of mine" ] ||
    fail "the user's file did not move with the session"
[ ! -e "$t/build/run/session" ] || fail "a session is left in build/run"
echo PASS
