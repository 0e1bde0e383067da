#!/bin/sh
# mkworkdir.sh DIR [COMMANDFILE]: lays out a kavex session in DIR: DIR/work is
# the working directory (command file, page templates, help pictures),
# DIR/TclTk holds the help and control scripts that kavex starts as ../TclTk/...
# COMMANDFILE, when given, becomes DIR/work/kavex.cmd in place of the sample.
#
# Run again on the same DIR it brings the installation's files up to date, but
# it never replaces a file that you wrote or changed: DIR/.kavex-installed
# notes the checksum of every file it installed, and a file that no longer
# matches its note (or that it did not install) is kept, and named on standard
# error. Only a COMMANDFILE asked for replaces a kavex.cmd that you changed; yours
# is then kept beside it as kavex.cmd.~N~.
set -e
me=$(basename "$0")
src="$(cd "$(dirname "$0")/.." && pwd)/installation"
# Installed as bin/kavex-mkworkdir, the files are in share/kavex.
[ -d "$src" ] || src="$(cd "$(dirname "$0")/.." && pwd)/share/kavex"
usage() {
    cat <<USAGE
usage: $me DIR [COMMANDFILE]
Lays out a kavex session in DIR: DIR/work is kavex's working directory (a
sample kavex.cmd, the page templates and the help pictures), DIR/TclTk holds
its help and control scripts. Start kavex in DIR/work. COMMANDFILE, when
given, becomes DIR/work/kavex.cmd in place of the sample. Run again on DIR,
it brings the installation's files up to date and keeps, and names, every
file you changed.
USAGE
}
case ${1:-} in
    --help) usage; exit 0 ;;
    -*) echo "$me: unknown option $1" >&2; usage >&2; exit 2 ;;
esac
dir=${1:-}
cmdfile=${2:-}
[ -n "$dir" ] && [ $# -le 2 ] || { usage >&2; exit 2; }
case $cmdfile in -*) echo "$me: unknown option $cmdfile" >&2; usage >&2; exit 2 ;; esac
[ -z "$cmdfile" ] || [ -f "$cmdfile" ] || { echo "$me: no command file $cmdfile" >&2; exit 2; }
mkdir -p "$dir/work" "$dir/TclTk"
notes=$dir/.kavex-installed
newnotes=$(mktemp "$dir/.kavex-installed.XXXXXX")
trap 'rm -f "$newnotes"' EXIT

checksum() { cksum <"$1" | awk '{print $1 "-" $2}'; }
# The checksum noted for REL when it was installed, if any.
noted() { [ ! -f "$notes" ] || awk -v f="$1" '$2 == f {c = $1} END {print c}' "$notes"; }

# place FROM TO: FROM copied whole to TO (a temporary file beside it, then renamed).
place() {
    tmp=$(mktemp "$2.XXXXXX")
    cp -p "$1" "$tmp" && mv -f "$tmp" "$2" || { rm -f "$tmp"; echo "$me: cannot write $2" >&2; exit 1; }
}

# lay FROM REL [replace]: FROM becomes DIR/REL unless DIR/REL was changed
# since it was installed; with "replace" a changed one is moved aside first.
lay() {
    from=$1 rel=$2 to=$dir/$2
    was=$(noted "$rel")
    if [ -e "$to" ] && ! cmp -s "$from" "$to" && [ "$was" != "$(checksum "$to")" ]; then
        if [ "${3:-}" != replace ]; then
            echo "$me: kept $to: it was changed after it was installed (the installation's is $from)" >&2
            [ -z "$was" ] || echo "$was $rel" >>"$newnotes"
            return
        fi
        n=1
        while [ -e "$to.~$n~" ]; do n=$((n + 1)); done
        mv "$to" "$to.~$n~"
        echo "$me: your changed $to is kept as $to.~$n~" >&2
    fi
    cmp -s "$from" "$to" 2>/dev/null || place "$from" "$to"
    echo "$(checksum "$to") $rel" >>"$newnotes"
}

for f in "$src"/work/* "$src"/TclTk/*; do
    [ -f "$f" ] || continue
    rel=$(basename "$(dirname "$f")")/$(basename "$f")
    if [ "$rel" = work/kavex.cmd ] && [ -n "$cmdfile" ]; then
        lay "$cmdfile" "$rel" replace
    else
        lay "$f" "$rel"
    fi
done
mv -f "$newnotes" "$notes"
trap - EXIT
exit 0
