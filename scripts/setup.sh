#!/bin/sh
# Installs every Debian package that kavex's build, tests and programs use.
# Safe to run again: only what is missing is installed (with sudo when not root),
# after waiting for another installer that holds the package system's lock.
#   build: build-essential cmake liblapack-dev libblas-dev libx11-dev; tests: googletest
#   libgtest-dev libgmock-dev, benchmarks: libbenchmark-dev, fuzzing: clang
#   programs: xterm tk tcl ghostscript sed gzip coreutils procps
#   printing: cups cups-bsd (lpr) printer-driver-cups-pdf (the PDF queue of the test)
#   tests: xvfb util-linux (unshare) iproute2 (ip) xdotool x11-utils (xwininfo;
#   xdpyinfo, the run command's display check) imagemagick (import) poppler-utils (pdftotext)
set -e
pkgs="build-essential cmake googletest libgtest-dev libgmock-dev libbenchmark-dev
 liblapack-dev libblas-dev libx11-dev clang ghostscript xvfb xterm x11-utils tk tcl procps
 sed gzip coreutils util-linux iproute2 imagemagick poppler-utils xdotool
 cups cups-bsd printer-driver-cups-pdf"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -n "$missing" ] || exit 0
SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
# Another apt-get or dpkg on this machine may hold the package system's locks
# (another session installing): wait for it, saying for what, rather than
# fail. KAVEX_SETUP_LOCK_WAIT bounds the wait (seconds, default 900).
wait=${KAVEX_SETUP_LOCK_WAIT:-900}
locks="/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock"
# held: "PROGRAM (process PID) holds LOCK" for each of those locks held now.
held() {
    lslocks -n -o COMMAND,PID,PATH 2>/dev/null | while read -r cmd pid path; do
        for l in $locks; do
            if [ "$path" = "$l" ]; then
                printf '%s' "${sep:-}$cmd (process $pid) holds $l"
                sep="; "
            fi
        done
    done
}
end=$(($(date +%s) + wait))
said=""
while h=$(held) && [ -n "$h" ]; do
    if [ -z "$said" ]; then
        echo "setup.sh: to install$missing, waiting (at most $wait s) for the package system: $h" >&2
        said=1
    fi
    [ "$(date +%s)" -lt "$end" ] || { echo "setup.sh: the package system is still busy after $wait s: $h" >&2; exit 1; }
    sleep 1
done
[ -z "$said" ] || echo "setup.sh: the package system is free; installing" >&2
# apt waits on its own for a lock taken in between (and says so).
$SUDO apt-get -o DPkg::Lock::Timeout="$wait" update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$wait" install -y -qq $missing
