#!/usr/bin/env bash
# The man pages render without a warning (groff and mandoc), and
# kobl-batch(1) names the same options, with the same arguments, and the same
# exit codes as `kobl-batch --help`.
# Usage: man_pages_test.sh KOBL-BATCH MAN-FOLDER
set -uo pipefail
batch=$1 man_folder=$2
passed=0 failed=0

pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  printf 'FAILED %s\n' "$1"
}

for page in "$man_folder"/*.1; do
  warnings=$(groff -ww -z -t -man "$page" 2>&1)
  [ -z "$warnings" ] && pass || fail "groff -ww on $page: $warnings"
  warnings=$(mandoc -T lint -W warning "$page" 2>&1)
  [ -z "$warnings" ] && pass || fail "mandoc lint on $page: $warnings"
done

# A section of the page as plain text, tags at 7 columns.
section() {
  groff -t -man -Tascii -P-cbou -rLL=200n "$man_folder/kobl-batch.1" 2> /dev/null |
    sed -n "/^$1\$/,/^[A-Z]/p"
}
# "--jobs N", "--progress=STYLE", "--resume": the name and its argument.
option_heads() { sed -E -n 's/^ *(--[a-z-]+(=[A-Z]+| [A-Z]+)?)(,? .*)?$/\1/p'; }

help=$("$batch" --help) || fail "kobl-batch --help ended with $?"
help_options=$(grep -E '^  --' <<< "$help" | option_heads | sort)
man_options=$(section OPTIONS | grep -E '^ {7}--' | option_heads | sort)
help_codes=$(sed -E -n 's/^  ([0-9]+) .*/\1/p' <<< "$help" | sort -n)
man_codes=$(section 'EXIT STATUS' | sed -E -n 's/^ {7}([0-9]+) .*/\1/p' | sort -n)

compare() {
  local what=$1 from_help=$2 from_man=$3
  if [ -z "$from_help" ]; then
    fail "no $what found in --help"
  elif [ "$from_help" = "$from_man" ]; then
    pass
  else
    fail "$what: --help and kobl-batch(1) differ (< help, > man page):"
    diff <(echo "$from_help") <(echo "$from_man")
  fi
}
compare options "$help_options" "$man_options"
compare "exit codes" "$help_codes" "$man_codes"

echo "man pages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
