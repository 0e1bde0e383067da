#!/bin/sh
# peakmem.sh [BUILD [RUNS [SIDE]]]: the peak memory of kavex showing SIDE x SIDE
# runs (default 1024). A scratch session (scripts/mkworkdir.sh) shows one run,
# then RUNS more in a row (default 10), under its own Xvfb with quiet stand-ins
# for the command sources and the viewers, in a PID and mount namespace of its
# own (the generated runs are bound over the raw-data directory that BUILD's
# kavex was built with). Prints kavex's VmHWM after the first run and after
# the others; the figures are the kernel's, in kB.
#
#   sh bench/peakmem.sh build/bench        # about 3 minutes: the viewers' pacing holds each run 15 s
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
runs=${2:-10}
side=${3:-1024}
bin=$build/bin
for p in kavex kxgenrun qtf2ps; do
    [ -x "$bin/$p" ] || { echo "peakmem.sh: $bin/$p is missing (build the targets kavex kxgenrun qtf2ps)" >&2; exit 2; }
done

if [ "$KX_PEAKMEM_INSIDE" != 1 ]; then
    KX_PEAKMEM_INSIDE=1 exec unshare -pfm --mount-proc sh "$0" "$build" "$runs" "$side"
fi

rawdir=$(sed -n 's/^KAVEX_PATH:STRING=//p' "$build/CMakeCache.txt")
[ -n "$rawdir" ] || { echo "peakmem.sh: no KAVEX_PATH in $build/CMakeCache.txt" >&2; exit 2; }
s=$(mktemp -d /tmp/kxpeakmemXXXXXX)
trap 'rm -rf "$s"' EXIT
sh "$root/scripts/mkworkdir.sh" "$s"
mkdir -p "$s/data" "$s/bin"
# Quiet stand-ins: command sources that send nothing, viewers that only wait.
for f in "$s/TclTk/kavex_help.wsh" "$s/TclTk/kavex_control.wsh" "$s/bin/kavexkey"; do
    printf '#!/bin/sh\nexec sleep 100000\n' > "$f"
    chmod +x "$f"
done
printf '#!/bin/sh\nwhile :; do sleep 3600; done\n' > "$s/bin/xv"
chmod +x "$s/bin/xv"

last=$((1001 + runs))
n=1001
while [ $n -le $last ]; do
    "$bin/kxgenrun" --dir "$s/data" --numor $n --rows "$side" --cols "$side" --model iso \
        --centre 0.667,0.267 --amp 500 --r0 $((side / 12)) --bs $((side / 30)) --noise $n \
        --beamstop 10,2 --dtr 5 --lambda 6 --det 10
    n=$((n + 1))
done
mkdir -p "$rawdir"
mount --bind "$s/data" "$rawdir"

cat > "$s/work/kavex.cmd" <<CMD
set Log on
show 1001
show 1002-$last
quit
CMD

# The tests' display helper: Xvfb's messages kept, and the reason said when
# no display comes up.
tmp=$s
. "$root/tests/lib/xdisplay.sh"
startxvfb 1280x1024x24
PATH=$s/bin:$bin:$PATH
export PATH

cd "$s/work"
kavex > "$s/stdout" 2> "$s/stderr" &
kavex=$!

hwm() { sed -n 's/^VmHWM:[[:space:]]*//p' "/proc/$kavex/status"; }
# Waits until log.txt holds the line, while kavex runs.
await() {
    while ! grep -qx "$1" log.txt 2>/dev/null; do
        kill -0 $kavex 2>/dev/null || { echo "peakmem.sh: kavex ended before '$1'" >&2; cat "$s/stderr" >&2; exit 1; }
        sleep 0.2
    done
}
await "Shown: 1001"
one=$(hwm)
await "Shown: $last"
all=$(hwm)
wait $kavex || true
echo "kavex VmHWM after one ${side}x${side} run: $one"
echo "kavex VmHWM after $((runs + 1)) ${side}x${side} runs: $all"
