#!/bin/sh
# Installs every Debian package that kavex's build, tests and programs need.
# Safe to run again: apt-get skips what is already installed.
set -e
pkgs="build-essential cmake pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
 liblapack-dev libblas-dev clang ghostscript xvfb xterm x11-utils x11-apps tk tcl procps
 sed gzip coreutils util-linux imagemagick poppler-utils xdotool"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
