#!/bin/sh
# Runs a Linux program for the mencoder stand-in and reports its end:
#   run-linux.sh HEARTBEAT_FILE STATUS_FILE FOLDER PROGRAM [ARGUMENT...]
# The exit code is written to STATUS_FILE by a rename, so the stand-in never
# reads half of it; the program is ended when HEARTBEAT_FILE has not been
# rewritten for 5 s (the stand-in was terminated).
heartbeat=$1
status=$2
cd "$3" || exit 1
shift 3
"$@" </dev/null &
child=$!
(
  while age=$(($(date +%s) - $(stat -c %Y "$heartbeat" 2>/dev/null || echo 0))) &&
    [ "$age" -lt 5 ]; do
    sleep 0.5
  done
  kill "$child" 2>/dev/null
) &
watcher=$!
wait "$child"
code=$?
kill "$watcher" 2>/dev/null
printf '%s\n' "$code" >"$status.new" && mv "$status.new" "$status"
