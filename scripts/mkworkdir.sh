#!/bin/sh
# mkworkdir.sh DIR: lays out a kavex session in DIR: DIR/work is the working
# directory (command file, page templates, help pictures), DIR/TclTk holds the
# help and control scripts that kavex starts as ../TclTk/...
set -e
src="$(cd "$(dirname "$0")/.." && pwd)/installation"
# Installed as bin/kavex-mkworkdir, the files are in share/kavex.
[ -d "$src" ] || src="$(cd "$(dirname "$0")/.." && pwd)/share/kavex"
dir=$1
[ -n "$dir" ] || { echo "usage: mkworkdir.sh DIR" >&2; exit 2; }
mkdir -p "$dir/work" "$dir/TclTk"
[ -d "$src/work" ] && cp -R "$src/work/." "$dir/work/"
[ -d "$src/TclTk" ] && cp -R "$src/TclTk/." "$dir/TclTk/"
exit 0
