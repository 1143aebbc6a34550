/*
 * Builds the two texts about the command line: a short pointer to --help and the full help. Both
 * functions only return strings; showing them is left to the caller. The help is one fixed text
 * for every system, with stop_line joined to its end, because the ways a run can be stopped from
 * outside differ by system. Options, limits and statuses are written out by hand, so a change to
 * one of them in the code needs the same change here.
 */
#include "batch/options.h"

namespace kobl::batch {

namespace {

// What ends a run from outside, on this system.
#ifdef _WIN32
constexpr const char* stop_line =
    "  130  stopped by Ctrl+C, Ctrl+Break or closing the console window\n";
#else
// These follow the shell's custom of 128 plus the signal's number: SIGHUP is 1, SIGINT 2 and
// SIGPIPE 13, which give 129, 130 and 141. SIGTERM is listed with Ctrl+C under 130, not under the
// 143 that its own number 15 would give.
constexpr const char* stop_line =
    "  129  stopped because the terminal was closed (SIGHUP)\n"
    "  130  stopped by Ctrl+C or SIGTERM\n"
    "  141  stopped because standard output was closed (SIGPIPE)\n";
#endif

}  // namespace

// Ends in a newline, as the full help does, so a caller need not add one.
std::string usage_text() {
  return "Usage: kobl-batch [OPTION]... FILE.ecl\n"
         "Try 'kobl-batch --help' for more information.\n";
}

// The sizes named under --fit must agree with parse_size: 4400M and 4.4G are both 4,400,000,000
// bytes, while 4Gi is 4,294,967,296. Statuses 0 to 2 must agree with the constants in exit_code.h.
std::string help_text() {
  // A raw string: line breaks and indentation reach the user just as they stand here, and
  // backslashes are not escapes. A closing parenthesis directly followed by a double quote would
  // end it early. The list of statuses has to stay last, since stop_line goes on with it in the
  // same columns.
  return R"(Usage: kobl-batch [OPTION]... FILE.ecl
Encodes every item of FILE.ecl in the range with mencoder, two passes each,
with the command lines of the KOBL window and its settings file. An encoder
path whose file is named ffmpeg (ffmpeg.exe) runs ffmpeg instead, with the
same options in ffmpeg's words; an option it has no equivalent for stops the
batch before it starts.

  --mencoder PATH     the encoder program, mencoder or ffmpeg, in place of the
                      settings' mencpath (neither set: mencoder on PATH, else
                      ffmpeg on PATH)
  --lavcopts TEXT     libavcodec options, in place of the settings' lavparam
  --filter TEXT       filter options, in place of the settings' mfilter
  --first N           start at item N (counted from 1), in place of first=
  --last N            end at item N, in place of last=
  --jobs N            encode up to N items at a time (default: one for each
                      processor); --jobs 1 runs the items one after another
                      with exactly the window's command lines
  --items LIST        encode only these items, as 3,5-7 (counted from 1), in
                      place of the range; implies --own-pass-logs
  --own-pass-logs     each item its own pass log kobl-N.log, locked while it
                      runs, so that several kobl-batch runs may share a folder
  --chunks N          cut each item of at least 500 frames into N chunks
                      (N=auto: one for each processor; none shorter than 250
                      frames) that share the --jobs slots, and join them
  --ffmpeg PATH       the decoder that cuts a chunk's exact frames (default:
                      ffmpeg on PATH)
  --stage STEP        one step of one item's chunks, for a scheduler that
                      spreads them: pass1 or pass2 of the chunk that --chunk
                      names (pass2 once pass 1 of every chunk has ended well),
                      or join; needs --items with one item and --chunks N
  --chunk K           the chunk of --stage pass1 or pass2, from 1 to N
  --fit SIZE          the outputs together take at most SIZE bytes (4400M,
                      4.4G, 4Gi; k/M/G count in 1000s, Ki/Mi/Gi in 1024s):
                      pass 1 of every item first, then each item's average
                      rate from what its pass 1 found it needs, within its
                      maximum rate; the plan is shown before pass 2
  --log-dir DIR       keep each item's whole encoder output in DIR/item-N.log
  --stop-on-error     start no further item after one has failed
  --resume            skip an item whose output exists and passes the check
  --progress=STYLE    auto (the default: bar on a terminal, else lines), bar,
                      lines, or json (one JSON object a line on standard output);
                      a terminal with TERM=dumb gets lines for bar
  --quiet             no progress and no summary: failures and errors only
  --notify            a desktop notification when the batch ends: how many
                      items were encoded, or the first failure
  --help, /?          this text
  --version           the version

None of the options is saved. Items that use the same AviSynth script or
write the same output never run at the same time.

Exit status:
  0    every item in the range was encoded and verified (or skipped by --resume,
       or a short item given an empty placeholder)
  1    at least one item failed (the others were done), the ECL file
       could not be loaded to its end (the items before that point were done),
       or the outputs take more than --fit SIZE
  2    nothing could be started: a bad option, a missing or unreadable ECL
       file, a settings file that cannot be read, a malformed number in the
       ECL file or the settings, no encoder program, or nothing to encode
       (an ECL file without items, a range that selects none of them)
)" + std::string(stop_line);
}

}  // namespace kobl::batch
