#!/bin/sh
# Makes the local special symbol file of a board: the pin types first, then their
# padstacks. The outputs land in the current directory.
#
#   flow.sh board.pdf global.ssf
#
# Quarnel and Vetrik are taken from PATH, or from QUARNEL and VETRIK when set.
# Exit status: 0 all padstacks found, 1 some are missing, 2 the flow stopped on an error.
set -u
if [ $# -ne 2 ]; then
  echo "usage: flow.sh board.pdf global.ssf" >&2
  exit 2
fi
quarnel=${QUARNEL:-Quarnel}
vetrik=${VETRIK:-Vetrik}
name=${1##*[/\\]}
base=${name%.*}

$quarnel "$1"
status=$?
if [ $status -ne 0 ]; then
  echo "flow: the pin types could not be extracted (status $status)" >&2
  exit 2
fi
# Vetrik's status 1 means a padstack is missing, or an input could not be read. Only a
# run that made its file prints the closing line: what it printed, shown as it comes, is
# kept to tell the two apart.
log=$(mktemp "${TMPDIR:-/tmp}/flow.XXXXXX") || exit 2
trap 'rm -f "$log" "$log.status"' EXIT
trap 'exit 2' HUP INT TERM
{ $vetrik "$base.pty" "$2"; echo $? >"$log.status"; } | tee "$log"
status=$(cat "$log.status")
completed=yes
grep -q '^Done \.\. Outfile: ' "$log" || completed=no
case $status/$completed in
  0/yes) echo "flow: every padstack found, see $base.ssf" ;;
  1/yes) echo "flow: padstacks are missing, see $base.ssf" ;;
  *) echo "flow: the symbol file could not be made (status $status)" >&2; exit 2 ;;
esac
exit $status
