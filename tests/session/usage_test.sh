#!/bin/sh
# kavex-mkworkdir (the installed name of scripts/mkworkdir.sh) and qtf2ps:
# --help prints the usage on standard output and exits 0; an unknown option
# or a wrong count of arguments gets the usage on standard error and exit 2;
# none of them leaves anything in the current folder.
# Usage: usage_test.sh SOURCEDIR BINDIR
set -u
src=$1 bin=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$tmp/bin" "$tmp/cwd"
cp "$src/scripts/mkworkdir.sh" "$tmp/bin/kavex-mkworkdir"
mkw=$tmp/bin/kavex-mkworkdir

# PROGRAM | ARGUMENTS | STATUS | the stream that gets the usage | a text it holds
while IFS='|' read -r prog args status stream text; do
    [ -n "$prog" ] || continue
    case $prog in mkw) run=sh cmd=$mkw name=kavex-mkworkdir ;; qtf2ps) run=exec cmd=$bin/qtf2ps name=qtf2ps ;; esac
    (cd "$tmp/cwd" && $run "$cmd" $args >"$tmp/out" 2>"$tmp/err")
    got=$?
    what="$name $args"
    [ "$got" = "$status" ] || fail "$what: status $got, not $status"
    if [ "$stream" = out ]; then usage=$tmp/out other=$tmp/err; else usage=$tmp/err other=$tmp/out; fi
    grep -q "^usage: $name " "$usage" || fail "$what: no usage on standard $stream: $(cat "$tmp/out" "$tmp/err")"
    grep -qF -- "$text" "$usage" || fail "$what: the usage lacks \"$text\": $(cat "$usage")"
    [ ! -s "$other" ] || fail "$what: the other stream got: $(cat "$other")"
    [ -z "$(ls -A "$tmp/cwd")" ] || fail "$what: left $(ls -A "$tmp/cwd") in the current folder"
done <<'CASES'
mkw|--help|0|out|Start kavex in DIR/work
mkw|--version|2|err|unknown option --version
mkw|-x DIR|2|err|unknown option -x
mkw|DIR --help|2|err|unknown option --help
mkw||2|err|DIR [COMMANDFILE]
mkw|A B C|2|err|DIR [COMMANDFILE]
qtf2ps|--help|0|out|qtf2ps FILE > FILE.ps
qtf2ps|-h|2|err|unknown option -h
qtf2ps||2|err|Writes the PostScript
qtf2ps|A B|2|err|Writes the PostScript
CASES

# A page is still converted.
printf '%s\n' "0 0 moveto (x) show" >"$tmp/p.qtf"
"$bin/qtf2ps" "$tmp/p.qtf" >"$tmp/p.ps" || fail "qtf2ps FILE: status $?"
head -n 1 "$tmp/p.ps" | grep -q '^%!PS' || fail "qtf2ps FILE wrote no PostScript"
echo PASS
