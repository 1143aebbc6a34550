#!/usr/bin/env bash
# A crashing encoder under kobl-batch.exe, in a plain wine prefix (wine's own
# debugger on, no DLL overrides, no display): the item fails within seconds
# with the access violation's code in its reason, and the batch goes on with
# the next item. (With a display, wine's debugger shows a dialog that holds
# the crashed encoder whatever the program does; on Windows the error mode
# and the job keep every dialog away: that path only a real Windows shows.)
#   encoder_crash.sh BUILD_FOLDER FAKE_ENCODER.exe
set -euo pipefail
build=$(realpath "$1")
fake=$(realpath "$2")
export WINEPREFIX="$build/wine/crash-prefix"
export WINEDEBUG=-all
unset WINEDLLOVERRIDES DISPLAY WAYLAND_DISPLAY
work="$build/crash-test"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
limit() { timeout -k 10 "$@" </dev/null; }
end_prefix() {
  limit 30 wineserver -k >/dev/null 2>&1 || true
  limit 30 wineserver -w >/dev/null 2>&1 || true
}
trap end_prefix EXIT

end_prefix
rm -rf "$WINEPREFIX" "$work"
cp -a "$build/wine/template" "$WINEPREFIX"
# The template keeps the debugger away from crashing tests; this prefix has
# wine's default back.
limit 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
  /v Debugger /t REG_SZ /d 'winedbg --auto %ld %ld' /f >/dev/null
limit 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
  /v Auto /t REG_SZ /d 1 /f >/dev/null
# No display at all: wine's null display driver would let the debugger open
# its dialog, unseen, and hold the encoder.
limit 60 wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null
end_prefix

mkdir -p "$work/encoder" "$work/config/KOBL"
cp "$fake" "$work/encoder/mencoder.exe"
# The fake encoder acts on plans beside itself: this output's item crashes.
printf 'output crash' >"$work/encoder/plan-for-crash.m2v.txt"
printf 'input' >"$work/clip.avi"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
item() { # NUMBER OUTPUT
  printf '[item%s]\r\nname=%s\r\nvid_file=%s\r\nvbr_brate_avg=4000\r\nvbr_brate_max=8000\r\n' \
    "$1" "$(windows_path "$work/clip.avi")" "$(windows_path "$work/$2")"
  printf 'gop_m=3\r\ngop_nm=4\r\naspect_ratio=2\r\nprogressive=1\r\nalternate_scan=0\r\n'
  printf 'top_first=1\r\nencode_last=20\r\n'
}
{
  printf '[encode settings]\r\nversion=1\r\n'
  item 1 crash.m2v
  item 2 fine.m2v
} >"$work/list.ecl"

start=$SECONDS
status=0
(cd "$work" && APPDATA=$(windows_path "$work/config") LOCALAPPDATA=$(windows_path "$work/config") \
  limit 120 wine "$build/kobl-batch.exe" --jobs 1 --progress=lines \
  --mencoder "$(windows_path "$work/encoder/mencoder.exe")" list.ecl >"$work/out.txt" 2>&1) ||
  status=$?
took=$((SECONDS - start))
echo "kobl-batch.exe ended with $status after $took s:"
sed 's/^/  /' "$work/out.txt"
[ "$status" -eq 1 ] || fail "exit status $status, expected 1 (an item failed)"
[ "$took" -le 60 ] || fail "the batch took $took s"
grep -q 'FAILED: mencoder ended with status 0xC0000005 (access violation)' "$work/out.txt" ||
  fail "no 0xC0000005 in the crashed item's reason"
[ -s "$work/fine.m2v" ] || fail "the batch did not go on to the next item"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; the prefix stays for a look: $WINEPREFIX"
  trap - EXIT
  end_prefix
  exit 1
fi
echo "all checks passed"
end_prefix
rm -rf "$WINEPREFIX" "$work"
