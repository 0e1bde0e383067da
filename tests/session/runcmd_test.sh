#!/bin/sh
# The run command's refusals, before it sets up or builds anything: --stay
# without a display (it would run for ever on a screen nobody sees) and an
# unknown form; and --stay with a DISPLAY that does not answer (no server
# there, or a listener that takes the connection and never answers), refused
# within seconds before anything is built or the session is laid out. Runs a
# copy of run.sh whose setup step only leaves a mark, with a cmake in front
# on PATH that notes every build.
# Usage: runcmd_test.sh SOURCEDIR   (in network and PID namespaces of its own,
# loopback up: the silent listener is on this namespace's 127.0.0.1)
set -u
tmp=$(mktemp -d)
listener=""
trap '[ -n "$listener" ] && kill "$listener"; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$tmp/scripts"
cp "$1/scripts/run.sh" "$tmp/scripts/"
printf 'touch "%s/setup-ran"\n' "$tmp" >"$tmp/scripts/setup.sh"

# (The time-outs only keep a run.sh that does not refuse from running on.)
run() { env -u DISPLAY timeout 120 sh "$tmp/scripts/run.sh" "$@" >"$tmp/out" 2>"$tmp/err"; }
for args in "--stay" "analyse --stay"; do
    run $args
    status=$?
    [ "$status" != 0 ] && [ "$status" != 124 ] || fail "run.sh $args without a display: status $status"
    grep -q "DISPLAY is not set" "$tmp/err" || fail "run.sh $args does not say why: $(cat "$tmp/err")"
done
run analyze
[ $? = 2 ] && grep -q "usage: sh scripts/run.sh \[show|analyse\] \[--stay\]" "$tmp/err" ||
    fail "an unknown form is not refused with the usage: $(cat "$tmp/err")"
[ -e "$tmp/setup-ran" ] && fail "run.sh went on to set up the machine"

# A display number where no server listens: no socket, no lock.
n=400
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
mkdir -p "$tmp/fakebin"
cat >"$tmp/fakebin/cmake" <<EOS
#!/bin/sh
# Configuring does nothing; every build is noted.
case " \$* " in
    *" --build "*) echo "\$*" >>"$tmp/built" ;;
esac
EOS
chmod +x "$tmp/fakebin/cmake"
# A display at 127.0.0.1:N that takes every connection and never answers (a
# dead ssh forward): connections complete in its listen queue, unread.
perl -MIO::Socket::INET -e '
    my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 6000 + $ARGV[0], Listen => 16, ReuseAddr => 1)
        or die "silent listener: $!\n";
    open(my $f, ">", $ARGV[1]) or die "silent listener: $!\n";
    close $f;
    sleep;' 10 "$tmp/listening" &
listener=$!
timeout 30 sh -c 'while [ ! -e "$1" ]; do sleep 0.05; done' wait "$tmp/listening" || fail "no silent listener"
for display in ":$n DISPLAY=:$n does not answer" \
               "127.0.0.1:10 the display 127.0.0.1:10 did not answer within 5 s"; do
    name=${display%% *} why=${display#* }
    for args in "--stay" "analyse --stay"; do
        rm -rf "$tmp/build"
        (cd "$tmp" && PATH="$tmp/fakebin:$PATH" DISPLAY=$name timeout 120 sh scripts/run.sh $args >"$tmp/out" 2>"$tmp/err")
        status=$?
        [ "$status" = 1 ] || fail "run.sh $args with DISPLAY=$name: status $status: $(cat "$tmp/err")"
        grep -q "and $why\. Run it on your desktop" "$tmp/err" || fail "run.sh $args does not say why: $(cat "$tmp/err")"
        [ -e "$tmp/built" ] && fail "run.sh $args built kavex: $(cat "$tmp/built")"
        [ -e "$tmp/session" ] && fail "run.sh $args laid out the session"
    done
done
echo PASS
