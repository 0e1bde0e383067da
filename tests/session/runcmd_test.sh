#!/bin/sh
# The run command's refusals, before it sets up or builds anything: --stay
# without a display (it would run for ever on a screen nobody sees) and an
# unknown form; and --stay with a DISPLAY that does not answer, refused with
# kavex's own check before the session is laid out or kavex is built. Runs a
# copy of run.sh whose setup step only leaves a mark, with a cmake in front
# on PATH that builds only the display check (the real one, from BINDIR).
# Usage: runcmd_test.sh SOURCEDIR BINDIR
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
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
# Configuring does nothing; building the display check copies the real one;
# any other build is noted.
case " \$* " in
    *" --build "*" --target kxdisplay "*) mkdir -p build/run/bin && cp "$2/kxdisplay" build/run/bin/ ;;
    *" --build "*) echo "\$*" >>"$tmp/built" ;;
esac
EOS
chmod +x "$tmp/fakebin/cmake"
for args in "--stay" "analyse --stay"; do
    rm -rf "$tmp/build"
    (cd "$tmp" && PATH="$tmp/fakebin:$PATH" DISPLAY=:$n timeout 120 sh scripts/run.sh $args >"$tmp/out" 2>"$tmp/err")
    status=$?
    [ "$status" = 1 ] || fail "run.sh $args with a display that does not answer: status $status: $(cat "$tmp/err")"
    grep -q "DISPLAY=:$n does not answer" "$tmp/err" || fail "run.sh $args does not say why: $(cat "$tmp/err")"
    [ -e "$tmp/built" ] && fail "run.sh $args built kavex: $(cat "$tmp/built")"
    [ -e "$tmp/session" ] && fail "run.sh $args laid out the session"
done
echo PASS
