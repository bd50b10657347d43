#!/bin/sh
# Makes the local special symbol file of a board: the pin types first, then their
# padstacks. The outputs land in the current directory.
#
#   flow.sh board.pdf global.ssf
#
# Quarnel and Vetrik are taken from QUARNEL and VETRIK when set, else from PATH, else from
# the package this script came in: the bin folder beside its folder (the zip's layout), or
# the one at the top of share/doc/pinflow/examples (the tarball's and cmake --install's).
# Exit status: 0 all padstacks found, 1 some are missing, 2 the flow stopped on an error,
# whoever reads what it prints: a reader that goes away (| head) costs only the text.
set -u
trap '' PIPE
if [ $# -ne 2 ]; then
  echo "usage: flow.sh board.pdf global.ssf" >&2
  exit 2
fi
# say TEXT: prints a line on standard output, or nothing where it cannot be printed.
say() { printf '%s\n' "$1" 2>/dev/null || :; }
# tool NAME: the command that runs the tool NAME.
tool() {
  here=$(dirname -- "$0")
  for packed in "$here/../bin/$1" "$here/../../../../bin/$1"; do
    if ! command -v "$1" >/dev/null 2>&1 && [ -x "$packed" ]; then
      printf '%s\n' "$packed"
      return
    fi
  done
  printf '%s\n' "$1"
}
quarnel=${QUARNEL:-$(tool Quarnel)}
vetrik=${VETRIK:-$(tool Vetrik)}
name=${1##*[/\\]}
base=${name%.*}

$quarnel "$1"
status=$?
if [ $status -ne 0 ]; then
  echo "flow: the pin types could not be extracted (status $status)" >&2
  exit 2
fi
# Vetrik's status 1 means a padstack is missing, or an input could not be read. Only a
# run that made its file prints the closing line: what it prints goes to a file first, to
# tell the two apart, and is shown from there.
log=$(mktemp "${TMPDIR:-/tmp}/flow.XXXXXX") || exit 2
trap 'rm -f "$log"' EXIT
trap 'exit 2' HUP INT TERM
$vetrik "$base.pty" "$2" >"$log"
status=$?
cat "$log" 2>/dev/null
completed=yes
grep -q '^Done \.\. Outfile: ' "$log" || completed=no
case $status/$completed in
  0/yes) say "flow: every padstack found, see $base.ssf" ;;
  1/yes) say "flow: padstacks are missing, see $base.ssf" ;;
  *) echo "flow: the symbol file could not be made (status $status)" >&2; exit 2 ;;
esac
exit $status
