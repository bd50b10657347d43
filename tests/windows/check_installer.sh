#!/usr/bin/env bash
# Checks the Windows installer under Wine as an IT department deploys it: installed
# silently, its tools run by bare name from a new cmd, a later version replaces an earlier
# one, the example flow runs from the installed folder, and a silent removal leaves no
# file and no PATH entry. On a Windows of its own, a Wine prefix made for the check and
# removed after it, as a machine the package has never been on.
#
#   tests/windows/check_installer.sh PREVIOUS.msi CURRENT.msi
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
previous_msi=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
current_msi=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/wine
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
wine cmd /c exit >/dev/null 2>&1 || true  # makes the prefix
wineserver -w
wineserver -p  # one server for every run below
previous=$(winepath -w "$previous_msi")
current=$(winepath -w "$current_msi")
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
installed_versions() {
  wine reg query "$uninstall" /s 2>/dev/null | tr -d '\r' |
    grep -A1 'DisplayName    REG_SZ    pinflow' | sed -n 's/.*DisplayVersion    REG_SZ    //p'
}
wine msiexec /i "$previous" /qn
test "$(installed_versions)" = 2.5.0
wine cmd /c "Quarnel --version" 2>/dev/null | tr -d '\r' | grep -q '^ Quarnel 2.6 '
wine msiexec /i "$current" /qn
test "$(installed_versions)" = 2.6.0  # the earlier one is gone
wine cmd /c "Vetrik --version" 2>/dev/null | tr -d '\r' | grep -q '^ Vetrik ver 1.6 '
flow=$scratch/flow
mkdir "$flow"
cp "$root/examples/board.pdf" "$root/examples/global.ssf" "$flow"
printf '@call "%%ProgramFiles%%\\pinflow\\examples\\flow.bat" board.pdf global.ssf\r\n@exit /b %%errorlevel%%\r\n' \
  >"$flow/run.bat"
status=0
(cd "$flow" && wine cmd /c run.bat >/dev/null 2>&1) || status=$?
test "$status" -eq 1  # the example's library lacks a padstack
cmp "$flow/board.ssf" "$root/tests/expected/board.ssf"
folder=$(winepath -u 'C:\Program Files\pinflow')
wine msiexec /x "$current" /qn
test -z "$(installed_versions)"
test ! -e "$folder"
if wine reg query "$environment" /v PATH 2>/dev/null | grep -qi pinflow; then
  echo "the tools' folder is still on PATH"
  exit 1
fi
echo "installed, upgraded from 2.5.0 to 2.6.0, ran the example flow, removed: nothing left"
