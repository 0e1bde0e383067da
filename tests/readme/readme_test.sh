#!/bin/sh
# The README's command lines, run as a new user would: every line of its
# ```sh blocks in order, in a copy of the source tree, with /opt and /srv
# (where the install line puts kavex and its data) and HOME in scratch space
# of this mount namespace; the ```kavex lines are typed into the installed
# kavex's first session through its command file and each is checked for its
# effect; the printing lines start a print system of this namespace only. The install lines run with GoogleTest hidden, since an install
# must not need it. A line the test knows no check for fails it.
# The lines fall in two parts that share nothing, each run in a copy and
# namespaces of its own, so that the two can run side by side: "run", the
# run command's lines (sh scripts/...), and "install", every other line (the
# install, the first session and printing).
# Usage: readme_test.sh SOURCEDIR run|install   (needs root: mount and PID namespaces)
set -u
case ${2:-} in
    run | install) part=$2 ;;
    *) echo "usage: readme_test.sh SOURCEDIR run|install" >&2; exit 2 ;;
esac
if [ "${KX_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" = 0 ] || { echo "SKIP: needs root for its mount and PID namespaces"; exit 77; }
    KX_INSIDE=1 exec unshare -mpf --mount-proc sh "$0" "$@"
fi
src=$1
S=$(mktemp -d /tmp/kxreadme.XXXXXX)
xvfb=
fail() {
    echo "FAIL: $*"
    for f in "$S"/out.*; do [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }; done
    exit 1
}
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$S"
}
trap cleanup EXIT
tmp=$S
. "$src/tests/lib/xdisplay.sh"

# A new user's machine: the source tree without builds, empty /opt and /srv, a home.
mkdir -p "$S/src" "$S/home" "$S/empty"
tar -C "$src" --exclude=./build --exclude=./session --exclude=./.git -cf - . | tar -C "$S/src" -xf - || fail "cannot copy the source tree"
mount -t tmpfs tmpfs /opt && mount -t tmpfs tmpfs /srv || fail "cannot mount scratch /opt and /srv"
HOME=$S/home
export HOME
unset DISPLAY

# The blocks: "sh<TAB>line" (continued lines joined) and "kavex<TAB>line".
awk '
    /^```sh$/ { b = "sh"; next }
    /^```kavex$/ { b = "kavex"; next }
    /^```/ { b = ""; next }
    b == "sh" && /\\$/ { sub(/\\$/, ""); cont = cont $0; next }
    b != "" { print b "\t" cont $0; cont = "" }
' "$src/README.md" >"$S/lines"
grep -q '^sh	' "$S/lines" && grep -q '^kavex	' "$S/lines" || fail "no sh or kavex blocks in README.md"
grep '^kavex	' "$S/lines" | cut -f2- >"$S/kavexlines"

# runline N LINE: a shell line of the README, run from the top of the source tree.
runline() {
    (cd "$S/src" && sh -c "$2") >"$S/out.$1" 2>&1
}
# The same with GoogleTest out of sight.
runnogtest() {
    for d in /usr/lib/x86_64-linux-gnu/cmake/GTest /usr/include/gtest /usr/include/gmock; do
        [ -d "$d" ] && mount --bind "$S/empty" "$d"
    done
    runline "$@"
    status=$?
    for d in /usr/lib/x86_64-linux-gnu/cmake/GTest /usr/include/gtest /usr/include/gmock; do
        umount "$d" 2>/dev/null
    done
    return $status
}

# The first session: the README's kavex lines after the sample command file,
# under a display of our own; afterwards each line's effect is checked.
session() {
    work=$(echo "$2" | sed -n 's/^cd \([^ ]*\) &&.*/\1/p' | sed "s|^~|$HOME|")
    [ -f "$work/kavex.cmd" ] || fail "no kavex.cmd in the session $work"
    cat "$S/kavexlines" >>"$work/kavex.cmd"
    grep -q '^quit$' "$S/kavexlines" || fail "the README's kavex lines do not end the session"
    startxvfb
    # kavex must find its own programs: nothing of the install is on PATH.
    case ":$PATH:" in *:/opt/kavex/bin:*) fail "the install is on PATH" ;; esac
    runline "$1" "$2" </dev/null || fail "kavex ended with status $?"
    out=$S/out.$1
    ! grep -q "unrecognised command" "$out" || fail "a README line is no command: $(grep unrecognised "$out")"
    while IFS= read -r line; do
        case $line in
            "show "*) grep -q "^Shown: ${line#show }\$" "$work/log.txt" || fail "$line: no Shown line in log.txt" ;;
            "set Verbose = 1") grep -q "^Verbose *= 1 " "$work/session.tbl" || fail "$line: not in the table" ;;
            "get Printer") grep -q "^Var: Printer = st600" "$work/log.txt" || fail "$line: no Var line in log.txt" ;;
            "writetbl session.tbl") [ -s "$work/session.tbl" ] || fail "$line: no table written" ;;
            "help commands") grep -qs "kavexcmdC.ps" /proc/[0-9]*/cmdline || fail "$line: no help picture shown" ;;
            "print") [ -s "$work/printed-1.ps" ] || fail "$line: nothing printed" ;;
            quit) ;;
            *) fail "no check for the README's kavex line: $line" ;;
        esac
    done <"$S/kavexlines"
}

# The print system of the README's printing lines, kept to this mount
# namespace: the configuration copied (with no network port, which the
# machine's own cupsd or another test may hold, and cups-pdf writing into
# scratch space), its run, spool, cache and log folders empty. The cupsd
# that the README starts ends with this test's PID namespace.
printsystem() {
    c=$S/cups
    mkdir -p "$c/etc" "$c/pdf" || fail "no scratch folders for the print system"
    cp -a /etc/cups/. "$c/etc/" || fail "cannot copy /etc/cups"
    sed -i '/^Listen .*:631$/d; /^Port /d' "$c/etc/cupsd.conf"
    sed -i '/^Out /d' "$c/etc/cups-pdf.conf" && echo "Out $c/pdf" >>"$c/etc/cups-pdf.conf" ||
        fail "cannot set cups-pdf's output folder"
    mount --bind "$c/etc" /etc/cups || fail "cannot bind the scratch configuration over /etc/cups"
    mkdir -p /run/cups
    for d in /run/cups /var/spool/cups /var/cache/cups /var/log/cups /var/spool/cups-pdf; do
        mount -t tmpfs tmpfs "$d" || fail "cannot mount a scratch $d"
    done
}
pdftext() { for f in "$S"/cups/pdf/*.pdf; do [ -s "$f" ] && pdftotext "$f" - 2>/dev/null; done; }
pdfhas() { pdftext | grep -qF "$1"; }

n=0
grep '^sh	' "$S/lines" | cut -f2- >"$S/shlines"
while IFS= read -r line; do
    n=$((n + 1))
    case $line in
        "sh scripts/"*) [ "$part" = run ] || continue ;;
        *) [ "$part" = install ] || continue ;;
    esac
    echo "README: $line"
    case $line in
        "sh scripts/test.sh")
            # The test command itself: CI runs it (it is this suite's caller).
            grep -qx "sh scripts/test.sh" "$src/.ci/run" || fail ".ci/run does not run the README's test command" ;;
        "sh scripts/run.sh"*)
            # The run command builds the whole tree's configuration: GoogleTest stays in sight.
            runline $n "$line" </dev/null || fail "$line ended with status $?"
            # Its display stays until kavex's windows have closed.
            ! grep -q "fatal IO error" "$S/out.$n" || fail "$line: a window lost its display: $(grep "fatal IO" "$S/out.$n")"
            if [ "$line" = "sh scripts/run.sh" ]; then
                for r in 1001 1002 1003; do
                    grep -q "^Shown: $r\$" "$S/src/session/work/log.txt" || fail "$line: run $r not shown"
                done
            fi ;;
        *"&& "*/kavex) session $n "$line" </dev/null ;;
        *cupsd)
            printsystem
            runline $n "$line" </dev/null || fail "$line ended with status $?"
            await lpstat -r || fail "$line: the print system does not answer" ;;
        "lpadmin -p "*)
            runline $n "$line" </dev/null || fail "$line ended with status $?"
            queue=$(echo "$line" | sed -n 's/^lpadmin -p \([^ ]*\) .*/\1/p')
            lpstat -p "$queue" >/dev/null 2>&1 || fail "$line: no queue $queue" ;;
        *"| lpr -P"*)
            runline $n "$line" </dev/null || fail "$line ended with status $?"
            # The job goes through the filters and cups-pdf: the PDF holds the
            # kept I(q) page's text.
            await pdfhas "q [1/A]" || fail "$line: no PDF with the page's text: $(ls -l "$S/cups/pdf") $(pdftext)"
            pdfhas 1002 || fail "$line: the PDF lacks the run number: $(pdftext)" ;;
        "cmake --install "*)
            runnogtest $n "$line" </dev/null || fail "$line ended with status $?"
            # The reference-run folder kavex was built to read is made by the install.
            bg=$(sed -n 's/.*-DKAVEX_BGPATH=\([^ ]*\).*/\1/p' "$S/shlines" | head -n 1)
            [ -n "$bg" ] && [ -d "$bg" ] || fail "$line: no reference-run folder ${bg:-(none configured)}" ;;
        *) runnogtest $n "$line" </dev/null || fail "$line ended with status $?" ;;
    esac
done <"$S/shlines"
[ "$part" = run ] || [ -x /opt/kavex/bin/kavex ] || fail "kavex was not installed in /opt/kavex/bin"
echo PASS
