#!/bin/sh
# The display helper (tests/lib/xdisplay.sh) with stand-in X servers first on
# PATH: one that fails its first start and then runs the real Xvfb (the
# helper tries once more and goes on with that display, Xvfb's messages
# kept); one that starts the real Xvfb only after 16 s, as a loaded machine
# may (the helper waits for it); and one that never gives a display number
# (the helper fails within its bound, here 5 s a try, naming the reason, and
# its caller does not go on).
# Usage: xdisplay_test.sh SOURCEDIR (in a PID namespace of its own)
set -u
src=$1
S=$(mktemp -d)
trap 'rm -rf "$S"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
real=$(command -v Xvfb) || fail "no Xvfb (scripts/setup.sh installs it)"
mkdir -p "$S/flaky" "$S/slow" "$S/hang"
cat >"$S/flaky/Xvfb" <<EOF2
#!/bin/sh
if [ ! -e "$S/tried" ]; then : >"$S/tried"; echo "stand-in: cannot establish any listening sockets" >&2; exit 1; fi
exec "$real" "\$@"
EOF2
printf '#!/bin/sh\nsleep 16\nexec "%s" "$@"\n' "$real" >"$S/slow/Xvfb"
printf '#!/bin/sh\necho "stand-in: waiting for ever" >&2\nexec sleep 1000\n' >"$S/hang/Xvfb"
chmod 755 "$S/flaky/Xvfb" "$S/slow/Xvfb" "$S/hang/Xvfb"

# (a caller: the display helper, then a mark that it went on)
caller() {
    PATH="$1:$PATH" sh -c 'tmp=$1; . "$2/tests/lib/xdisplay.sh"; startxvfb 640x480x24;
        xdpyinfo >/dev/null 2>&1 && echo "went on with $DISPLAY"; kill $xvfb' caller "$S/t$2" "$src"
}

mkdir -p "$S/t1"
caller "$S/flaky" 1 >"$S/out1" 2>"$S/err1" || fail "a display on the second try: status $?: $(cat "$S/err1")"
grep -q "^went on with :[0-9]" "$S/out1" || fail "no display on the second try: $(cat "$S/out1" "$S/err1")"
grep -q "stand-in: cannot establish" "$S/t1/xvfb.log" || fail "the first try's messages were not kept"

mkdir -p "$S/t3"
caller "$S/slow" 3 >"$S/out3" 2>"$S/err3" || fail "a server slow to start: status $?: $(cat "$S/err3")"
grep -q "^went on with :[0-9]" "$S/out3" || fail "a server slow to start was not waited for: $(cat "$S/out3" "$S/err3")"
[ "$(grep -c -- '--- Xvfb, try' "$S/t3/xvfb.log")" = 1 ] || fail "a server slow to start was tried again: $(cat "$S/t3/xvfb.log")"

mkdir -p "$S/t2"
start=$(date +%s)
KX_XVFB_WAIT=5 caller "$S/hang" 2 >"$S/out2" 2>"$S/err2"
status=$?
took=$(($(date +%s) - start))
[ $status = 1 ] || fail "no display: status $status"
[ ! -s "$S/out2" ] || fail "the caller went on without a display: $(cat "$S/out2")"
# Two tries of 5 s, and time to stop each server: only a helper that waits
# for ever (the stand-in would take 1000 s) comes near this.
[ $took -le 120 ] || fail "no display: the helper took $took s"
grep -q "Xvfb did not start: try 1: no display number within 5 s; try 2: no display number within 5 s" "$S/err2" ||
    fail "the reason is not said: $(cat "$S/err2")"
grep -q "stand-in: waiting for ever" "$S/err2" || fail "Xvfb's messages are not in the reason: $(cat "$S/err2")"
! pgrep -f "sleep 1000" >/dev/null || fail "a server that gave no display is left running"
echo PASS
