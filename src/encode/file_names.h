#pragma once
// Every name of a file that KOBL makes, from one place: a lock matches the
// encoder's log because both come from here.

#include <string>

namespace kobl::files {

// The pass log of the window's batch, and of kobl-batch with one job, in
// the current folder.
inline constexpr const char* shared_pass_log = "kobl.log";

// An item's own pass log, in the current folder: "kobl-<item>.log".
std::string item_pass_log(int item);

// A chunk's pass log, in the current folder: "kobl-<item>-<chunk>.log".
std::string chunk_pass_log(int item, int chunk);

// A chunk's output, beside the item's: "<output>.chunk-<chunk>.m2v".
std::string chunk_output(const std::string& item_output, int chunk);

// A chunk's own script, beside the item's output: "<output>.chunk-<chunk>.avs".
std::string chunk_script(const std::string& item_output, int chunk);

// The pipe from a chunk's decoder, in the current folder: "kobl-<item>-<chunk>.y4m".
std::string chunk_pipe(int item, int chunk);

// --log-dir: an item's whole encoder output, "<folder>/item-<item>.log".
std::string item_output_log(const std::string& folder, int item);

// The folder of the resume records, beside the pass log.
inline constexpr const char* done_records = "kobl-done";

// The widening note that earlier versions shared between all copies; still read.
inline constexpr const char* legacy_widening_note = "KOBL_Widened.txt";

// The widening note of the copy with process id `pid`: "KOBL_Widened-<pid>.txt".
std::string widening_note(long pid);

// kobl-batch's note for one item of its own, apart from every other copy's
// and every other item's: "KOBL_Widened-1<pid in 10 digits><item in 3>.txt".
std::string item_widening_note(long pid, int item);

// What a start-up looks for: the notes of every copy, and their lock.
inline constexpr const char* widening_note_prefix = "KOBL_Widened";
inline constexpr const char* widening_lock = "KOBL_Widened.lock";

}  // namespace kobl::files
