/*
 * Checks how the command line becomes either an Options value, a request for help or the version,
 * or one sentence saying what is wrong. parse_options returns these as alternatives of a variant,
 * so the tests look at which one is held before reading it. Accepted lines go through parsed(),
 * and refused ones sit in a table that compares whole messages. Item lists are checked in two
 * steps: parse_item_list reads the text without knowing the ECL file, then items_of applies the
 * list to the number of items. The last tests search the help text for the options and exit codes.
 */
#include "batch/options.h"

#include <gtest/gtest.h>

namespace kobl::batch {
namespace {

using Arguments = std::vector<std::string>;

// A refused line fails the test here and yields default Options, so the caller's checks go on
// instead of std::get throwing. EXPECT is needed because gtest's ASSERT macros return without a
// value and so work only in void functions.
Options parsed(const Arguments& arguments) {
  const auto result = parse_options(arguments);
  EXPECT_TRUE(std::holds_alternative<Options>(result));
  return std::holds_alternative<Options>(result) ? std::get<Options>(result) : Options{};
}

TEST(Options, ReadsEveryOptionInBothForms) {
  // The line mixes "--name value" with "--name=value", and flags stand between them, so an option
  // that took one argument too many or too few would upset those after it.
  const Options options =
      parsed({"--mencoder", "/opt/menc", "--lavcopts=vqmin=2", "--filter", "-vf scale", "--first=2",
              "--last", "7", "--jobs=3", "--stop-on-error", "--resume", "--quiet", "--notify",
              "--progress=json", "--log-dir", "logs", "list.ecl"});
  EXPECT_EQ(options.ecl_path, "list.ecl");
  // --fit is parsed on a line of its own, and its G is decimal: 4.7G is 4,700,000,000 bytes.
  EXPECT_EQ(parsed({"--fit=4.7G", "list.ecl"}).fit, 4'700'000'000U);
  EXPECT_FALSE(parsed({"list.ecl"}).fit);
  EXPECT_EQ(options.mencoder, "/opt/menc");
  EXPECT_EQ(options.lavcopts, "vqmin=2");
  EXPECT_EQ(options.filter, "-vf scale");
  EXPECT_EQ(options.first, 2);
  EXPECT_EQ(options.last, 7);
  EXPECT_EQ(options.jobs, 3);
  EXPECT_TRUE(options.stop_on_error);
  EXPECT_TRUE(options.resume);
  EXPECT_TRUE(options.quiet);
  EXPECT_TRUE(options.notify);
  EXPECT_EQ(options.progress, ProgressStyle::json);
  EXPECT_EQ(options.log_dir, "logs");
}

TEST(Options, DefaultsLeaveTheSettingsInCharge) {
  const Options options = parsed({"list.ecl"});
  // For the text options this asks whether a value is present, not whether it is empty: an empty
  // string set by default would fail here, as it would count as given by the user.
  EXPECT_FALSE(options.mencoder || options.lavcopts || options.filter || options.log_dir);
  EXPECT_FALSE(options.first || options.last || options.jobs);
  EXPECT_FALSE(options.stop_on_error || options.resume || options.quiet || options.notify);
  EXPECT_EQ(options.progress, ProgressStyle::automatic);
}

TEST(Options, ChunksTakeACountOrAuto) {
  EXPECT_EQ(parsed({"--chunks", "4", "a.ecl"}).chunks, 4);
  // auto is kept as 0. It cannot be mistaken for a count, since a typed 0 is refused below.
  EXPECT_EQ(parsed({"--chunks=auto", "a.ecl"}).chunks, 0);
  // "--ff" is enough for --ffmpeg, as the other options starting with "--f" go on with an "i".
  EXPECT_EQ(parsed({"--ff", "/opt/ffmpeg", "a.ecl"}).ffmpeg, "/opt/ffmpeg");
  EXPECT_FALSE(parsed({"a.ecl"}).chunks);
  // 1000 is one past the largest count, and "Auto" shows that the word must be in lower case.
  for (const char* bad : {"0", "1000", "two", "Auto", ""}) {
    SCOPED_TRACE(bad);
    const auto result = parse_options({"--chunks", bad, "a.ecl"});
    ASSERT_TRUE(std::holds_alternative<UsageError>(result));
    EXPECT_EQ(
        std::get<UsageError>(result).message,
        "--chunks takes auto or a whole number from 1 to 999, not '" + std::string(bad) + "'");
  }
}

TEST(Options, UniquePrefixesAndDoubleDash) {
  // "--stop" already parts from --stage at its fourth letter, so it names --stop-on-error alone.
  // After "--" nothing is read as an option, which is how a file whose name starts with dashes can
  // be given.
  const Options options = parsed({"--stop", "--res", "--prog", "lines", "--", "--odd.ecl"});
  EXPECT_TRUE(options.stop_on_error);
  EXPECT_TRUE(options.resume);
  EXPECT_EQ(options.progress, ProgressStyle::lines);
  EXPECT_EQ(options.ecl_path, "--odd.ecl");
}

// An option that needs a value takes the next argument whatever it looks like, so "-vf" is not
// refused as a short option. "--lavcopts=" gives an empty value, which differs from not giving the
// option.
TEST(Options, AValueMayLookLikeAnOption) {
  EXPECT_EQ(parsed({"--filter", "-vf", "a.ecl"}).filter, "-vf");
  EXPECT_EQ(parsed({"--lavcopts=", "a.ecl"}).lavcopts, "");
}

TEST(Options, HelpAndVersionEndTheParse) {
  // Help is honoured after a file name too, and it needs no file of its own.
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_options({"a.ecl", "--help"})));
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_options({"--he"})));
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_options({"/?"})));
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_options({"a.ecl", "/?"})));
  // After "--" it is a file's name.
  EXPECT_EQ(parsed({"--", "/?"}).ecl_path, "/?");
  EXPECT_TRUE(std::holds_alternative<ShowVersion>(parse_options({"--version"})));
}

struct BadLine {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as gtest requires.
  const char* label;
  Arguments arguments;
  const char* message;
};

class BadCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLine, GivesOneSentence) {
  const auto result = parse_options(GetParam().arguments);
  ASSERT_TRUE(std::holds_alternative<UsageError>(result));
  // The whole sentence is compared, so a change of wording in the parser needs the same change in
  // the table.
  EXPECT_EQ(std::get<UsageError>(result).message, GetParam().message);
}

// Where a rule about combined options is tested, the line is otherwise complete, so that only this
// rule can refuse it: chunk_beyond_chunks gives 5 and 4, each valid alone, and fit_with_stage
// would be a proper join without --fit. Bad values come before missing companions: "--chunk=0" has
// no --stage and "--stage=pass3" no --items, yet both messages are about the value. A new row
// should keep to one fault unless it tests such an order.
INSTANTIATE_TEST_SUITE_P(
    Options, BadCommandLine,
    ::testing::Values(
        BadLine{"no_file", {"--jobs=2"}, "no ECL file given"},
        BadLine{"two_files", {"a.ecl", "b.ecl"}, "one ECL file only, not b.ecl as well"},
        BadLine{"unknown", {"--colour", "a.ecl"}, "unrecognized option '--colour'"},
        BadLine{"ambiguous", {"--f=2", "a.ecl"}, "option '--f' is ambiguous"},
        BadLine{"short", {"-j", "2", "a.ecl"}, "invalid option '-j'"},
        BadLine{"missing_value", {"a.ecl", "--jobs"}, "option '--jobs' needs a value"},
        BadLine{"flag_with_value", {"--resume=yes", "a.ecl"}, "option '--resume' takes no value"},
        BadLine{"zero_jobs",
                {"--jobs=0", "a.ecl"},
                "--jobs needs a whole number from 1 to 99999, not '0'"},
        BadLine{"trailing_blank",
                {"--first", "2 ", "a.ecl"},
                "--first needs a whole number from 1 to 99999, not '2 '"},
        BadLine{"hexadecimal",
                {"--last=0x10", "a.ecl"},
                "--last needs a whole number from 1 to 99999, not '0x10'"},
        BadLine{"signed",
                {"--jobs=+2", "a.ecl"},
                "--jobs needs a whole number from 1 to 99999, not '+2'"},
        BadLine{"huge",
                {"--jobs=99999999999", "a.ecl"},
                "--jobs needs a whole number from 1 to 99999, not '99999999999'"},
        BadLine{"range_backwards",
                {"--first=5", "--last=4", "a.ecl"},
                "--first 5 comes after --last 4"},
        BadLine{"style",
                {"--progress=fancy", "a.ecl"},
                "--progress takes auto, bar, lines or json, not 'fancy'"},
        BadLine{"items_and_range",
                {"--items=2", "--last=4", "a.ecl"},
                "--items names the items itself: give no --first or --last with it"},
        BadLine{"items_empty",
                {"--items=", "a.ecl"},
                "--items takes item numbers and ranges such as 3,5-7, not ''"},
        BadLine{"items_item_zero",
                {"--items=0-2", "a.ecl"},
                "--items counts items from 1: there is no item 0"},
        BadLine{
            "items_backwards", {"--items=3,7-5", "a.ecl"}, "--items: the range 7-5 runs backwards"},
        BadLine{"stage_unknown",
                {"--stage=pass3", "a.ecl"},
                "--stage takes pass1, pass2 or join, not 'pass3'"},
        BadLine{"stage_without_items",
                {"--stage=join", "--chunks=4", "a.ecl"},
                "--stage works on one item: name it with --items"},
        BadLine{"stage_with_auto_chunks",
                {"--stage=join", "--chunks=auto", "--items=1", "a.ecl"},
                "--stage needs --chunks with a number, the same in every stage of the item"},
        BadLine{"stage_without_chunks",
                {"--stage=pass1", "--chunk=1", "--items=1", "a.ecl"},
                "--stage needs --chunks with a number, the same in every stage of the item"},
        BadLine{"pass_stage_without_chunk",
                {"--stage=pass2", "--chunks=4", "--items=1", "a.ecl"},
                "--stage pass1 and pass2 need --chunk K, the chunk to encode"},
        BadLine{"join_with_chunk",
                {"--stage=join", "--chunk=2", "--chunks=4", "--items=1", "a.ecl"},
                "--stage join joins every chunk: give no --chunk with it"},
        BadLine{"chunk_beyond_chunks",
                {"--stage=pass1", "--chunk=5", "--chunks=4", "--items=1", "a.ecl"},
                "--chunk 5 is beyond --chunks 4"},
        BadLine{"chunk_without_stage",
                {"--chunk=2", "--chunks=4", "a.ecl"},
                "--chunk names a chunk for --stage pass1 or pass2; give --stage with it"},
        BadLine{"chunk_zero",
                {"--chunk=0", "a.ecl"},
                "--chunk needs a whole number from 1 to 999, not '0'"},
        BadLine{"fit_unit",
                {"--fit=4.2X", "a.ecl"},
                "--fit takes a size in bytes such as 4400000000, 4400M, 4.4G or 4Gi, not '4.2X'"},
        BadLine{"fit_nothing",
                {"--fit", "0", "a.ecl"},
                "--fit takes a size in bytes such as 4400000000, 4400M, 4.4G or 4Gi, not '0'"},
        BadLine{"fit_with_stage",
                {"--fit=4G", "--stage=join", "--chunks=2", "--items=1", "a.ecl"},
                "--fit shares one size among whole runs of the items: give no --stage with it"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Options, AStageNamesItsStepAndChunk) {
  const Options pass2 =
      parsed({"--items=3", "--chunks=4", "--stage", "pass2", "--chunk", "4", "a.ecl"});
  ASSERT_TRUE(pass2.stage);
  EXPECT_EQ(pass2.stage->step, ChunkStage::Step::pass2);
  // Chunk 4 of 4 is the last one allowed; the table above refuses 5 of 4.
  EXPECT_EQ(pass2.stage->chunk, 4);
  // --chunk is exact, so --chunks keeps its name and --chunk its own.
  const Options join = parsed({"--items=3", "--chunks=4", "--stage=join", "a.ecl"});
  ASSERT_TRUE(join.stage);
  EXPECT_EQ(join.stage->step, ChunkStage::Step::join);
  // A join has no chunk of its own, which is kept as 0. Chunks count from 1, so 0 names none.
  EXPECT_EQ(join.stage->chunk, 0);
  EXPECT_EQ(join.chunks, 4);
  EXPECT_FALSE(parsed({"a.ecl"}).stage);
}

TEST(Options, ItemsAreAListAndBringTheirOwnPassLogs) {
  const Options options = parsed({"--items", "3,5-7", "a.ecl"});
  // The list is kept as ranges with both ends included, a single number being a range of one:
  // "3,5-7" gives {3, 3} and {5, 7}. It is not expanded here, as the number of items is not yet
  // known.
  EXPECT_EQ(options.items, (ItemList{{3, 3}, {5, 7}}));
  EXPECT_FALSE(options.own_pass_logs) << "the setup reads --items as asking for them";
  EXPECT_TRUE(parsed({"--own-pass-logs", "a.ecl"}).own_pass_logs);
  EXPECT_FALSE(parsed({"a.ecl"}).items);
}

// Every malformed list gets the same sentence, naming the list as given.
TEST(ItemList, MalformedListsAreRefused) {
  // Blanks, signs, hexadecimal and decimal points are refused as in the other numbers, and so are
  // empty places between commas. 100000 is one past the largest number taken, alone or as the end
  // of a range.
  for (const char* text : {",", "3,", ",3", "3,,5", "3 ,5", " 3", "a", "3-", "-3", "3--5", "5-7-9",
                           "+3", "0x3", "3.0", "100000", "1-100000"}) {
    SCOPED_TRACE(text);
    const auto parsed_list = parse_item_list(text);
    // Here the string alternative is the error message, and an ItemList would mean that the text
    // was accepted.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed_list));
    EXPECT_EQ(
        std::get<std::string>(parsed_list),
        "--items takes item numbers and ranges such as 3,5-7, not '" + std::string(text) + "'");
  }
}

struct ListCase {
  const char* text;
  // How many items the ECL file is taken to hold; only items_of sees it.
  int item_count;
  std::vector<int> items;  // empty: refused with `message`
  // May come from either step, the reading of the text or the check against the file.
  const char* message;
};

// Numbers are item numbers as the file counts them: each runs once, in the
// file's order, however the list names it.
TEST(ItemList, NamesEachItemOnceInTheFilesOrder) {
  // "7,1,4-5" comes back sorted as 1, 4, 5, 7, and "1-3,2,3" names 2 and 3 twice but gives them
  // once. For "2-9" with 3 items the message names 4, the first number missing, and not 9.
  // "2-4,3,4-2" is refused for its last range although the parts before it are valid.
  const ListCase cases[] = {
      {"3,5-7", 7, {3, 5, 6, 7}, ""},
      {"7,1,4-5", 7, {1, 4, 5, 7}, ""},
      {"2-4,3,4-2", 4, {}, "--items: the range 4-2 runs backwards"},
      {"1-3,2,3", 3, {1, 2, 3}, ""},
      {"500", 500, {500}, ""},
      {"4", 3, {}, "--items names item 4, but the ECL file holds 3 items"},
      {"2-9", 3, {}, "--items names item 4, but the ECL file holds 3 items"},
      {"1,2", 1, {}, "--items names item 2, but the ECL file holds 1 item"},
      {"1", 0, {}, "--items names item 1, but the ECL file holds 0 items"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto list = parse_item_list(c.text);
    // A range that runs backwards is refused while the text is read, so there is no list to hand
    // to items_of. The row must then expect a refusal, or the test fails.
    if (const auto* problem = std::get_if<std::string>(&list)) {
      EXPECT_TRUE(c.items.empty());
      EXPECT_EQ(*problem, c.message);
      continue;
    }
    const auto items = items_of(std::get<ItemList>(list), c.item_count);
    // The list was well formed, so a refusal expected here can only come from a number beyond the
    // item count.
    if (c.items.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(items));
      EXPECT_EQ(std::get<std::string>(items), c.message);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::vector<int>>(items));
      EXPECT_EQ(std::get<std::vector<int>>(items), c.items);
    }
  }
}

TEST(Options, HelpNamesEveryOptionAndExitCode) {
  const std::string help = help_text();
  // "--chunk K" is searched with its value's name because "--chunk" alone would also be found in
  // "--chunks". The exit codes have blanks around them for the same reason: a bare "1" or "0"
  // would be found inside 130.
  for (const char* word :
       {"--mencoder",      "--lavcopts", "--filter",   "--first", "--last",    "--jobs",
        "--stop-on-error", "--resume",   "--progress", "--quiet", "--notify",  "--items",
        "--own-pass-logs", "--chunks",   "--ffmpeg",   "--stage", "--chunk K", "--fit SIZE",
        "--version",       "/?",         "  0 ",       "  1 ",    "  2 ",      "  130 "})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

// Windows has no SIGTERM: its help names what ends a run there.
TEST(Options, HelpNamesWhatStopsARunOnThisSystem) {
  const std::string help = help_text();
#ifdef _WIN32
  // The absence is checked as well as the Windows wording, since help that listed both systems'
  // ways would pass the second check alone.
  EXPECT_EQ(help.find("SIGTERM"), std::string::npos);
  EXPECT_NE(help.find("Ctrl+C, Ctrl+Break or closing the console window"), std::string::npos);
#else
  EXPECT_NE(help.find("Ctrl+C or SIGTERM"), std::string::npos);
#endif
}

}  // namespace
}  // namespace kobl::batch
