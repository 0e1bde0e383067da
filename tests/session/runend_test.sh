#!/bin/sh
# The run command on its own Xvfb keeps the display until kavex's windows
# have gone: a stand-in kavex leaves a window behind that still draws for a
# while after kavex has ended (as the terminal windows do while they close).
# Runs a copy of run.sh with no set-up and no build (cmake is a stand-in that
# does nothing), and without the tests' files beside it. The session lies
# outside build/, and one that an earlier run.sh left in build/run/session
# moves there with the user's files.
# Then the run command on a machine that others share: what other users and
# the tests leave in /tmp at the tests' display locks (folders, another
# user's file it cannot open) does not keep it from its display; kavex and
# what kavex starts get no descriptor of the run command's (only 0, 1, 2);
# and nothing it made stays in /tmp, however it ends (kavex's status, kavex
# failing, Ctrl-C at the terminal, a server that does not start, a build
# that fails).
# Usage: runend_test.sh SOURCEDIR
# (in a PID namespace of its own: unshare -pf --mount-proc; it takes a mount
# and network namespace of its own, with a /tmp and abstract sockets that no
# other test sees)
set -u
src=$1
if [ "${2:-}" != private ]; then
    exec unshare -mn sh "$0" "$src" private
fi
mount -t tmpfs -o mode=1777 kxruntest /tmp || { echo "FAIL: no /tmp of the test's own"; exit 1; }
# As on a machine, where the first X server made it.
mkdir -m 1777 /tmp/.X11-unix
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
# (the cases below run as another user too)
chmod 755 "$t"
out=$t/out
fail() { echo "FAIL: $*"; [ -f "$out" ] && cat "$out"; exit 1; }
mkdir -p "$t/scripts" "$t/build/run/bin" "$t/stand"
cp "$src/scripts/run.sh" "$src/scripts/mkworkdir.sh" "$t/scripts/"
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

# --- A shared machine. Each case: a fresh copy of the run command (owned by
# the user who runs it), what lies in /tmp, how kavex ends.
# The tests' waits (await, ended) for the test itself; the run command gets
# none of the tests' files.
. "$src/tests/lib/xdisplay.sh"
# Has kavex written its mark $1, or has run.sh ($2) ended without it?
runsorended() { [ -s "$1" ] || ended "$2"; }
# What lies in /tmp, but the test's own folder.
listing() { find /tmp -path "$t" -prune -o -print | sort; }
# The descriptors of process $1 beyond 0, 1 and 2 that are not its shell's
# own script $2, "N -> what" a line.
extrafds() {
    for f in /proc/$1/fd/*; do
        n=${f##*/}
        case $n in 0 | 1 | 2) continue ;; esac
        l=$(readlink "$f") || continue
        [ "$l" = "$2" ] || echo "$n -> $l"
    done
}
# obstacles KIND: what others left at the tests' first display locks:
# folders, or another user's file (root's, mode 600) that the run command's
# user (nobody) cannot open, and folders after it.
lock=/tmp/.kx-xdisplay
obstacles() {
    case $1 in
        folders) mkdir "$lock-100.lock" "$lock-101.lock" "$lock-102.lock" ;;
        file) : >"$lock-100.lock" && chmod 600 "$lock-100.lock" && mkdir "$lock-101.lock" "$lock-102.lock" ;;
        none) ;;
    esac || fail "cannot lay the obstacles $1"
}
# A kavex that starts a program of its own, says that it runs and then waits
# for the test: ../end gives the status it ends with; Ctrl-C ends it, as it
# ends kavex, with 130.
standin() {
    cat >"$1" <<'KAVEX'
#!/bin/sh
trap 'kill $child; exit 130' INT
: >log.txt
sleep 100000 &
child=$!
echo "$$ $child" >../running
until [ -s ../end ]; do sleep 0.1; done
kill $child
exit "$(cat ../end)"
KAVEX
    chmod 755 "$1"
}

# runcase NAME USER OBSTACLES ENDING STATUS: ENDING is a status for kavex to end
# with, int (Ctrl-C while kavex runs), noxvfb (an X server that fails at
# once) or nobuild (the build fails).
runcase() {
    name=$1 user=$2 ending=$4 want=$5
    c=$t/$name
    out=$c/out
    mkdir -p "$c/scripts" "$c/build/run/bin" "$c/stand"
    cp "$src/scripts/run.sh" "$src/scripts/mkworkdir.sh" "$c/scripts/"
    cp -r "$src/installation" "$c/"
    : >"$c/scripts/setup.sh"
    standin "$c/build/run/bin/kavex"
    case $ending in
        nobuild) printf '#!/bin/sh\ncase " $* " in *" --build "*) echo "stand-in: the build failed" >&2; exit 2 ;; esac\n' ;;
        *) printf '#!/bin/sh\nexit 0\n' ;;
    esac >"$c/stand/cmake"
    [ "$ending" != noxvfb ] || printf '#!/bin/sh\necho "stand-in: cannot open the screen" >&2\nexit 1\n' >"$c/stand/Xvfb"
    chmod 755 "$c/stand/"*
    [ "$user" = root ] || chown -R nobody:nogroup "$c"
    obstacles "$3"
    before=$(listing)
    # Started as from a terminal: only 0, 1 and 2 open, Ctrl-C not ignored,
    # a process group of its own (the one the terminal signals).
    asuser=""
    [ "$user" = root ] || asuser="setpriv --reuid=nobody --regid=nogroup --clear-groups"
    env -u DISPLAY -u TMPDIR PATH="$c/stand:$PATH" perl -MPOSIX -e '
        opendir(my $d, "/proc/self/fd") or die "no /proc/self/fd: $!\n";
        my @fds = grep { /^\d+$/ && $_ > 2 } readdir($d);
        closedir($d);
        POSIX::close($_) for @fds;
        $SIG{INT} = "DEFAULT";
        setpgrp(0, 0);
        exec @ARGV or die "cannot run $ARGV[0]: $!\n";' $asuser sh "$c/scripts/run.sh" >"$c/out" 2>&1 </dev/null &
    pid=$!
    case $ending in
        [0-9]* | int)
            await runsorended "$c/session/running" "$pid"
            [ -s "$c/session/running" ] || fail "$name: kavex did not run"
            read -r kpid child <"$c/session/running"
            fds=$(extrafds "$kpid" "$c/build/run/bin/kavex")
            [ -z "$fds" ] || fail "$name: kavex got descriptors of the run command's: $fds"
            fds=$(extrafds "$child" "")
            [ -z "$fds" ] || fail "$name: a program kavex started got descriptors of the run command's: $fds"
            grep -q "^kavex: no display: running on Xvfb (:[0-9]*)$" "$c/out" ||
                fail "$name: run.sh did not say that it runs on its own display"
            if [ "$ending" = int ]; then
                kill -INT "-$pid"
            else
                echo "$ending" >"$c/session/end"
            fi
            ;;
    esac
    await ended "$pid" || fail "$name: run.sh did not end"
    status=0
    wait "$pid" || status=$?
    [ "$status" = "$want" ] || fail "$name: run.sh ended with status $status"
    ! pgrep -x Xvfb >/dev/null || fail "$name: run.sh left its Xvfb running"
    after=$(listing)
    [ "$after" = "$before" ] || fail "$name: run.sh left in /tmp: $(echo "$after" | grep -vxF "$before")"
    rm -rf "$lock-100.lock" "$lock-101.lock" "$lock-102.lock"
}
#       name          user   obstacles  ending   status
runcase plain         root   none       0        0
runcase folders       root   folders    0        0
runcase others-file   nobody file       0        0
runcase kavex-fails   root   folders    3        3
runcase ctrl-c        root   folders    int      130
runcase no-server     root   folders    noxvfb   1
runcase build-fails   root   folders    nobuild  2
out=$t/no-server/out
grep -q "^run.sh: Xvfb did not start: try 1: Xvfb ended with status 1; try 2: Xvfb ended with status 1\. Its messages:$" \
    "$t/no-server/out" || fail "a server that does not start is not said"
grep -q "^stand-in: cannot open the screen$" "$t/no-server/out" ||
    fail "the server's messages are not shown"
out=$t/kavex-fails/out
grep -q "^kavex ended with status 3\. Results in " "$t/kavex-fails/out" ||
    fail "kavex's failure is not said"
echo PASS
