#!/bin/sh
# The window layout of a kavex session on a 1280x1024 screen: the real kavex
# with real xterms, our viewer, the real help and control scripts and
# kavexkey, and one run shown (with the longest texts a run file holds).
# Takes a screenshot, then checks from the geometries that the X server
# reports that no two windows overlap and that all lie on the screen, and
# that the parameter page is not cut at its edges; then opens the four help
# pictures with the help window's buttons (kavex places them over the
# viewers: they are checked against the button windows only) and ends kavex
# with the control window's Quit button, each clicked where it shows on the
# screen; then what stays after quit.
# Usage (in its own PID and mount namespace):
#   unshare -pf --mount-proc sh layout_test.sh BINDIR SOURCEDIR RAWDATADIR
set -u
BIN=$1 SRC=$2 RAW=$3
tmp=$(mktemp -d)
shot=$PWD/window-layout.png
fail() {
    echo "FAIL: $*"
    [ -f "$tmp/windows" ] && cat "$tmp/windows"
    # What kavex said, to tell a session that went on without a display from one that ended.
    for f in stdout stderr; do [ -s "$tmp/$f" ] && { echo "--- kavex's $f (its end)"; tail -n 20 "$tmp/$f"; }; done
    exit 1
}
cleanup() {
    [ -n "${kpid:-}" ] && kill "$kpid" 2>/dev/null
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
. "$SRC/tests/lib/xdisplay.sh"
startxvfb
# Waits like await, up to about two minutes: a viewer draws its page with
# Ghostscript, which a loaded machine may take its time over.
awaitlong() { tries=0; until await "$@"; do tries=$((tries + 1)); [ $tries -lt 4 ] || return 1; done; }
[ "$(xdpyinfo | sed -n 's/ *dimensions: *\([0-9x]*\) .*/\1/p')" = 1280x1024 ] || fail "screen is not 1280x1024"

sh "$SRC/scripts/mkworkdir.sh" "$tmp/s" >/dev/null || fail "mkworkdir.sh failed"
mkdir -p "$tmp/s/data" "$RAW"
mount --bind "$tmp/s/data" "$RAW" || fail "cannot bind the raw-data directory"
"$BIN/kxgenrun" --dir "$tmp/s/data" --numor 4711 --model iso --level 3 --amp 900 --r0 12 \
    --user Mustermann --experiment "Anisotropic scattering of aligned fibres" \
    --sample "Silica in D2O 5% w/w" --date 28-Feb-27 --dtr 20 --beamstop 20,0 \
    --total 12345678 || fail "kxgenrun failed"
printf 'show 4711\n' >"$tmp/s/work/kavex.cmd"
cd "$tmp/s/work" || exit 1
PATH=$BIN:$PATH kavex >"$tmp/stdout" 2>"$tmp/stderr" &
kpid=$!

# Visible windows named "Kavex: ...": id, class, x0 y0 x1 y1 (exclusive), name.
windows() {
    for id in $(xdotool search --onlyvisible --name '^Kavex: ' 2>/dev/null); do
        class=$(xprop -id "$id" WM_CLASS 2>/dev/null | sed 's/.*= "[^"]*", "\([^"]*\)".*/\1/')
        xwininfo -id "$id" 2>/dev/null | awk -v id="$id" -v class="$class" '
            /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
            /Width:/ {w = $NF} /Height:/ {h = $NF}
            /xwininfo: Window id/ {sub(/.*"Kavex: /, "Kavex: "); sub(/"$/, ""); name = $0}
            END {if (w) print id, class, x, y, x + w, y + h, name}'
    done
}
# The line of windows for the window NAME of class CLASS (fields 3-6 its box).
window() {
    windows | awk -v name="$1" -v class="$2" '
        {n = $7; for (i = 8; i <= NF; i++) n = n " " $i}
        n == name && $2 == class {print; exit}'
}
# Shown: mapped and holding more than an empty picture (a viewer is a few
# pixels wide until its page is drawn).
shown() { window "$1" "$2" | awk '$5 - $3 > 50 && $6 - $4 > 50 {found = 1} END {exit !found}'; }
awaitall() {
    for w in "$@"; do
        awaitlong shown "${w%/*}" "${w##*/}" || { windows >"$tmp/windows"; fail "window ${w%/*} (${w##*/}) not shown"; }
    done
}
# Clicks the middle of the given box (x0 y0 x1 y1) at its place on the screen,
# so the click lands on whatever shows there.
click() { xdotool mousemove --sync $((($1 + $3) / 2)) $((($2 + $4) / 2)) click 1; }
# No two windows of the list overlap, except that the help pictures (which
# kavex places over the viewers) are checked against the button windows only;
# every window lies on the screen.
nooverlap() {
    awk '
        function over(a, b) { return X0[a] < X1[b] && X0[b] < X1[a] && Y0[a] < Y1[b] && Y0[b] < Y1[a] }
        {
            n = $7; for (i = 8; i <= NF; i++) n = n " " $i
            k = NR; N[k] = n " (" $2 ")"; X0[k] = $3; Y0[k] = $4; X1[k] = $5; Y1[k] = $6
            pic[k] = n ~ /^Kavex: Help/ && $2 == "Xv"
            buttons[k] = $2 ~ /^Kavex_(help|control)\.wsh$/
            if ($3 < 0 || $4 < 0 || $5 > 1280 || $6 > 1024) { print "off the screen: " N[k]; bad = 1 }
        }
        END {
            for (a = 1; a <= NR; a++)
                for (b = a + 1; b <= NR; b++)
                    if (over(a, b) && (!(pic[a] || pic[b]) || buttons[a] || buttons[b])) {
                        print "overlap: " N[a] " and " N[b]; bad = 1
                    }
            exit bad
        }' "$1"
}

awaitall "Kavex: Title/Xv" "Kavex: Control/Kavex_control.wsh" "Kavex: Help/Kavex_help.wsh" \
         "Kavex: Comands pending/XTerm" "Kavex: Commands processed/XTerm" "Kavex: Log/XTerm" \
         "Kavex: Keyboard Commands/XTerm" "Kavex: I(x,y)/Xv" "Kavex: Parameters/Xv" "Kavex: I(q)/Xv"
windows >"$tmp/windows"
import -window root "$shot" || fail "no screenshot"
echo "screenshot: $shot"
cat "$tmp/windows"
nooverlap "$tmp/windows" || fail "windows overlap"

# Nothing of the parameter page is cut off: the picture's outer rows and
# columns are white (its text keeps clear of the window's edges).
set -- $(window "Kavex: Parameters" Xv | awk '{print $3, $4, $5 - $3, $6 - $4}')
for edge in "1x$4+$1+$2" "1x$4+$(($1 + $3 - 1))+$2" "${3}x1+$1+$2" "${3}x1+$1+$(($2 + $4 - 1))"; do
    [ "$(convert "$shot" -crop "$edge" +repage -format '%[fx:minima]' info:)" = 1 ] ||
        fail "the parameter page is cut at its edge $edge"
done

# The help window's four picture buttons, clicked on the screen, open the
# help pictures; these stay clear of the button windows. (Buttons are as high
# as each of the control window's seven.)
bh=$(window "Kavex: Control" Kavex_control.wsh | awk '{print int(($6 - $4) / 7)}')
set -- $(window "Kavex: Help" Kavex_help.wsh | awk '{print $3, $4, $5, $6}')
for k in 0 1 2 3; do click "$1" $(($2 + k * bh)) "$3" $(($2 + k * bh + bh)); done
awaitall "Kavex: Help: About/Xv" "Kavex: Help/Xv" "Kavex: Help: Variables/Xv" "Kavex: Help: Files/Xv"
windows >"$tmp/windows"
import -window root "${shot%.png}-help.png" || fail "no screenshot"
nooverlap "$tmp/windows" || fail "help pictures cover a button window"

# The Quit button, clicked at its place on the screen, ends kavex.
set -- $(window "Kavex: Control" Kavex_control.wsh | awk '{print $3, $4, $5, $6}')
click "$1" $(($4 - bh)) "$3" "$4"
awaitlong sh -c "! kill -0 $kpid" || fail "the Quit button did not end kavex"
wait "$kpid"
status=$?
kpid=
[ "$status" = 0 ] || fail "kavex ended with status $status"
grep -q "kavex: quit" "$tmp/stdout" || fail "kavex did not quit: $(cat "$tmp/stdout")"

# After quit the help pictures stay; the viewers, the title, the button windows
# and the keyboard window have gone (the terminal windows go with kavex).
gone() { ! windows | awk '{n = $7; for (i = 8; i <= NF; i++) n = n " " $i; print n "/" $2}' | grep -qx "$1"; }
for w in "Kavex: Title/Xv" "Kavex: Control/Kavex_control.wsh" "Kavex: Help/Kavex_help.wsh" \
         "Kavex: Keyboard Commands/XTerm" "Kavex: I(x,y)/Xv" "Kavex: Parameters/Xv" "Kavex: I(q)/Xv" \
         "Kavex: Log/XTerm" "Kavex: Commands processed/XTerm" "Kavex: Comands pending/XTerm"; do
    awaitlong gone "$w" || fail "$w still shown after quit"
done
for w in "Kavex: Help: About" "Kavex: Help" "Kavex: Help: Variables" "Kavex: Help: Files"; do
    shown "$w" Xv || fail "help picture $w did not stay after quit"
done
echo PASS
