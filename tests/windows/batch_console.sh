#!/usr/bin/env bash
# kobl-batch.exe in wine's console (a terminal from `script`) and with its
# output sent to a pipe:
#   batch_console.sh BUILD_FOLDER
# - a non-ASCII ECL name (é, byte 0xE9 in the ANSI code page 1252) reaches
#   the console as the character é, not as the console's OEM reading of the
#   byte; to a pipe it goes as the byte 0xE9;
# - `kobl-batch /?` prints the help, which names what ends a run on Windows.
set -euo pipefail
build=$(realpath "$1")
export WINEPREFIX="$build/wine/prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d LANG=C.UTF-8
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
limit() { timeout -k 10 "$@" </dev/null; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$build/kobl-batch.exe" .

# wine turns its UTF-8 argument into the ANSI byte 0xE9 for the program.
limit 60 script -qec "wine kobl-batch.exe 'café.ecl'" /dev/null >console.txt 2>&1 || true
grep -q 'the ECL file café\.ecl does not exist' console.txt ||
  fail "the console shows: $(od -c console.txt | head -n 8)"
status=0
limit 60 wine kobl-batch.exe 'café.ecl' >pipe.txt 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "exit status $status for a missing ECL file, expected 2"
grep -q $'the ECL file caf\xe9\\.ecl does not exist' pipe.txt ||
  fail "the pipe holds: $(od -c pipe.txt | head -n 4)"

status=0
limit 60 wine kobl-batch.exe '/?' >help.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "kobl-batch /? exit status $status"
for expected in 'Usage: kobl-batch' '--help, /?' 'Ctrl+C, Ctrl+Break or closing the console window'; do
  grep -qF -- "$expected" help.txt || fail "the help lacks '$expected'"
done
if grep -q SIGTERM help.txt; then fail "the help speaks of SIGTERM"; fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
