#!/usr/bin/env bash
# Drives kobl-batch's bash completion as bash would: the script sourced in a
# non-interactive bash, COMP_WORDS as readline splits the line (with "=" a
# word break), the function called, COMPREPLY compared.
# Usage: completion_test.sh COMPLETION-SCRIPT
set -uo pipefail
script=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p logs videos 'my dvd'
touch dvd.ecl OLD.ECL notes.txt videos/title.ecl 'my dvd/movie.ecl'

# shellcheck source=/dev/null
source "$script"
passed=0 failed=0

# complete WORD... : what completing the last word offers, sorted, one a line.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMPREPLY=()
  _kobl_batch
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

check() {
  local name=$1 expected=$2
  shift 2
  local got
  got=$(complete_words "$@")
  if [ "$got" = "$(printf '%s' "$expected" | sort)" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED %s: completing [%s]\n  expected: %s\n  got:      %s\n' "$name" "$*" \
      "$(echo "$expected" | tr '\n' ' ')" "$(echo "$got" | tr '\n' ' ')"
  fi
}

if complete -p kobl-batch | grep -q -- '-F _kobl_batch'; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED registration: $(complete -p kobl-batch 2>&1)"
fi

check "option prefix" $'--log-dir=\n--lavcopts=\n--last=' kobl-batch --l
check "flag prefix" '--stop-on-error' kobl-batch --sto
check "value option alone" '--progress=' kobl-batch --pro
check "every option" "$(printf '%s\n' --mencoder= --lavcopts= --filter= --first= --last= \
  --jobs= --items= --chunks= --ffmpeg= --stage= --chunk= --fit= --log-dir= --progress= \
  --own-pass-logs \
  --stop-on-error \
  --resume --quiet --notify --help --version)" \
  kobl-batch --
check "progress values after =" $'auto\nbar\nlines\njson' kobl-batch --progress =
check "progress value prefix" 'lines' kobl-batch --progress = li
check "abbreviated option's values" 'json' kobl-batch --prog = j
check "progress value as next word" 'bar' kobl-batch --progress b
check "progress value in one word" 'lines' kobl-batch --progress=l
check "file argument" $'dvd.ecl\nOLD.ECL\nlogs\nvideos\nmy dvd' kobl-batch --jobs 2 ''
check "file argument prefix" 'videos/title.ecl' kobl-batch videos/
check "file with a blank" 'my dvd/movie.ecl' kobl-batch 'my dvd/'
check "log-dir takes folders" $'logs\nvideos\nmy dvd' kobl-batch --log-dir ''
check "log-dir after =" 'logs' kobl-batch --log-dir = lo
check "numbers offer nothing" '' kobl-batch --jobs ''
check "items prefix" '--items=' kobl-batch --it
check "an item list offers nothing" '' kobl-batch --items 3,
check "own pass logs is a flag" 'dvd.ecl' kobl-batch --own-pass-logs d
check "chunks offers auto" 'auto' kobl-batch --chunks = a
check "chunks, a number" '' kobl-batch --chunks 2
check "stage values" $'pass1\npass2' kobl-batch --stage pass
check "chunk is its own option" '' kobl-batch --chunk 2
check "after -- only files" $'dvd.ecl\nOLD.ECL\nlogs\nvideos\nmy dvd' kobl-batch -- ''
check "dash file after --" '' kobl-batch -- --pro

echo "completion: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
