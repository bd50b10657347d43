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
$vetrik "$base.pty" "$2"
status=$?
case $status in
  0) echo "flow: every padstack found, see $base.ssf" ;;
  1) echo "flow: padstacks are missing, see $base.ssf" ;;
  *) echo "flow: the symbol file could not be made (status $status)" >&2; exit 2 ;;
esac
exit $status
