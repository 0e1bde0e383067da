#!/bin/sh
# kavex finds its own programs in its own folder, whatever PATH holds, and
# does not start when a program it runs cannot be found: it names each one and
# exits with status 1 before it writes or starts anything. Without a display
# the programs of its windows, viewers and keyboard window are not needed.
# Usage: programs_test.sh BINDIR SOURCEDIR STANDINDIR   (in its own PID namespace)
set -u
bin=$1 src=$2 standin=$3
S=$(mktemp -d)
trap 'rm -rf "$S"' EXIT
fail() { echo "FAIL: $*"; for f in "$S"/out*; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }
mkdir "$S/run"
. "$src/tests/lib/xdisplay.sh"
tmp=$S
startxvfb  # with a display that answers, every program is needed

# Nothing on PATH: the system's programs are missing, kavex's own are found beside it.
(cd "$S/run" && PATH=/nonexistent "$bin/kavex" >"$S/out1" 2>&1 </dev/null)
[ $? = 1 ] || fail "status $? without xterm, sed, gzip and stty"
for p in xterm sed gzip stty; do
    grep -q "^ \.\.\. kavex: program $p not found in kavex's folder $bin or on PATH\$" "$S/out1" || fail "$p not named"
done
[ "$(grep -c 'not found in' "$S/out1")" = 4 ] || fail "programs beside kavex taken for missing"
grep -q "^ \.\.\. kavex: not started" "$S/out1" || fail "no word that kavex did not start"
[ -z "$(ls "$S/run")" ] || fail "kavex wrote files before it stopped: $(ls "$S/run")"

# kavex alone in a folder: its own programs are missing.
mkdir "$S/lone"
cp "$bin/kavex" "$S/lone/"
(cd "$S/run" && PATH=/usr/bin:/bin "$S/lone/kavex" >"$S/out2" 2>&1 </dev/null)
[ $? = 1 ] || fail "status $? without kavex's own programs"
for p in kavexkey qtf2ps xv ckfile mkdirs buildpage lpacol; do
    grep -q "program $p not found in kavex's folder $S/lone or on PATH" "$S/out2" || fail "$p not named"
done

# Without a display: the same two starts, but xterm, xv and kavexkey are not needed.
(cd "$S/run" && env -u DISPLAY PATH=/nonexistent "$bin/kavex" >"$S/out4" 2>&1 </dev/null)
[ $? = 1 ] || fail "status $? without sed, gzip and stty, and no display"
for p in sed gzip stty; do
    grep -q "^ \.\.\. kavex: program $p not found in kavex's folder $bin or on PATH\$" "$S/out4" || fail "$p not named"
done
[ "$(grep -c 'not found in' "$S/out4")" = 3 ] || fail "xterm wanted without a display: $(cat "$S/out4")"
[ -z "$(ls "$S/run")" ] || fail "kavex wrote files before it stopped: $(ls "$S/run")"
(cd "$S/run" && env -u DISPLAY PATH=/usr/bin:/bin "$S/lone/kavex" >"$S/out5" 2>&1 </dev/null)
[ $? = 1 ] || fail "status $? without kavex's own programs, and no display"
for p in qtf2ps ckfile mkdirs buildpage lpacol; do
    grep -q "program $p not found in kavex's folder $S/lone or on PATH" "$S/out5" || fail "$p not named"
done
for p in kavexkey xv xterm; do
    grep -q "program $p not found" "$S/out5" && fail "$p wanted without a display"
done

# A session whose PATH lacks kavex's folder: its children find kavex's programs
# at the end of PATH, after the quiet windows and viewers put first.
quietsession "$S/session" "$src" || fail "mkworkdir.sh failed"
cat >"$S/session/work/kavex.cmd" <<'EOF'
system echo "$PATH" > path.txt
system command -v qtf2ps > found.txt
system command -v xv >> found.txt
quit
EOF
(cd "$S/session/work" && KX_XTERM_DIR=$S PATH="$standin:/usr/bin:/bin" timeout 120 "$bin/kavex" \
    >"$S/out3" 2>&1 </dev/null) || fail "kavex ended with status $?"
[ "$(cat "$S/session/work/path.txt")" = "$standin:/usr/bin:/bin:$bin" ] || fail "PATH: $(cat "$S/session/work/path.txt")"
[ "$(cat "$S/session/work/found.txt")" = "$bin/qtf2ps
$standin/xv" ] || fail "found: $(cat "$S/session/work/found.txt")"
echo PASS
