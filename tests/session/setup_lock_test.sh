#!/bin/sh
# scripts/setup.sh, when it must install something while another program
# holds the package system's lock, waits for the lock and says what it waits
# for, then installs, with apt's own lock time-out for a lock taken in
# between. The package tools are stand-ins first on PATH (one package is
# missing; apt-get notes its arguments); the lock is a scratch folder's,
# bound over /var/lib/dpkg in this test's own mount namespace, held with flock.
# Usage: setup_lock_test.sh SOURCEDIR (needs root for the mount namespace)
set -u
if [ "${KX_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" = 0 ] || { echo "SKIP: needs root for its mount namespace"; exit 77; }
    KX_INSIDE=1 exec unshare -mpf --mount-proc sh "$0" "$@"
fi
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; for f in "$tmp/out" "$tmp/apt.calls"; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }
. "$src/tests/lib/xdisplay.sh"
mkdir -p "$tmp/bin" "$tmp/dpkg"
mount --bind "$tmp/dpkg" /var/lib/dpkg || fail "cannot bind a scratch /var/lib/dpkg"
cat >"$tmp/bin/dpkg-query" <<'Q'
#!/bin/sh
# Every package is installed but xdotool.
for p; do :; done
[ "$p" = xdotool ] && exit 1
printf 'install ok installed'
Q
printf '#!/bin/sh\necho "$@" >>"%s/apt.calls"\n' "$tmp" >"$tmp/bin/apt-get"
chmod 755 "$tmp/bin/dpkg-query" "$tmp/bin/apt-get"

flock /var/lib/dpkg/lock-frontend sh -c "while [ ! -e '$tmp/release' ]; do sleep 0.1; done" &
holder=$!
held() { lslocks -n -o PATH | grep -qx /var/lib/dpkg/lock-frontend; }
await held || fail "the stand-in installer did not take the lock"

PATH="$tmp/bin:$PATH" sh "$src/scripts/setup.sh" >"$tmp/out" 2>&1 &
setup=$!
said() { grep -q "waiting .* for the package system: flock (process $holder) holds /var/lib/dpkg/lock-frontend" "$tmp/out"; }
await said || fail "setup.sh does not say what it waits for"
grep -q "to install xdotool" "$tmp/out" || fail "setup.sh does not say what it would install"
kill -0 $setup 2>/dev/null || fail "setup.sh ended while the lock was held"
[ ! -e "$tmp/apt.calls" ] || fail "apt-get ran while the lock was held"

: >"$tmp/release"
wait $holder
wait $setup || fail "setup.sh ended with status $? after the lock was freed"
grep -q "install -y -qq xdotool" "$tmp/apt.calls" || fail "setup.sh did not install the missing package"
[ "$(grep -c -- "-o DPkg::Lock::Timeout=[1-9]" "$tmp/apt.calls")" = 2 ] ||
    fail "apt-get is not given a lock time-out"

# Nothing missing: no waiting, no apt-get, even with the lock held.
rm -f "$tmp/release" "$tmp/apt.calls"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$tmp/bin/dpkg-query"
flock /var/lib/dpkg/lock-frontend sh -c "while [ ! -e '$tmp/release' ]; do sleep 0.1; done" &
holder=$!
await held || fail "the stand-in installer did not take the lock again"
PATH="$tmp/bin:$PATH" timeout 60 sh "$src/scripts/setup.sh" >"$tmp/out" 2>&1 || fail "setup.sh with nothing missing: status $?"
[ ! -s "$tmp/out" ] && [ ! -e "$tmp/apt.calls" ] || fail "setup.sh with nothing missing did something"
: >"$tmp/release"
wait $holder
echo PASS
