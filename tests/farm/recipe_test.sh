#!/usr/bin/env bash
# Runs a recipe of docs/farm.md as written (the code block after its
# "<!-- recipe: NAME -->" line; `nodes=` set to local slots) in a scratch
# folder that stands for the shared one: three short clips, an ECL file and
# the real encoder. Passes when every item was encoded by the recipe's
# runs and the closing `kobl-batch --resume` finds all three done.
# The chunk recipe encodes one longer item in chunks (`chunks=` set to 2).
# With `failing`, the first item's clip is missing: its tasks fail, and the
# recipe must end with the closing run's exit status 1 and name the failure.
# Usage: recipe_test.sh parallel|slurm|slurm-held|slurm-chunks KOBL-BATCH FARM-MD [failing]
# Exit 77 (skipped) when a tool the recipe needs is missing or Slurm
# cannot start here.
set -uo pipefail
recipe=$1 batch=$(realpath "$2") farm_md=$(realpath "$3") mode=${4:-}
here=$(dirname "$(realpath "$0")")
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  printf 'FAILED %s\n' "$1"
}
skip() {
  echo "farm recipe $recipe: skipped: $*"
  exit 77
}

for tool in mencoder ffmpeg; do
  command -v "$tool" > /dev/null || skip "$tool is not installed (scripts/install-deps)"
done
case $recipe in
  parallel) command -v parallel > /dev/null || skip "GNU parallel is not installed" ;;
  slurm | slurm-held | slurm-chunks) ;;
  *)
    echo "unknown recipe $recipe" >&2
    exit 2
    ;;
esac

scratch=$(mktemp -d)
slurm_state=$scratch/slurm
cleanup() {
  [ -d "$slurm_state" ] && "$here/slurm-down" "$slurm_state"
  rm -rf "$scratch"
}
trap cleanup EXIT

# The recipe's block, as docs/farm.md shows it.
block=$(awk -v marker="<!-- recipe: $recipe -->" '
  $0 == marker { found = 1; next }
  found && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { print }' "$farm_md")
[ -n "$block" ] || {
  echo "docs/farm.md has no recipe '$recipe'"
  exit 1
}

items=3 frames=14
[ "$recipe" = slurm-chunks ] && items=1 frames=520
shared=$scratch/shared
mkdir -p "$shared/clips" "$shared/out" "$scratch/config" "$scratch/bin"
cd "$shared" || exit 1
for n in $(seq "$items"); do
  ffmpeg -loglevel error -f lavfi -i "testsrc=size=176x144:rate=25" -frames:v "$frames" \
    -pix_fmt yuv420p -c:v ffv1 "clips/title$n.avi" || exit 1
  printf '[item%d]\r\nname=%s\r\nvid_file=%s\r\nvbr_brate_avg=1500\r\n' \
    "$n" "$shared/clips/title$n.avi" "$shared/out/title$n.m2v"
  printf 'vbr_brate_max=4000\r\ngop_m=1\r\ngop_nm=12\r\naspect_ratio=2\r\n'
  printf 'progressive=1\r\ntop_first=1\r\nencode_last=%d\r\n' "$frames"
done > title.ecl
[ "$mode" = failing ] && rm "clips/title1.avi"
printf 'mencpath=%s\r\nlavparam=vqmin=2\r\nmfilter=\r\n' "$(command -v mencoder)" \
  > "$scratch/config/KOBL_Settings.txt"
export XDG_CONFIG_HOME=$scratch/config
ln -s "$batch" "$scratch/bin/kobl-batch"
export PATH=$scratch/bin:$PATH

if [[ $recipe == slurm* ]]; then
  "$here/slurm-up" "$slurm_state" || skip "the one-node Slurm did not start (see above)"
  # shellcheck source=/dev/null
  . "$slurm_state/env"
fi

# Before the closing --resume: which outputs the recipe's runs left.
kobl-batch() {
  if [ "$1" = --resume ]; then
    for n in $(seq "$items"); do
      [ -s "out/title$n.m2v" ] && echo "$n" >> "$scratch/encoded"
    done
  fi
  command kobl-batch "$@"
}
block=${block/nodes=2\/node1,2\/node2/nodes=2\/:}
block=${block/chunks=8/chunks=2}
# Every command of the recipe must succeed here, not only the last. With a
# failing task the recipe runs on, as a user's script would, to its closing run.
if [ "$mode" = failing ]; then
  (eval "$block") > "$scratch/recipe.out" 2>&1
else
  (
    set -e
    eval "$block"
  ) > "$scratch/recipe.out" 2>&1
fi
status=$?
if [ "$recipe" = slurm-held ]; then
  # The closing run is a job of its own: its summary is in its output file.
  for _ in $(seq 1200); do
    [ -z "$(squeue -h 2> /dev/null)" ] && break
    sleep 0.1
  done
  cat kobl-summary.out >> "$scratch/recipe.out" 2>&1
fi
output=$(cat "$scratch/recipe.out")
echo "$output"

if [ "$mode" = failing ]; then
  [ "$status" -eq 1 ] && pass || fail "the recipe ended with exit status $status, not 1"
  grep -Eq "^$items items?: 0 OK, 1 FAILED, $((items - 1)) SKIPPED" <<< "$output" && pass ||
    fail "the closing --resume did not report the one failed item beside the finished ones"
  # A chunk's encoder reads a pipe: where the decoder and it both fail, the
  # encoder's lines are told, and they cannot name the clip.
  [ "$recipe" = slurm-chunks ] || { grep -q "Failed to open .*/title1.avi" <<< "$output" && pass ||
    fail "the failure's last lines do not name the missing clip"; }
  echo "farm recipe $recipe (failing): $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi
[ "$status" -eq 0 ] && pass || fail "the recipe ended with exit status $status"
# A held closing job runs where this wrapper cannot see it: there, its
# three SKIPPED items say that the array encoded them.
if [ "$recipe" != slurm-held ]; then
  for n in $(seq "$items"); do
    grep -qx "$n" "$scratch/encoded" 2> /dev/null && pass ||
      fail "item $n was not encoded by the recipe's runs"
  done
fi
grep -Eq "^$items items?: 0 OK, 0 FAILED, $items SKIPPED" <<< "$output" && pass ||
  fail "the closing --resume did not find every item done"
leftovers=$(find . -name 'kobl-*.log' -o -name 'kobl-*.y4m' -o -name '*.chunk-*' \
  -o -name '*.kobl-new-*' | sort)
[ -z "$leftovers" ] && pass || fail "left behind: $leftovers"
for n in $(seq "$items"); do
  pictures=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries \
    stream=nb_read_frames -of default=nw=1:nk=1 "out/title$n.m2v")
  [ "$pictures" = "$frames" ] && pass ||
    fail "out/title$n.m2v holds ${pictures:-no} pictures, not $frames"
done

echo "farm recipe $recipe: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
