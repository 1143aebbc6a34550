/*
 * Writes a bash script that plays the encoder, then deals with its running copies only through
 * files in one folder. Plans and the release file go in; each call answers with files named
 * call.N.*, where N is a number it takes under a lock. The script writes "started" once its
 * arguments, folder, nice value and policy are recorded, and "end" when its action is done. A test
 * therefore sets the plan before the program starts, and waits for "started" before it reads a
 * call that may still be running.
 */
#include "support/fake_encoder.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace kobl::test {

namespace {

// The nice value is lowered by the parent right after the start, so the
// script looks until it sees the change (bounded: a parent that never lowers
// it gets the old value recorded).
constexpr const char* script = R"sh(#!/bin/bash
# A pipe inherited from a test harness (a death test's status pipe) must not
# be held open by an encoder that outlives its caller.
for fd in /proc/$$/fd/*; do
  n=${fd##*/}
  if [ "$n" -gt 2 ] && [ -p "$fd" ]; then eval "exec $n>&-"; fi
done
dir=$(dirname "$0")
# Calls may run at the same time: the count is taken under a lock.
exec 9>>"$dir/count.lock"
flock 9
n=$(( $(cat "$dir/count" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$dir/count"
exec 9>&-
rec="$dir/call.$n"
echo $$ > "$rec.pid"
date +%s%N > "$rec.start"
printf '%s\n' "$@" > "$rec.args"
pwd -P > "$rec.cwd"
prog=${0##*/}
prev= prev2= out= frames=0 passlog= first_pass=
for a in "$@"; do
  [ "$prev" = -o ] && out=$a
  [ "$prev" = -frames ] && frames=$a
  [ "$prev" = -passlogfile ] && passlog=$a
  # ffmpeg's line: the output after -f mpeg2video, the pass log PREFIX-0.log.
  if [ "$prog" = ffmpeg ]; then
    [ "$prev2" = -f ] && [ "$prev" = mpeg2video ] && out=${a#file:}
    [ "$prev" = -frames:v ] && frames=$a
    [ "$prev" = -passlogfile ] && passlog=$a-0.log
    [ "$prev" = -pass ] && [ "$a" = 1 ] && first_pass=1
  fi
  case $a in *.avs) [ -f "$a" ] && cat "$a" > "$rec.avs" ;; esac
  prev2=$prev prev=$a
done
tries=0
while :; do
  fields=$(sed 's/.*) //' /proc/self/stat)
  nice=$(echo "$fields" | cut -d' ' -f17)
  if [ "$nice" != 0 ] || [ $tries -ge 100 ]; then break; fi
  tries=$((tries + 1)); sleep 0.02
done
echo "$nice" > "$rec.nice"
echo "$fields" | cut -d' ' -f39 > "$rec.policy"
plan=$(cat "$dir/plan.$n" 2>/dev/null || cat "$dir/plan-for.${out##*/}" 2>/dev/null ||
  cat "$dir/plan" 2>/dev/null || echo output)
# "video", then one picture start code for each frame that -frames asks for.
write_output() {
  printf 'video' > "$out"
  case $frames in *[!0-9]*|'') return ;; esac
  [ "$frames" -le 100000 ] || return 0
  [ "$frames" -gt 0 ] && printf '\000\000\001\000%.0s' $(seq "$frames") >> "$out"
  return 0
}
set -- $plan
action=$1
shift
ending= code= status_lines=0 pace=0 pictures=$frames complexity=1000 quality=2 pieces=mpeg
while [ $# -gt 0 ]; do
  case $1 in
    exit|signal) ending=$1 code=$2; shift 2 ;;
    status) status_lines=$2 pace=$3; shift 3 ;;
    pictures) pictures=$2; shift 2 ;;
    complexity) complexity=$2; shift 2 ;;
    quality) quality=$2; shift 2 ;;
    pieces) pieces=$2; shift 2 ;;
    say) echo "${2//_/ }"; shift 2 ;;
    print) printf '%b\n' "${2//_/ }"; shift 2 ;;
    ignore-term) trap '' TERM; shift ;;
    passlog) [ -n "$passlog" ] && echo "pass of call $n" >> "$passlog"; shift ;;
    linger) (for ((t = 0; t < 6000; t++)); do
        [ -d "$dir" ] && [ ! -f "$dir/release" ] || break; sleep 0.01; done) &
      shift ;;
    *) shift ;;
  esac
done
case $action in
  stubborn) trap '' TERM ;;
  partial) [ -n "$out" ] && printf 'part' > "$out" ;;
esac
# An MPEG-2 elementary stream as far as a picture count goes: a sequence
# header, then one picture start code per picture.
stream() {
  printf '\x00\x00\x01\xb3'
  for ((i = 0; i < pictures; i++)); do printf '\x00\x00\x01\x00\x10\x20'; done
}
[ "$action" = stream ] && [ -n "$out" ] && stream > "$out"
# A stream of real MPEG-2 headers: mpeg.K holds the first K pictures of a
# GOP (made by the test). Pass 1 also writes a log line for every picture.
mpeg() {
  local whole=$((pictures / 12)) rest=$((pictures % 12)) g
  for ((g = 0; g < whole; g++)); do cat "$dir/$pieces.12"; done
  [ "$rest" -gt 0 ] && cat "$dir/$pieces.$rest"
  return 0
}
if [ "$action" = mpeg ] && [ -n "$out" ]; then
  mpeg > "$out"
  if { grep -q 'vpass=1' "$rec.args" || [ -n "$first_pass" ]; } && [ -n "$passlog" ]; then
    for ((i = 0; i < pictures; i++)); do
      printf 'in:%d out:%d type:1 q:%d itex:%d ptex:0 mv:0 misc:0 fcode:1 bcode:1 mc-var:0 var:0 icount:0 skipcount:0 hbits:0;\n' \
        "$i" "$i" "$quality" "$complexity"
    done > "$passlog"
  fi
fi
: > "$rec.started"
for ((i = 1; i <= status_lines; i++)); do
  if [ "$prog" = ffmpeg ]; then
    printf 'frame=%5d fps= 25 q=2.0 size=       0kB time=00:00:00.00 bitrate=N/A speed=1x    \r' "$i"
  else
    printf 'Pos: %5.1fs %6df (%2d%%) %5.2ffps Trem:   0min   0mb  A-V:0.000 [0:0]\r' \
      "$(( i / 25 )).0" "$i" "$(( i * 100 / status_lines ))" 25
  fi
  sleep "$pace"
done
case $action in
  block|stubborn|partial)
    while [ -d "$dir" ] && [ ! -f "$dir/release" ]; do sleep 0.01; done
    [ -n "$out" ] && write_output ;;
  output) [ -n "$out" ] && write_output ;;
  short) [ -n "$out" ] && frames=$((frames / 2)) && write_output ;;
  empty) [ -n "$out" ] && : > "$out" ;;
esac
date +%s%N > "$rec.end"
case $ending in
  exit) exit "$code" ;;
  signal) kill -"$code" $$ ;;
esac
exit 0
)sh";

// Call 3 and "args" give FOLDER/call.3.args. The pattern has to match the one that the script
// builds in its variable rec.
std::string record(const std::filesystem::path& folder, int call, const char* what) {
  return (folder / ("call." + std::to_string(call) + "." + what)).string();
}

// The line end that closes the text adds no empty entry: "a\nb\n" gives two lines. The script
// prints one argument per line, so an argument with a line break in it would come back as two.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// The file name matters: the script looks at the last part of its own path and reads the command
// line as ffmpeg's when that is "ffmpeg".
FakeEncoder::FakeEncoder(const std::filesystem::path& folder, const std::string& name)
    : folder_(folder), path_((folder / name).string()) {
  std::filesystem::create_directories(folder_);
  write_file(path_, script);
  // Without the execute permission the system would not start the script as a program.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
}

// The last choice of three: the script takes plan.N first, then plan-for.NAME, then this one, and
// "output" when there is none. It reads the plan while it runs, so one set after the start may
// come too late.
void FakeEncoder::plan(const std::string& plan) const {
  write_file((folder_ / "plan").string(), plan);
}

// The script compares the name with the last part of its output path, so the folder of the output
// plays no part.
void FakeEncoder::plan_for_output(const std::string& name, const std::string& plan) const {
  write_file((folder_ / ("plan-for." + name)).string(), plan);
}

// Numbers are given in the order in which calls get the lock. For calls started at the same time
// it is open which one gets this plan; plan_for_output tells those apart.
void FakeEncoder::plan(int call, const std::string& plan) const {
  write_file((folder_ / ("plan." + std::to_string(call))).string(), plan);
}

// The first call creates the count file, so none means 0. A call is counted before its records are
// written, so a count of 1 does not yet mean that call(1) can be read.
int FakeEncoder::calls() const {
  const auto count = folder_ / "count";
  return std::filesystem::exists(count) ? std::stoi(read_file(count.string())) : 0;
}

FakeEncoder::Call FakeEncoder::call(int number) const {
  // The script writes "started" after the records that are read without a check below, so none of
  // those can be missing or half written once it exists.
  if (!std::filesystem::exists(record(folder_, number, "started")))
    throw std::runtime_error("the fake encoder has no complete call " + std::to_string(number));
  Call call;
  call.args = lines_of(read_file(record(folder_, number, "args")));
  call.cwd = lines_of(read_file(record(folder_, number, "cwd"))).at(0);
  // The script first waits up to 100 times 0.02 s for the parent to change the value, then takes
  // field 17 of /proc/self/stat. The process id and name are cut off before that, so it is field
  // 19 of the full line.
  call.nice = std::stoi(read_file(record(folder_, number, "nice")));
  call.policy = std::stoi(read_file(record(folder_, number, "policy")));
  // Recorded only when an argument ended in .avs and named an existing file. No value thus differs
  // from an empty script.
  if (const auto avs = record(folder_, number, "avs"); std::filesystem::exists(avs))
    call.avs = read_file(avs);
  call.pid = pid(number);
  call.started_ns = std::stoll(read_file(record(folder_, number, "start")));
  // Missing while the call still runs or when it was killed from outside. A plan's own "signal N"
  // does leave it, as the script writes the time before it signals itself.
  if (const auto end = record(folder_, number, "end"); std::filesystem::exists(end))
    call.ended_ns = std::stoll(read_file(end));
  return call;
}

// Also works for a call that has not been made yet. After false, which comes when the time is up,
// call() would throw.
bool FakeEncoder::wait_started(int number) const {
  return wait_until([&] { return std::filesystem::exists(record(folder_, number, "started")); });
}

// Does not need "started", but the call must have written its pid file, so wait for the call
// first. The id is that of the script's own shell.
long FakeEncoder::pid(int number) const {
  return std::stol(read_file(record(folder_, number, "pid")));
}

// The file stays, so blocking calls made later run straight through as well, until hold() removes
// it.
void FakeEncoder::release() const { write_file((folder_ / "release").string(), ""); }

// The error code keeps this from throwing. Blocked calls look for the file only every 10 ms, so a
// hold() right after release() can come before they have seen it and leave them waiting.
void FakeEncoder::hold() const {
  std::error_code ignored;
  std::filesystem::remove(folder_ / "release", ignored);
}

}  // namespace kobl::test
