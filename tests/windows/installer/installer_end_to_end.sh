#!/usr/bin/env bash
# The whole road a Windows user takes, under wine, in a prefix of its own:
# the installer installs silently and registers its uninstaller; the
# installed kobl.exe -ecl encodes a two-item batch with Debian's mencoder
# (through the test-only stand-in mencoder.exe) and closes itself with 0;
# ffprobe checks both outputs; the silent uninstaller removes everything but
# the user's settings.
#   installer_end_to_end.sh BUILD_FOLDER STAND_IN_FOLDER
# Exit 77: skipped (no installer yet, or no mencoder/ffmpeg).
set -euo pipefail
build=$(realpath "$1")
standin=$(realpath "$2")
setup="$build/kobl-0.4-setup.exe"
[ -f "$setup" ] || { echo "SKIP: no $setup (run scripts/package-windows)"; exit 77; }
for tool in /usr/bin/mencoder ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "SKIP: needs $tool"; exit 77; }
done

export WINEPREFIX="$build/wine/installer-prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
work="$build/installer-test"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# Every wine step has a limit: a hang fails the test instead of CTest's clock.
limit() { timeout -k 10 "$@" </dev/null; }
end_prefix() {
  limit 30 wineserver -k >/dev/null 2>&1 || true
  limit 30 wineserver -w >/dev/null 2>&1 || true
}
trap end_prefix EXIT

# A fresh copy of the template that CTest's wine fixture made.
end_prefix
rm -rf "$WINEPREFIX" "$work"
cp -a "$build/wine/template" "$WINEPREFIX"
# wine links Documents to the Linux home: a folder of the prefix's own, so
# that the installer's working folder stays inside the prefix.
documents=$(find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -name Documents \
  ! -path '*/Public/*' | head -n1)
[ -n "$documents" ] || { echo "FAILED: no Documents folder in the prefix"; exit 1; }
rm -f "$documents"
mkdir -p "$documents"
mkdir -p "$work/encoder" "$work/out"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

echo "== install"
limit 120 wine "$setup" /S || fail "installer exit status $?"
limit 60 wineserver -w || true
installed="$WINEPREFIX/drive_c/Program Files/KOBL"
for file in kobl.exe kobl-batch.exe README.txt LICENSE.txt Uninstall.exe; do
  [ -f "$installed/$file" ] || fail "not installed: $file"
done
# Nothing else: the test stand-in in particular is never shipped.
[ "$(find "$installed" -mindepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')" = \
  "LICENSE.txt README.txt Uninstall.exe kobl-batch.exe kobl.exe " ] ||
  fail "installed: $(ls "$installed")"
[ "$(unzip -Z1 "$build/kobl-0.4-win64.zip" | LC_ALL=C sort | tr '\n' ' ')" = \
  "KOBL-0.4/ KOBL-0.4/LICENSE.txt KOBL-0.4/README.txt KOBL-0.4/kobl-batch.exe KOBL-0.4/kobl.exe " ] ||
  fail "the zip holds: $(unzip -Z1 "$build/kobl-0.4-win64.zip" | tr '\n' ' ')"
grep -q $'\r$' "$installed/README.txt" || fail "README.txt has no CR LF line ends"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/KOBL.lnk"
[ -f "$shortcut" ] || fail "no Start-menu entry"
# The shortcut starts KOBL in each user's own folder, where its pass log
# can be written: the variable unexpanded, the installing user's folder made.
link=$(limit 60 wine "$standin/shortcut_info.exe" "$(windows_path "$shortcut")" | tr -d '\r') ||
  fail "cannot read the shortcut"
for expected in 'target=C:\Program Files\KOBL\kobl.exe' \
  'working_folder=%USERPROFILE%\Documents\KOBL'; do
  grep -qxF "$expected" <<<"$link" || fail "the shortcut lacks '$expected': $link"
done
[ -d "$documents/KOBL" ] || fail "no working folder $documents/KOBL"
active_setup='HKLM\Software\Microsoft\Active Setup\Installed Components\KOBL'
stub=$(limit 60 wine reg query "$active_setup" /v StubPath | tr -d '\r') || fail "no Active Setup entry"
grep -qF 'md "%USERPROFILE%\Documents\KOBL"' <<<"$stub" || fail "Active Setup stub: $stub"

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KOBL'
registry=$(limit 60 wine reg query "$key" | tr -d '\r') || fail "no uninstall entry"
for expected in 'DisplayName\s+REG_SZ\s+KOBL$' 'DisplayVersion\s+REG_SZ\s+0\.4$' \
  'Publisher\s+REG_SZ\s+The KOBL authors$' 'DisplayIcon\s+REG_SZ\s+C:\\Program Files\\KOBL\\kobl\.exe' \
  'EstimatedSize\s+REG_DWORD\s+0x[0-9a-f]*[1-9a-f]' 'UninstallString\s+REG_SZ\s+.*Uninstall\.exe'; do
  grep -Eq "$expected" <<<"$registry" || fail "uninstall entry lacks /$expected/"
done

echo "== clips, the stand-in encoder, the ECL file and the settings"
clip() { limit 120 ffmpeg -v error -y -f lavfi -i "testsrc=size=$1:rate=25" -frames:v 40 "${@:3}" \
  -pix_fmt yuv420p -c:v ffv1 "$work/$2"; }
clip 320x240 "progressive clip.avi"
clip 720x576 "interlaced clip.avi" -vf setfield=tff -flags +ilme+ildct
cp "$standin/mencoder.exe" "$standin/run-linux.sh" "$work/encoder/"
cat >"$work/batch.ecl" <<ECL
[i1]
name=$(windows_path "$work/progressive clip.avi")
vid_file1=$(windows_path "$work/out/progressive.m2v")
vbr_brate_avg=2000
vbr_brate_max=4000
gop_m=2
gop_nm=5
aspect_ratio=2
progressive=1
alternate_scan=0
top_first=0
encode_last=20
[i2]
name=$(windows_path "$work/interlaced clip.avi")
vid_file1=$(windows_path "$work/out/interlaced.m2v")
vbr_brate_avg=4000
vbr_brate_max=8000
gop_m=3
gop_nm=4
aspect_ratio=3
progressive=0
alternate_scan=1
top_first=1
encode_last=30
ECL
sed -i 's/$/\r/' "$work/batch.ecl"
appdata=$(find "$WINEPREFIX/drive_c/users" -mindepth 3 -maxdepth 3 -path '*/AppData/Roaming' \
  ! -path '*/Public/*' | head -n1)
[ -n "$appdata" ] || { echo "FAILED: no AppData\\Roaming in the prefix"; exit 1; }
settings="$appdata/KOBL/KOBL_Settings.txt"
mkdir -p "$appdata/KOBL"
printf 'mencpath=%s\r\nlavparam=%s\r\nmfilter=\r\n' "$(windows_path "$work/encoder/mencoder.exe")" \
  'vqblur=0:vqmin=1:vratetol=1835:vrc_buf_size=1835:vb_qoffset=0:mbd=2:trell:o=lmin=118,mpv_flags=+cbp_rd' \
  >"$settings"

echo "== kobl.exe -ecl"
start=$SECONDS
status=0
(cd "$work" && limit 600 wine "C:\\Program Files\\KOBL\\kobl.exe" -ecl "$(windows_path "$work/batch.ecl")") \
  || status=$?
echo "kobl.exe ended with $status after $((SECONDS - start)) s"
[ "$status" -eq 0 ] || fail "kobl.exe -ecl exit status $status"

# As tests/mencoder_test.cpp checks the Linux run.
probe() { limit 60 ffprobe -v error -select_streams v:0 "$@"; }
check_output() { # FILE FRAMES ASPECT FIELD_ORDER GOP KEYINT
  local file=$work/out/$1 stream types i
  [ -s "$file" ] || { fail "$1: no output"; return; }
  stream=$(probe -count_frames -show_entries \
    stream=codec_name,nb_read_frames,display_aspect_ratio,field_order -of default=nw=1 "$file")
  for expected in codec_name=mpeg2video "nb_read_frames=$2" "display_aspect_ratio=$3" "field_order=$4"; do
    grep -qx "$expected" <<<"$stream" || fail "$1: expected $expected in: $(tr '\n' ' ' <<<"$stream")"
  done
  types=$(probe -show_entries frame=pict_type -of default=nw=1:nk=1 "$file" | tr -d '\n')
  [ "${#types}" -eq "$2" ] || fail "$1: ${#types} pictures, expected $2"
  [ "${types:0:$((2 * ${#5}))}" = "$5$5" ] || fail "$1: pictures $types, expected to begin $5$5"
  for ((i = 0; i < ${#types}; i++)); do
    if { [ "${types:i:1}" = I ] && [ $((i % $6)) -ne 0 ]; } ||
      { [ "${types:i:1}" != I ] && [ $((i % $6)) -eq 0 ]; }; then
      fail "$1: picture $i of $types is ${types:i:1}"
    fi
  done
}
check_output progressive.m2v 21 4:3 progressive IBPBPBPBPB 10
check_output interlaced.m2v 32 16:9 tt IBBPBBPBBPBB 12

echo "== a terminated stand-in ends its encoder"
# mencoder blocks on a FIFO that nobody writes, until it is ended.
mkfifo "$work/never.avi"
(limit 60 wine "$work/encoder/mencoder.exe" "$(windows_path "$work/never.avi")" -ovc copy \
  -o "$(windows_path "$work/out/never.avi")" >/dev/null 2>&1 || true) &
encoders() { pgrep -f "^/usr/bin/mencoder $work/never.avi" || true; }
for _ in $(seq 100); do [ -n "$(encoders)" ] && break; sleep 0.2; done
[ -n "$(encoders)" ] || fail "the stand-in started no encoder"
limit 30 wine taskkill /f /im mencoder.exe >/dev/null 2>&1 || fail "taskkill failed"
for _ in $(seq 50); do [ -z "$(encoders)" ] && break; sleep 0.2; done
if [ -n "$(encoders)" ]; then
  fail "the encoder outlived its stand-in"
  timeout 10 tee "$work/never.avi" </dev/null >/dev/null || true # an empty input ends it
fi
wait

echo "== uninstall"
limit 120 wine "C:\\Program Files\\KOBL\\Uninstall.exe" /S || fail "uninstaller exit status $?"
# It runs on from a copy in %TEMP%: wait for every program of the prefix.
limit 120 wineserver -w || fail "the uninstaller did not end"
[ ! -e "$installed" ] || fail "left behind: $(find "$installed" -mindepth 1 -printf "%f ")"
[ ! -e "$shortcut" ] || fail "Start-menu entry left behind"
if limit 60 wine reg query "$key" >/dev/null 2>&1; then fail "uninstall entry left behind"; fi
if limit 60 wine reg query "$active_setup" >/dev/null 2>&1; then fail "Active Setup entry left behind"; fi
[ -d "$documents/KOBL" ] || fail "the uninstaller removed the user's working folder"
[ -f "$settings" ] || fail "the uninstaller removed the settings"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; the prefix stays for a look: $WINEPREFIX"
  trap - EXIT
  end_prefix
  exit 1
fi
echo "all checks passed"
end_prefix
rm -rf "$WINEPREFIX" "$work"
