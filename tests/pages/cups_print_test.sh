#!/bin/sh
# Printing through the real print system: a cupsd of the test's own (scratch
# configuration, spool and socket, inside its own mount and PID namespace, so
# that no system cupsd is touched) with a cups-pdf queue; kavex shows a sample
# run and prints its page with Printer set to that queue; the PDF that
# cups-pdf writes holds the page's text. A print to a queue that rejects jobs
# is said in the log window with lpr's own reason.
# Usage: cups_print_test.sh BINDIR SOURCEDIR STANDINDIR RAWDATADIR
# cupsd and the cups-pdf backend run as root: without root the test is skipped.
set -u
if [ "${KX_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" = 0 ] || { echo "SKIP: cupsd and cups-pdf need root"; exit 77; }
    for p in cupsd lpadmin lpr pdftotext; do
        command -v $p >/dev/null || { echo "FAIL: $p not installed (scripts/setup.sh installs it)"; exit 1; }
    done
    KX_INSIDE=1 exec unshare -mpf --mount-proc sh "$0" "$@"
fi
bin=$1 src=$2 standin=$3 raw=$4
S=$(mktemp -d /tmp/kxcups.XXXXXX)
cupspid=
fail() {
    echo "FAIL: $*"
    for f in "$S/stdout" "$S/log/error_log"; do [ -f "$f" ] && { echo "--- $f"; tail -n 40 "$f"; }; done
    exit 1
}
cleanup() {
    [ -n "$cupspid" ] && kill "$cupspid" 2>/dev/null && wait "$cupspid"
    rm -rf "$S"
}
trap cleanup EXIT
. "$src/tests/lib/xdisplay.sh"
tmp=$S
startxvfb  # the session as at the instrument: its quiet windows on a display

# The print system's folders, all in the scratch folder.
mkdir -p "$S/etc/ppd" "$S/spool/tmp" "$S/cache" "$S/state" "$S/log" "$S/pdf" "$S/pdfspool"
chmod 755 "$S" "$S/etc"
chmod 1777 "$S/spool/tmp"
cat >"$S/etc/cups-files.conf" <<EOF
ServerRoot $S/etc
RequestRoot $S/spool
TempDir $S/spool/tmp
CacheDir $S/cache
StateDir $S/state
AccessLog $S/log/access_log
ErrorLog $S/log/error_log
PageLog $S/log/page_log
SystemGroup root
EOF
cat >"$S/etc/cupsd.conf" <<EOF
Listen $S/cups.sock
LogLevel info
Browsing No
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
EOF
# cups-pdf reads its configuration from /etc/cups only: the scratch folder
# stands there inside this namespace.
cat >"$S/etc/cups-pdf.conf" <<EOF
Out $S/pdf
AnonDirName $S/pdf
Spool $S/pdfspool
Log $S/log
Grp root
EOF
mount --bind "$S/etc" /etc/cups || fail "cannot bind the scratch configuration over /etc/cups"

cupsd -f -c "$S/etc/cupsd.conf" -s "$S/etc/cups-files.conf" 2>"$S/log/cupsd.err" &
cupspid=$!
CUPS_SERVER=$S/cups.sock
export CUPS_SERVER
await lpstat -r || fail "cupsd did not start: $(cat "$S/log/cupsd.err")"
# A cups-pdf queue; tried again while a scheduler that has only just started
# (on a loaded machine) still turns it away. Its last refusal in $S/lpadmin.err.
addqueue() {
    lpadmin -p "$1" -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>"$S/lpadmin.err"
}
await addqueue kxpdf || fail "cannot add the cups-pdf queue: $(cat "$S/lpadmin.err")"
{ await addqueue kxrej && cupsreject kxrej 2>"$S/lpadmin.err"; } ||
    fail "cannot add a queue that rejects jobs: $(cat "$S/lpadmin.err")"
# What lpr itself says first when it is refused.
refused=$(echo page | lpr -Pkxrej 2>&1 >/dev/null | sed -n '/./{p;q}')
[ -n "$refused" ] || fail "lpr took a job for the rejecting queue"

# A session with quiet windows, viewers and command sources; the sample runs
# in the raw-data directory.
quietsession "$S/session" "$src" || fail "mkworkdir.sh failed"
mkdir -p "$S/session/bin" "$S/session/data" "$raw"
printf '#!/bin/sh\nexec sleep 100000\n' >"$S/session/bin/kavexkey"
chmod 755 "$S/session/bin/kavexkey"
cp "$standin/xterm" "$standin/xv" "$S/session/bin/"
cp "$src/installation/sample-runs/001002" "$S/session/data/"
mount --bind "$S/session/data" "$raw" || fail "cannot bind the raw-data directory"
cat >"$S/session/work/kavex.cmd" <<EOF
set Printer = kxpdf
set Verbose = 1
show 1002
print
set Printer = kxrej
print
quit
EOF
tmp=$S
startxvfb
(cd "$S/session/work" && KX_XTERM_DIR=$S/session PATH="$S/session/bin:$bin:$PATH" \
    timeout 300 kavex </dev/null >"$S/stdout" 2>&1) || fail "kavex ended with status $?"
grep -q "printing 1002 to  lpr -Pkxpdf" "$S/stdout" || fail "kavex did not print to the queue"
said="Not printed: page.qtf to kxrej: $refused"
await test -f "$S/session/Kavex: Log.done" || fail "the log window did not close"
[ "$(grep -cF "$said" "$S/session/Kavex: Log.out")" = 1 ] ||
    fail "the log window does not say once: $said; it holds: $(cat "$S/session/Kavex: Log.out")"
[ "$(grep -cF "$said" "$S/stdout")" = 1 ] || fail "standard output does not say once: $said"

# The job goes through the filters and cups-pdf: wait until its PDF holds the
# page's text (the I(q) page of run 1002, the page written last).
pdftext() { for f in "$S"/pdf/*.pdf; do [ -s "$f" ] && pdftotext "$f" - 2>/dev/null; done; }
pdfhas() { pdftext | grep -qF "$1"; }
await pdfhas "q [1/A]" || fail "no PDF with the page's text: $(ls -l "$S/pdf") $(pdftext)"
pdfhas 1002 || fail "the PDF lacks the run number: $(pdftext)"
[ "$(ls "$S/pdf" | grep -c '\.pdf$')" = 1 ] || fail "not one PDF: $(ls "$S/pdf")"
echo PASS
