#!/usr/bin/env bash
# Checks the Debian package as a user's machine meets it: lintian finds no error in it, it
# installs with dpkg, its example flow runs with the tools from /usr/bin, man finds both
# manual pages, and once purged, none of its files is left.
#
#   tests/check_debian_package.sh PACKAGE.deb
set -euo pipefail
deb=$1
root=$(cd "$(dirname "$0")/.." && pwd)
lintian --fail-on error "$deb"
dpkg -i "$deb" >/dev/null
flow=$(mktemp -d)
trap 'rm -rf "$flow"' EXIT
cp /usr/share/doc/pinflow/examples/board.pdf /usr/share/doc/pinflow/examples/global.ssf "$flow"
(cd "$flow" && { /usr/share/doc/pinflow/examples/flow.sh board.pdf global.ssf >/dev/null ||
  test $? -eq 1; })
cmp "$flow/board.pty" "$root/tests/expected/board.pty"
cmp "$flow/board.ssf" "$root/tests/expected/board.ssf"
man -w Quarnel && man -w Vetrik
dpkg --purge pinflow >/dev/null
left=0
while read -r path; do
  case $path in /usr | /usr/bin | /usr/share | /usr/share/doc | /usr/share/man | \
    /usr/share/man/man1 | /usr/share/lintian | /usr/share/lintian/overrides) continue ;; esac
  if [ -e "$path" ]; then
    echo "left after the purge: $path"
    left=1
  fi
done < <(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$')
test "$left" -eq 0
echo "installed, ran the example flow, found its manual pages, removed: nothing left"
