#!/bin/sh
# Installs every Debian package that kavex's build, tests and programs use.
# Safe to run again: only what is missing is installed (with sudo when not root).
#   build: build-essential cmake liblapack-dev libblas-dev libx11-dev; tests: googletest
#   libgtest-dev libgmock-dev, benchmarks: libbenchmark-dev, fuzzing: clang
#   programs: xterm tk tcl ghostscript sed gzip coreutils procps
#   printing: cups cups-bsd (lpr) printer-driver-cups-pdf (the PDF queue of the test)
#   tests: xvfb util-linux (unshare) xdotool x11-utils (xwininfo) imagemagick
#   (import) poppler-utils (pdftotext)
set -e
pkgs="build-essential cmake googletest libgtest-dev libgmock-dev libbenchmark-dev
 liblapack-dev libblas-dev libx11-dev clang ghostscript xvfb xterm x11-utils tk tcl procps
 sed gzip coreutils util-linux imagemagick poppler-utils xdotool
 cups cups-bsd printer-driver-cups-pdf"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
fi
