#!/bin/sh
# The test command in a clone on a file system that runs no programs (a
# tmpfs mounted noexec in a mount namespace of its own): refused at once,
# saying why, before it sets up the machine or builds anything. Runs a copy
# of test.sh whose setup step only leaves a mark.
# Usage: testcmd_place_test.sh SOURCEDIR (root: it mounts)
set -u
if [ "${KX_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" = 0 ] || { echo "SKIP: needs root to mount a scratch file system"; exit 77; }
    KX_INSIDE=1 exec unshare -m sh "$0" "$@"
fi
src=$1
tmp=$(mktemp -d)
trap 'umount "$tmp/clone" 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$tmp/clone"
mount --make-rprivate / && mount -t tmpfs -o noexec,size=4m kxnoexec "$tmp/clone" || fail "cannot mount a noexec tmpfs"
mkdir -p "$tmp/clone/scripts"
cp "$src/scripts/test.sh" "$tmp/clone/scripts/"
printf 'touch "%s/setup-ran"\n' "$tmp" >"$tmp/clone/scripts/setup.sh"
(cd "$tmp/clone" && timeout 60 sh scripts/test.sh) >"$tmp/out" 2>"$tmp/err"
status=$?
[ "$status" = 1 ] || fail "test.sh on a noexec file system: status $status: $(cat "$tmp/err")"
grep -q "^kavex tests: programs built in $tmp/clone/build cannot run there (is its file system mounted noexec?)" "$tmp/err" ||
    fail "test.sh does not say why: $(cat "$tmp/err")"
[ -e "$tmp/setup-ran" ] && fail "test.sh went on to set up the machine"
[ -e "$tmp/clone/build/.exec-probe" ] && fail "test.sh left its probe"
echo PASS
