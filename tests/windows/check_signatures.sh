#!/usr/bin/env bash
# Checks a Windows build signed with the certificate CERT (PEM): the MSI, the tools in the
# zip and the tools the MSI installs (silently, under Wine, in a prefix of its own) carry a
# valid signature by it. And checks the build made without the signing options: its packed
# tools are those it built, stripped, with no signature, and so is its MSI.
#
#   tests/windows/check_signatures.sh CERT SIGNED_BUILD UNSIGNED_BUILD
set -euo pipefail
cert=$1
signed=$(cd "$2" && pwd)
unsigned=$(cd "$3" && pwd)
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/wine
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
verify() {  # verify FILE: a valid signature by the certificate
  if ! osslsigncode verify -CAfile "$cert" -in "$1" >"$scratch/verify.log" 2>&1; then
    cat "$scratch/verify.log"
    echo "$1: no valid signature"
    exit 1
  fi
}
unsigned_file() {  # unsigned_file FILE: no signature at all
  if osslsigncode verify -CAfile "$cert" -in "$1" >/dev/null 2>&1; then
    echo "$1 is signed, though the build had no signing options"
    exit 1
  fi
}
same_but_stamp() {  # same_but_stamp A B: the same bytes but for the time stamp strip writes
  local header               # and the checksum that follows from it, in the PE header
  header=$(od -An -tu4 -j60 -N4 "$1")
  if [ "$(stat -c %s "$1")" != "$(stat -c %s "$2")" ] || ! { cmp -l "$1" "$2" || true; } | awk -v stamp=$((header + 9)) -v sum=$((header + 89)) \
      '($1 < stamp || $1 > stamp + 3) && ($1 < sum || $1 > sum + 3) { bad = 1 } END { exit bad }'
  then
    echo "$1 is not the tool as built, stripped"
    exit 1
  fi
}
msi=$(ls "$signed"/pinflow-*-windows-x86_64.msi)
verify "$msi"
mkdir "$scratch/zip" "$scratch/plain"
(cd "$scratch/zip" && cmake -E tar xf "$signed"/pinflow-*-windows-x86_64.zip)
(cd "$scratch/plain" && cmake -E tar xf "$unsigned"/pinflow-*-windows-x86_64.zip)
for tool in Quarnel Vetrik; do
  verify "$(ls "$scratch"/zip/*/bin/$tool.exe)"
  packed=$(ls "$scratch"/plain/*/bin/$tool.exe)
  unsigned_file "$packed"
  x86_64-w64-mingw32-strip -o "$scratch/$tool.exe" "$unsigned/$tool.exe"
  same_but_stamp "$packed" "$scratch/$tool.exe"
done
unsigned_file "$(ls "$unsigned"/pinflow-*-windows-x86_64.msi)"
wine cmd /c exit >/dev/null 2>&1 || true  # makes the prefix
wineserver -w
wineserver -p
wine msiexec /i "$(winepath -w "$msi")" /qn
for tool in Quarnel Vetrik; do
  verify "$(winepath -u "C:\\Program Files\\pinflow\\bin\\$tool.exe")"
done
wine msiexec /x "$(winepath -w "$msi")" /qn
echo "signed: the MSI, the tools in the zip and the tools installed; unsigned: as built, stripped"
