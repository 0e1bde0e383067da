#!/bin/sh
# Three output windows in real xterms on a private Xvfb display: each window
# exists under its name and shows the line written into it (the xterms are
# asked, through a wrapper first on PATH, to also log what they receive).
# Usage: xterm_smoke.sh XTWINDOWS   (run inside its own PID namespace)
set -u
prog=$1
tmp=$(mktemp -d)
fail() { echo "FAIL: $*"; for f in "$tmp"/*.log; do [ -f "$f" ] && { echo "$f:"; od -c "$f" | head; }; done; exit 1; }
cleanup() {
    exec 8>&- 2>/dev/null
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

. "$(dirname "$0")/../lib/xdisplay.sh"
startxvfb

mkdir "$tmp/wrap"
cat >"$tmp/wrap/xterm" <<WRAP
#!/bin/sh
name=xterm; prev=
for a in "\$@"; do [ "\$prev" = -name ] && name=\$a; prev=\$a; done
exec /usr/bin/xterm -l -lf "$tmp/\$name.log" "\$@"
WRAP
chmod +x "$tmp/wrap/xterm"

mkfifo "$tmp/hold"
PATH="$tmp/wrap:$PATH" "$prog" <"$tmp/hold" >"$tmp/out" 2>"$tmp/err" &
exec 8>"$tmp/hold"
await grep -q ready "$tmp/out" || fail "windows not opened: $(cat "$tmp/out" "$tmp/err")"

[ "$(sort -u "$tmp/out" | grep -c '^/dev/pts/')" = 3 ] || fail "not three pseudo-terminals: $(cat "$tmp/out")"
i=1
for name in "Kavex: Comands pending" "Kavex: Commands processed" "Kavex: Log"; do
    await xdotool search --name "^$name\$" || fail "no window $name"
    await grep -q "window $i shows this" "$tmp/$name.log" || fail "window $name does not show its line"
    i=$((i + 1))
done
# Nothing but the line reached a window (no echo of the window id).
for name in "Kavex: Comands pending" "Kavex: Commands processed" "Kavex: Log"; do
    [ "$(grep -c . "$tmp/$name.log")" = 1 ] || fail "window $name shows more than its line"
done
exec 8>&-
await sh -c '! pgrep -x xterm' || fail "xterms did not end with their windows' program"
echo PASS
