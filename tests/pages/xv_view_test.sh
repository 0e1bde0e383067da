#!/bin/sh
# The picture viewer under Xvfb: it shows the page, cropped, fitted and turned
# as asked, in a window of its own name and place; it shows the file again
# after the file is rewritten; SIGTERM, q or Escape ends it and its window goes.
# Run in a PID namespace of its own: unshare -pf --mount-proc sh xv_view_test.sh BINDIR
set -u
BIN=$1
PATH=$BIN:$PATH
export PATH
work=$(mktemp -d)
tmp=$work
xvpid=
xvfb=
trap 'kill $xvpid $xvfb 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../lib/xdisplay.sh"
startxvfb

# Colour of the screen pixel (x, y) as rrggbb.
pixel() {
    import -window root -crop 1x1+$1+$2 -depth 8 rgb:- | od -An -tx1 | tr -d ' \n'
}
# Pixel (x, y) has colour c.
haspixel() { [ "$(pixel $1 $2)" = "$3" ]; }
# Waits until pixel (x, y) has colour c.
waitpixel() { await haspixel "$@"; }
window() { xdotool search --name "^$1\$"; }
nowindow() { ! xdotool search --name "^$1\$"; }

# A page: a red bar of 200 x 100 points, a blue square in its lower left corner,
# far from the page's own corners (the crop must find it).
page() {
    cat > page.ps <<PS
%!PS
$1 setrgbcolor 150 300 200 100 rectfill
0 0 1 setrgbcolor 150 300 20 20 rectfill
showpage
PS
}

page "1 0 0"
xv -name "Kavex: Test" page.ps -acrop -ge 400x200+20+30 -poll -im -ig +2000+0 &
xvpid=$!
await window "Kavex: Test" || fail "no window named Kavex: Test"
ps -e -o args= | grep -q 'xv -name Kavex: Test page.ps -acrop -ge 400x200+20+30 -poll' ||
    fail "command line not listed as started"
# Cropped and fitted: the bar fills the 400 x 200 window at +20+30; blue at its lower left.
waitpixel 220 130 ff0000 || fail "red bar not shown in the middle: $(pixel 220 130)"
waitpixel 410 220 ff0000 || fail "bar does not reach the window's right edge: $(pixel 410 220)"
[ "$(pixel 30 220)" = 0000ff ] || fail "blue corner not lower left: $(pixel 30 220)"
[ "$(pixel 30 40)" = ff0000 ] || fail "upper left not red: $(pixel 30 40)"

# Rewritten: shown anew.
page "0 1 0"
waitpixel 220 130 00ff00 || fail "rewritten page not shown: $(pixel 220 130)"

# SIGTERM ends it; the window goes.
kill -TERM $xvpid
wait $xvpid
await nowindow "Kavex: Test" || fail "window still there after SIGTERM"

# Turned by -90 (clockwise): the blue corner goes to the upper left, the bar stands up.
page "1 0 0"
xv -name "Kavex: Turned" page.ps -acrop -rotate -90 -ge 100x200+0+0 -poll &
xvpid=$!
waitpixel 50 100 ff0000 || fail "turned bar not shown: $(pixel 50 100)"
[ "$(pixel 6 6)" = 0000ff ] || fail "turned blue corner not upper left: $(pixel 6 6)"
[ "$(pixel 6 193)" = ff0000 ] || fail "turned lower left not red: $(pixel 6 193)"
kill -TERM $xvpid
wait $xvpid

# A help picture: no size asked, drawn at the resolution asked (200 x 100 points
# at 144 dpi: 400 x 200 pixels), shown once without polling.
xv -name "Kavex: Help: Test" page.ps -acrop -gsres 144 -ge +30+40 -raw -im -ig +2000+100 &
xvpid=$!
waitpixel 230 140 ff0000 || fail "help picture not shown: $(pixel 230 140)"
size=$(xdotool search --name '^Kavex: Help: Test$' getwindowgeometry 2>/dev/null | sed -n 's/.*Geometry: //p')
# (The viewer keeps a margin of two pixels around what is drawn.)
echo "$size" | awk -Fx '$1 < 398 || $1 > 406 || $2 < 198 || $2 > 206 {exit 1}' ||
    fail "help picture is $size, not about 400x200"
kill -TERM $xvpid
wait $xvpid

# q or Escape, typed with the pointer over the window, closes it (with no
# window manager there is no other way); another key does not.
for key in q Escape; do
    xv -name "Kavex: Help: Key" page.ps -acrop -gsres 72 -ge +30+40 -raw &
    xvpid=$!
    waitpixel 130 90 ff0000 || fail "picture for $key not shown: $(pixel 130 90)"
    xdotool mousemove 130 90 key x
    xdotool mousemove 130 90 key "$key"
    await nowindow "Kavex: Help: Key" || fail "$key did not close the viewer"
    wait $xvpid
    st=$?
    [ $st = 0 ] || fail "closed with $key, the viewer ended with status $st"
    xvpid=
done
xv -name "Kavex: Help: Key" page.ps -acrop -gsres 72 -ge +30+40 -raw &
xvpid=$!
waitpixel 130 90 ff0000 || fail "picture not shown: $(pixel 130 90)"
xdotool mousemove 130 90 key x key Return
kill -0 $xvpid 2>/dev/null && window "Kavex: Help: Key" >/dev/null || fail "another key closed the viewer"
kill -TERM $xvpid
wait $xvpid
echo PASS
