#!/usr/bin/env bash
# scripts/check-windows-payload against the real downloads (they pass) and
# against copies that lack kobl-batch.exe (each fails, naming it):
#   payload_check.sh BUILD_FOLDER SOURCE_FOLDER
# Exit 77: skipped (no installer yet).
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
setup="$build/kobl-$version-setup.exe"
zip="$build/kobl-$version-win64.zip"
[ -f "$setup" ] && [ -f "$zip" ] || { echo "SKIP: no $setup (run scripts/package-windows)"; exit 77; }
check="$source/scripts/check-windows-payload"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

"$check" "$setup" "$zip" "$version" >"$work/whole.log" 2>&1 ||
  fail "the real downloads: $(cat "$work/whole.log")"

expect_lack() { # WHAT SETUP ZIP
  if "$check" "$2" "$3" "$version" >"$work/broken.log" 2>&1; then
    fail "$1 without kobl-batch.exe passed the check"
  fi
  grep -q "lacks .*kobl-batch.exe" "$work/broken.log" || fail "$1: $(cat "$work/broken.log")"
}

cp "$zip" "$work/short.zip"
zip -q -d "$work/short.zip" "KOBL-$version/kobl-batch.exe"
expect_lack "the zip" "$setup" "$work/short.zip"

# An installer of the same kind whose payload lacks kobl-batch.exe.
mkdir -p "$work/payload"
unzip -q -j "$zip" -d "$work/payload" -x "*/kobl-batch.exe"
cat >"$work/short.nsi" <<NSI
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
OutFile "$work/short-setup.exe"
InstallDir "\$PROGRAMFILES64\\KOBL"
Section
  SetOutPath "\$INSTDIR"
  File "$work/payload/kobl.exe"
  File "$work/payload/README.txt"
  File "$work/payload/LICENSE.txt"
  WriteUninstaller "\$INSTDIR\\Uninstall.exe"
SectionEnd
Section "Uninstall"
SectionEnd
NSI
makensis -V1 "$work/short.nsi" >/dev/null
expect_lack "the installer" "$work/short-setup.exe" "$zip"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
