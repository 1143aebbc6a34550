#!/bin/sh
# Runs a Linux program for the mencoder stand-in and reports its end:
#   run-linux.sh WATCHED_PID STATUS_FILE FOLDER PROGRAM [ARGUMENT...]
# The exit code is written to STATUS_FILE by a rename, so the stand-in never
# reads half of it; the program is ended when WATCHED_PID goes away.
watched=$1
status=$2
cd "$3" || exit 1
shift 3
"$@" </dev/null &
child=$!
(
  while kill -0 "$watched" 2>/dev/null; do sleep 0.2; done
  kill "$child" 2>/dev/null
) &
watcher=$!
wait "$child"
code=$?
kill "$watcher" 2>/dev/null
printf '%s\n' "$code" >"$status.new" && mv "$status.new" "$status"
