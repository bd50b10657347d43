#!/usr/bin/env bash
# Checks what the Windows tools say of themselves, read back from each built .exe as
# Explorer reads it: the version resource against the tool's --version banner and the
# package's version, and the application manifest. Prints what it read.
#
#   tests/windows/check_resources.sh BUILD_DIR     (run where wine runs the .exe)
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
package_version=$(sed -n 's/^project(pinflow VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
failed=0
expect() {  # expect TOOL FIELD WANT GOT
  if [ "$3" != "$4" ]; then
    echo "$1.exe: $2 is '$4', not '$3'"
    failed=1
  fi
}
for tool in Quarnel Vetrik; do
  said=$(wine "$build/read_resources.exe" "$build/$tool.exe" | tr -d '\r')
  echo "$tool.exe:"
  printf '%s\n' "$said" | sed 's/^/  /'
  field() { printf '%s\n' "$said" | sed -n "s/^$1: //p"; }
  banner=$(wine "$build/$tool.exe" --version | tr -d '\r')
  version=$(printf '%s\n' "$banner" | grep -oE '[0-9]+\.[0-9]+' | head -n 1)
  expect $tool "the banner" " $tool" "$(printf '%s' "$banner" | cut -c1-$((${#tool} + 1)))"
  expect $tool FileVersion "$version" "$(field FileVersion)"
  expect $tool FixedFileVersion "$version.0.0" "$(field FixedFileVersion)"
  expect $tool ProductVersion "$package_version" "$(field ProductVersion)"
  expect $tool ProductName pinflow "$(field ProductName)"
  expect $tool OriginalFilename "$tool.exe" "$(field OriginalFilename)"
  expect $tool InternalName "$tool" "$(field InternalName)"
  expect $tool "FileDescription's start" "$tool " "$(field FileDescription | cut -c1-$((${#tool} + 1)))"
  expect $tool Manifest "asInvoker, Windows 10 and 11, longPathAware" "$(field Manifest)"
done
exit $failed
