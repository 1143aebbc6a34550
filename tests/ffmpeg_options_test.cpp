// mencoder's libavcodec and filter options in ffmpeg's words: each key that
// KOBL and its default options write, mencoder's own defaults, which later
// key wins, and the options refused with the option named.

#include "encode/ffmpeg_options.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "encode/settings_file.h"

namespace kobl {
namespace {

using Arguments = std::vector<std::string>;

// Turns the result into a plain argument list. A refusal is reported with its text and an empty
// list comes back, so the caller runs on. The report matters most for rows that expect an option
// to be absent: an empty list lacks every option, and without the recorded failure such a row
// would pass on a refused line.
Arguments options_of(std::string_view lavc_options) {
  const auto result = ffmpeg_encoder_options(lavc_options);
  if (const auto* error = std::get_if<std::string>(&result)) {
    // ADD_FAILURE records a failure without leaving the function. The ASSERT_ macros cannot stand
    // here, because they return without a value and this function has to return a list.
    ADD_FAILURE() << "refused: " << *error;
    return {};
  }
  return std::get<Arguments>(result);
}

// The blank-separated words of `text`.
Arguments words(const std::string& text) {
  // Blanks in a row count as one separator and no quoting is understood, so this suits only
  // expected lists in which no single argument holds a blank.
  std::istringstream in(text);
  // The braces pick the vector's iterator-range constructor, since stream iterators do not convert
  // to strings. The default-made iterator marks the end of the stream, and blank text gives an
  // empty list.
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The value after `name`, none when it is absent. The options come in
// pairs, each name once.
std::optional<std::string> option(const Arguments& arguments, std::string_view name) {
  // An odd count means that a name or a value is missing, after which names and values could be
  // taken for each other. The check does not stop the function, so the loop has to cope with an
  // odd list as well.
  EXPECT_EQ(arguments.size() % 2, 0u);
  std::optional<std::string> value;
  // Stepping by two looks only at the places of names. A value may begin with a dash too, as in
  // "-strict -1", and a search through every element could take that -1 for a name. The test on i
  // + 1 keeps the read of the value inside the list when the count is odd.
  for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
    // Checked for each pair and not only for the one sought, so a list that has slipped by one
    // place is noticed whichever option the row asks about.
    EXPECT_TRUE(arguments[i].starts_with('-')) << arguments[i];
    if (arguments[i] != name) continue;
    // At the first match the value is still empty. A second match finds it set and fails the test,
    // even if both values are equal; the later value is then the one returned.
    EXPECT_FALSE(value) << name << " is given twice";
    value = arguments[i + 1];
  }
  return value;
}

// One option of the result: its value, or none when it must be absent.
struct OptionCase {
  // The label doubles as the test's name in the suites below, so it may hold only letters, digits
  // and underscores and must not occur twice within one suite.
  const char* label;
  // An owning string, because some rows join their text from parts: the matrix rows append 64
  // numbers, and a bare pointer into that temporary would outlive it.
  std::string lavc_options;
  // The option as ffmpeg spells it, with its leading dash and any stream mark, as in "-b:v". It is
  // compared whole, so "-b" would not find "-b:v".
  const char* name;
  // Compared as text, so the unit counts: vbitrate=16000 must give "16000k", while vbitrate=16001
  // is taken as bit/s and must give "16001" with no suffix. An absent option and an option with an
  // empty value are different results here.
  std::optional<std::string> value;
};

// GoogleTest prints a failing row through this operator. Without it the message would show the raw
// bytes of the struct. It has to stay in the namespace of the struct to be found.
std::ostream& operator<<(std::ostream& out, const OptionCase& c) { return out << c.label; }

// One test body serves the suites Keys, LaterWins and MencoderDefaults. Each needs a prefix of its
// own, as the prefix is what tells their tests apart.
class EncoderOption : public ::testing::TestWithParam<OptionCase> {};

// Each row looks at one option and ignores the rest of the list, so a row stays valid when other
// defaults are added. The order and the completeness of the list are checked by
// KoblsLineWithTheDefaultOptions instead.
TEST_P(EncoderOption, Translated) {
  const auto arguments = options_of(GetParam().lavc_options);
  EXPECT_EQ(option(arguments, GetParam().name), GetParam().value);
}

// A list of 64 numbers that must come through unchanged: the matrix rows use this same string as
// input and as expected value. It is built at start-up, so it has to be defined above the suite
// that uses it.
const std::string matrix = [] {
  std::string values;
  // The values run from 9 at i = 1 up to 37 at i = 29, fall back to 8 at i = 30 and end with 12 at
  // i = 64. They differ from their neighbours, so a lost or swapped entry shows. The comma goes
  // before every number but the first, which leaves none at the end.
  for (int i = 1; i <= 64; ++i) values += (i > 1 ? "," : "") + std::to_string(8 + i % 30);
  return values;
}();

// Every key that KOBL's line and its default options write, and the few
// that DVD work adds.
INSTANTIATE_TEST_SUITE_P(
    Keys, EncoderOption,
    ::testing::Values(
        OptionCase{"vcodec", "vcodec=mpeg2video", "-c:v", "mpeg2video"},
        OptionCase{"vbitrate_kbit", "vbitrate=5000", "-b:v", "5000k"},
        OptionCase{"vbitrate_16000_still_kbit", "vbitrate=16000", "-b:v", "16000k"},
        OptionCase{"vbitrate_above_16000_bit", "vbitrate=16001", "-b:v", "16001"},
        OptionCase{"vbitrate_bit", "vbitrate=4500000", "-b:v", "4500000"},
        OptionCase{"vrc_maxrate", "vrc_maxrate=9000", "-maxrate", "9000k"},
        OptionCase{"vrc_maxrate_never_bit", "vrc_maxrate=20000", "-maxrate", "20000k"},
        OptionCase{"vrc_buf_size", "vrc_buf_size=1835", "-bufsize", "1835k"},
        OptionCase{"buffer_starts_nine_tenths_full", "vrc_buf_size=1835", "-rc_init_occupancy",
                   "1651500"},
        OptionCase{"vrc_init_occupancy", "vrc_buf_size=1835:vrc_init_occupancy=0.5",
                   "-rc_init_occupancy", "917500"},
        OptionCase{"occupancy_in_mencoders_float", "vrc_buf_size=1835:vrc_init_occupancy=0.57",
                   "-rc_init_occupancy", "1045950"},
        OptionCase{"vrc_init_occupancy_before_the_buffer",
                   "vrc_init_occupancy=0.8:vrc_buf_size=1835", "-rc_init_occupancy", "1468000"},
        OptionCase{"no_buffer_no_level", "vrc_init_occupancy=0.5", "-rc_init_occupancy",
                   std::nullopt},
        OptionCase{"vratetol", "vratetol=1835", "-bt", "1835k"},
        OptionCase{"keyint", "keyint=15", "-g", "15"},
        OptionCase{"keyint_negative_is_mencoders_250", "keyint=-1", "-g", "250"},
        OptionCase{"vmax_b_frames", "vmax_b_frames=2", "-bf", "2"},
        OptionCase{"aspect_16_9", "aspect=16/9", "-aspect", "16:9"},
        OptionCase{"aspect_4_3", "aspect=4/3", "-aspect", "4:3"},
        OptionCase{"aspect_decimal", "aspect=1.85", "-aspect", "1.85"},
        OptionCase{"ildct", "ildct", "-flags", "+ildct"},
        OptionCase{"ildct_ilme", "ildct:ilme", "-flags", "+ildct+ilme"},
        OptionCase{"ilme", "ilme", "-flags", "+ilme"},
        OptionCase{"alt", "alt", "-alternate_scan", "1"},
        OptionCase{"top_first", "ildct:top=1", "-top", "1"},
        OptionCase{"bottom_first", "ildct:top=0", "-top", "0"},
        OptionCase{"top_unknown_codes_top_first", "ildct:top=-1", "-top", "1"},
        OptionCase{"top_absent_codes_top_first", "ildct", "-top", "1"},
        OptionCase{"top_ignored_without_ildct", "top=0:ilme", "-top", std::nullopt},
        OptionCase{"vpass_1", "vpass=1", "-pass", "1"},
        OptionCase{"vpass_3", "vpass=3", "-pass", "3"},
        OptionCase{"vpass_0_is_no_pass", "vpass=0", "-pass", std::nullopt},
        OptionCase{"vqblur", "vqblur=0", "-qblur", "0"},
        OptionCase{"vqmin", "vqmin=1", "-qmin", "1"},
        OptionCase{"vqmax", "vqmax=20", "-qmax", "20"},
        OptionCase{"vb_qoffset_0", "vb_qoffset=0", "-b_qoffset", "0"},
        OptionCase{"vb_qoffset_in_lambda", "vb_qoffset=1.25", "-b_qoffset", "148"},
        OptionCase{"vb_qoffset_rounded_up", "vb_qoffset=0.7", "-b_qoffset", "83"},
        OptionCase{"vb_qoffset_rounded_down", "vb_qoffset=0.3", "-b_qoffset", "35"},
        OptionCase{"mbd", "mbd=2", "-mbd", "2"}, OptionCase{"trell", "trell", "-trellis", "1"},
        OptionCase{"trell_off", "trell=0", "-trellis", std::nullopt},
        OptionCase{"cmp", "cmp=2", "-cmp", "2"}, OptionCase{"subcmp", "subcmp=3", "-subcmp", "3"},
        OptionCase{"precmp", "precmp=1", "-precmp", "1"},
        OptionCase{"mbcmp", "mbcmp=2", "-mbcmp", "2"},
        OptionCase{"ildctcmp", "ildctcmp=8", "-ildctcmp", "8"},
        OptionCase{"dc", "dc=10", "-dc", "10"},
        OptionCase{"cgop", "cgop:sc_threshold=1000000000", "-flags", "+cgop"},
        OptionCase{"sc_threshold", "cgop:sc_threshold=1000000000", "-sc_threshold", "1000000000"},
        OptionCase{"intra_matrix", "intra_matrix=" + matrix, "-intra_matrix", matrix},
        OptionCase{"inter_matrix", "inter_matrix=" + matrix, "-inter_matrix", matrix},
        OptionCase{"threads", "threads=2", "-threads", "2"},
        OptionCase{"o_lmin", "o=lmin=118,mpv_flags=+cbp_rd", "-lmin", "118"},
        OptionCase{"o_mpv_flags", "o=lmin=118,mpv_flags=+cbp_rd", "-mpv_flags", "+cbp_rd"},
        OptionCase{"o_any_encoder_option", "o=qcomp=0.7", "-qcomp", "0.7"},
        OptionCase{"o_bitrate_is_the_videos", "o=b=6000k", "-b:v", "6000k"},
        OptionCase{"o_value_with_equals", "o=rc_eq=tex^qComp", "-rc_eq", "tex^qComp"}),
    [](const auto& info) { return std::string(info.param.label); });

// A key given again counts with its last value; o= comes after every key,
// and a later o= replaces an earlier one whole, as mencoder applies them.
INSTANTIATE_TEST_SUITE_P(
    LaterWins, EncoderOption,
    ::testing::Values(
        OptionCase{"repeated_key", "vbitrate=5000:vqmin=1:vbitrate=6000", "-b:v", "6000k"},
        OptionCase{"user_text_after_kobls", "vcodec=mpeg2video:vbitrate=5000:vpass=1:vbitrate=4000",
                   "-b:v", "4000k"},
        OptionCase{"switch_turned_off", "trell:mbd=2:trell=no", "-trellis", std::nullopt},
        OptionCase{"o_after_the_key", "mbd=2:o=mbd=0", "-mbd", "0"},
        OptionCase{"o_before_the_key", "o=mbd=0:mbd=2", "-mbd", "0"},
        OptionCase{"o_over_vbitrate", "vbitrate=5000:o=b=6000k", "-b:v", "6000k"},
        OptionCase{"later_o_replaces_earlier", "o=lmin=118:o=trellis=0", "-lmin", std::nullopt},
        OptionCase{"later_o_applies", "trell:o=lmin=118:o=trellis=0", "-trellis", "0"},
        OptionCase{"empty_o_clears", "o=lmin=118:o=", "-lmin", std::nullopt},
        OptionCase{"o_flags_added", "ildct:ilme:o=flags=+cgop", "-flags", "+ildct+ilme+cgop"},
        OptionCase{"o_flags_removed", "ildct:ilme:o=flags=-ilme", "-flags", "+ildct+ilme-ilme"},
        OptionCase{"o_flags_replaced", "ildct:o=flags=cgop", "-flags", "cgop"},
        OptionCase{"o_over_the_level", "vrc_buf_size=1835:o=rc_init_occupancy=1000",
                   "-rc_init_occupancy", "1000"},
        OptionCase{"o_over_a_default", "o=bidir_refine=1", "-bidir_refine", "1"},
        OptionCase{"ildct_turned_off_drops_top", "ildct:top=0:ildct=0", "-top", std::nullopt},
        OptionCase{"occupancy_repeated",
                   "vrc_init_occupancy=0.5:vrc_buf_size=1000:"
                   "vrc_init_occupancy=0.8",
                   "-rc_init_occupancy", "800000"}),
    [](const auto& info) { return std::string(info.param.label); });

// mencoder's defaults where ffmpeg's differ are stated; those given win.
INSTANTIATE_TEST_SUITE_P(
    MencoderDefaults, EncoderOption,
    ::testing::Values(OptionCase{"bitrate", "", "-b:v", "800k"}, OptionCase{"gop", "", "-g", "250"},
                      OptionCase{"rate_tolerance", "", "-bt", "8000k"},
                      OptionCase{"b_offset", "", "-b_qoffset", "148"},
                      OptionCase{"i_factor", "", "-i_qfactor", "0.8"},
                      OptionCase{"strict", "", "-strict", "-1"},
                      OptionCase{"bidir_refine", "", "-bidir_refine", "0"},
                      OptionCase{"one_thread", "", "-threads", "1"},
                      OptionCase{"no_buffer", "", "-bufsize", std::nullopt},
                      OptionCase{"no_level", "", "-rc_init_occupancy", std::nullopt},
                      OptionCase{"no_pass", "", "-pass", std::nullopt},
                      OptionCase{"tolerance_given", "vratetol=1835", "-bt", "1835k"},
                      OptionCase{"offset_given", "vb_qoffset=0", "-b_qoffset", "0"},
                      OptionCase{"threads_given", "threads=4", "-threads", "4"},
                      OptionCase{"gop_given", "keyint=12", "-g", "12"},
                      OptionCase{"empty_pieces_skipped", "::vqmin=1:", "-g", "250"}),
    [](const auto& info) { return std::string(info.param.label); });

// KOBL's own part and the default options: the line that was matched byte
// for byte, every option once, -pass last for the -passlogfile after it.
TEST(EncoderOptions, KoblsLineWithTheDefaultOptions) {
  // The text ends with a colon because the default options are appended directly to it; without
  // it, vpass=1 and the first default key would run together into one option.
  const std::string kobl =
      "vcodec=mpeg2video:vbitrate=5000:vrc_maxrate=9000:keyint=15:vmax_b_frames=2:"
      "aspect=16/9:top=-1:vpass=1:";
  // Several entries have no key of the same name in the text above. The level is 1835 kbit times
  // 1000 times 0.9, which is 1651500. There is no -top, since top=-1 counts only together with
  // ildct. The tolerance is 1835k and not mencoder's 8000k, because the default options set it.
  // The names given in o=, -lmin and -mpv_flags, come after the stated defaults.
  const Arguments expected = words(
      "-c:v mpeg2video -b:v 5000k -maxrate 9000k -g 15 -bf 2 -aspect 16:9 -qblur 0 -qmin 1 "
      "-bt 1835k -bufsize 1835k -b_qoffset 0 -mbd 2 -trellis 1 -rc_init_occupancy 1651500 "
      "-i_qfactor 0.8 -strict -1 -bidir_refine 0 -threads 1 -lmin 118 -mpv_flags +cbp_rd "
      "-pass 1");
  // Compares the whole list, so a changed order, an extra option or a missing one fails here even
  // if every single row above passes.
  EXPECT_EQ(options_of(kobl + default_libav_text), expected);
}

// Shared by the refusals of encoder options and of filter options. The two tests read the message
// differently, so a row written for one suite does not fit the other.
struct RefusalCase {
  const char* label;
  // The input text. RefusedFilter passes it to ffmpeg_filter_options, so in its rows this holds a
  // filter line and not libavcodec options.
  const char* lavc_options;
  const char* message;  // the whole text, or a part of it after the option
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.label; }

class RefusedOption : public ::testing::TestWithParam<RefusalCase> {};

// Calls the translation directly and not through options_of, which would count the expected
// refusal as a failure.
TEST_P(RefusedOption, NamesTheOption) {
  const auto result = ffmpeg_encoder_options(GetParam().lavc_options);
  // Has to end the test when the options are accepted: std::get on the alternative that is not
  // held throws, and the plain word "accepted" would be lost.
  ASSERT_TRUE(std::holds_alternative<std::string>(result)) << "accepted";
  // A search for a part of the text, so most rows can state just the words that matter to them.
  // The real message is printed on a mismatch, as the bare position would say nothing.
  EXPECT_NE(std::get<std::string>(result).find(GetParam().message), std::string::npos)
      << std::get<std::string>(result);
}

// The rows follow a value through its checks: first its form, then its range. So vqmin=1.5 is
// refused as no whole number, and vqmin=0 as outside 1 to 31. The nan rows need their own care:
// every ordered comparison with NaN is false, so a check of the kind "below the lowest or above
// the highest" would let it through. Names in o= are checked as well, since map and s mean
// something to the ffmpeg program itself.
INSTANTIATE_TEST_SUITE_P(
    Keys, RefusedOption,
    ::testing::Values(
        RefusalCase{"turbo", "vcodec=mpeg2video:vpass=1:turbo",
                    "the libavcodec option turbo has no ffmpeg equivalent: remove it from the "
                    "options, or choose mencoder as the encoder"},
        RefusalCase{"unknown_key", "vqmin=1:vrc_minrate=3000",
                    "the libavcodec option vrc_minrate=3000 has no ffmpeg equivalent: remove it "
                    "from the options, or choose mencoder as the encoder"},
        RefusalCase{"not_a_number", "vbitrate=lots",
                    "the libavcodec option vbitrate=lots needs a whole number: correct it in the "
                    "options"},
        RefusalCase{"no_value", "vbitrate", "option vbitrate needs a whole number"},
        RefusalCase{"fraction_for_whole", "vqmin=1.5", "option vqmin=1.5 needs a whole number"},
        RefusalCase{"below_range", "vbitrate=2", "vbitrate=2 is out of mencoder's range 4 to"},
        RefusalCase{"above_range", "top=2", "top=2 is out of mencoder's range -1 to 1"},
        RefusalCase{"share_above_one", "vrc_init_occupancy=1.5",
                    "vrc_init_occupancy=1.5 is out of mencoder's range 0 to 1"},
        RefusalCase{"qmin_zero", "vqmin=0", "vqmin=0 is out of mencoder's range 1 to 31"},
        RefusalCase{"not_a_number_at_all", "vb_qoffset=nan",
                    "vb_qoffset=nan is out of mencoder's range 0 to 31"},
        RefusalCase{"aspect_not_a_number", "aspect=nan", "aspect=nan needs a ratio"},
        RefusalCase{"switch_with_a_value", "ildct=maybe", "ildct=maybe is a switch"},
        RefusalCase{"aspect_words", "aspect=wide", "aspect=wide needs a ratio"},
        RefusalCase{"aspect_out_of_range", "aspect=20/1", "aspect=20/1 needs a ratio"},
        RefusalCase{"short_matrix", "intra_matrix=8,16,19", "needs 64 whole numbers"},
        RefusalCase{"empty_codec", "vcodec=", "vcodec= needs a value"},
        RefusalCase{"o_without_value", "o=lmin", "o=lmin needs NAME=VALUE pairs"},
        RefusalCase{"o_empty_pair", "o=lmin=118,,trellis=1", "needs NAME=VALUE pairs"},
        RefusalCase{"o_name_with_a_dash", "o=-map=0", "o=-map=0 needs NAME=VALUE pairs"},
        RefusalCase{"o_program_option", "o=map=0",
                    "the libavcodec option o=map=0 names map, which ffmpeg takes as an option of "
                    "its own"},
        RefusalCase{"o_frame_size", "o=s=352x288", "names s, which ffmpeg takes"},
        RefusalCase{"blank", "vqmin=1 -vf scale", "the libavcodec options hold a blank"}),
    [](const auto& info) { return std::string(info.param.label); });

struct FilterCase {
  const char* label;
  const char* filter;
  // The exact argument list, order included. It is empty where the filter line asks for nothing
  // that ffmpeg has to be told, and then no lone -vf may remain.
  Arguments expected;
};

std::ostream& operator<<(std::ostream& out, const FilterCase& c) { return out << c.label; }

class FilterForm : public ::testing::TestWithParam<FilterCase> {};

// Compares complete lists, unlike the encoder rows, because the order of filters in a chain
// changes the picture and a stray argument would change the command.
TEST_P(FilterForm, Translated) {
  const auto result = ffmpeg_filter_options(GetParam().filter);
  // The text after << is evaluated only when the assertion fails. That is what makes std::get of
  // the string possible here: on success the result holds a list, and the same call would throw.
  ASSERT_TRUE(std::holds_alternative<Arguments>(result)) << std::get<std::string>(result);
  EXPECT_EQ(std::get<Arguments>(result), GetParam().expected);
}

// The frame rate joins the end of the chain wherever it stood in the input. In
// ofps_after_the_filters, -ofps comes first, yet the crop is kept, harddup is dropped and
// fps=24000/1001 is added last, all within one -vf. A second -vf replaces the first one whole and
// is not joined to it. The scaler number becomes a separate -sws_flags argument after the chain,
// by name: 9 gives lanczos.
INSTANTIATE_TEST_SUITE_P(
    Accepted, FilterForm,
    ::testing::Values(
        FilterCase{"empty", "", {}}, FilterCase{"blanks", "   ", {}},
        FilterCase{"scale", "-vf scale=720:576", {"-vf", "scale=720:576"}},
        FilterCase{"crop", "-vf crop=704:576:8:0", {"-vf", "crop=704:576:8:0"}},
        FilterCase{"crop_centred", "-vf crop=704:560", {"-vf", "crop=704:560"}},
        FilterCase{"chain_in_order",
                   "-vf crop=704:576:8:0,scale=720:576",
                   {"-vf", "crop=704:576:8:0,scale=720:576"}},
        FilterCase{"harddup_is_nothing", "-vf scale=720:576,harddup", {"-vf", "scale=720:576"}},
        FilterCase{"harddup_alone", "-vf harddup", {}},
        FilterCase{"ofps", "-ofps 25", {"-vf", "fps=25"}},
        FilterCase{"ofps_fraction", "-ofps 30000/1001", {"-vf", "fps=30000/1001"}},
        FilterCase{"ofps_decimal", "-ofps 29.97", {"-vf", "fps=29.97"}},
        FilterCase{"ofps_after_the_filters",
                   "-ofps 24000/1001 -vf crop=720:480:0:0,harddup",
                   {"-vf", "crop=720:480:0:0,fps=24000/1001"}},
        FilterCase{"sws_0", "-sws 0", {"-sws_flags", "fast_bilinear"}},
        FilterCase{"sws_1", "-sws 1", {"-sws_flags", "bilinear"}},
        FilterCase{"sws_2", "-sws 2", {"-sws_flags", "bicubic"}},
        FilterCase{"sws_4", "-sws 4", {"-sws_flags", "neighbor"}},
        FilterCase{"sws_9", "-sws 9", {"-sws_flags", "lanczos"}},
        FilterCase{"sws_10", "-sws 10", {"-sws_flags", "spline"}},
        FilterCase{"nosound", "-nosound", {}},
        FilterCase{
            "later_vf_replaces", "-vf scale=320:240 -vf crop=400:300", {"-vf", "crop=400:300"}},
        FilterCase{"all_together",
                   "-nosound -vf scale=720:480 -sws 1",
                   {"-vf", "scale=720:480", "-sws_flags", "bilinear"}}),
    [](const auto& info) { return std::string(info.param.label); });

// The second argument is put before the user's filters and the frame rate. A trim counts the
// frames that reach it, so end_frame=9 keeps source frames 0 to 8 only while it leads; placed
// after fps=25 it would count frames already dropped or repeated.
TEST(FilterOptions, FirstFiltersLeadTheChain) {
  const auto result = ffmpeg_filter_options("-vf scale=720:576 -ofps 25", "trim=end_frame=9");
  ASSERT_TRUE(std::holds_alternative<Arguments>(result));
  // The extra parentheses around the expected list are needed: the preprocessor does not treat
  // braces as grouping, and the comma inside them would split the macro's arguments.
  EXPECT_EQ(std::get<Arguments>(result),
            (Arguments{"-vf", "trim=end_frame=9,scale=720:576,fps=25"}));
  // With no filters from the user, the leading filter alone must still bring its -vf. There is no
  // check before std::get here; a refusal would throw, which GoogleTest reports as a failure of
  // this test.
  EXPECT_EQ(std::get<Arguments>(ffmpeg_filter_options("", "trim=end_frame=9")),
            (Arguments{"-vf", "trim=end_frame=9"}));
}

class RefusedFilter : public ::testing::TestWithParam<RefusalCase> {};

// The message of a row is only the option as it should be named, and the fixed words around it are
// checked here. For "-vf scale=720:576,pp=fd" the text must begin with "the filter option -vf
// pp=fd cannot be given to ffmpeg", so the acceptable scale is left out of it.
TEST_P(RefusedFilter, NamesTheOption) {
  const auto result = ffmpeg_filter_options(GetParam().lavc_options);
  ASSERT_TRUE(std::holds_alternative<std::string>(result)) << "accepted";
  const std::string& text = std::get<std::string>(result);
  // The conversion to std::string is required, because two character pointers cannot be added.
  // Checking the start and not just any part makes sure that the refused option is the one named.
  EXPECT_TRUE(text.starts_with("the filter option " + std::string(GetParam().message) +
                               " cannot be given to ffmpeg"))
      << text;
  // The end is tested apart from the start, so the words between them may change without breaking
  // these rows.
  EXPECT_TRUE(text.ends_with("or choose mencoder as the encoder")) << text;
}

// Rows close to the accepted forms mark their limits: scale takes exactly two sizes, both above
// zero, and crop takes two or four values, so three are refused, as is -1 for an offset. A rate
// must be a number above zero with no zero below the line. In "-nosound -ss 10" the first option
// is accepted and passed over, and the refusal names the second with its value.
INSTANTIATE_TEST_SUITE_P(
    Refused, RefusedFilter,
    ::testing::Values(
        RefusalCase{"other_filter", "-vf eq2=1.2", "-vf eq2=1.2"},
        RefusalCase{"other_in_a_chain", "-vf scale=720:576,pp=fd", "-vf pp=fd"},
        RefusalCase{"scale_zero", "-vf scale=0:480", "-vf scale=0:480"},
        RefusalCase{"scale_keep_aspect", "-vf scale=-2:480", "-vf scale=-2:480"},
        RefusalCase{"scale_more_values", "-vf scale=720:576:1", "-vf scale=720:576:1"},
        RefusalCase{"scale_no_size", "-vf scale", "-vf scale"},
        RefusalCase{"crop_centre_mark", "-vf crop=704:576:-1:0", "-vf crop=704:576:-1:0"},
        RefusalCase{"crop_three_values", "-vf crop=704:576:8", "-vf crop=704:576:8"},
        RefusalCase{"ofps_words", "-ofps pal", "-ofps pal"},
        RefusalCase{"ofps_zero", "-ofps 0", "-ofps 0"},
        RefusalCase{"ofps_over_zero", "-ofps 30000/0", "-ofps 30000/0"},
        RefusalCase{"sws_unknown", "-sws 11", "-sws 11"},
        RefusalCase{"other_option", "-noskip", "-noskip"},
        RefusalCase{"seek", "-nosound -ss 10", "-ss 10"},
        RefusalCase{"vf_without_filters", "-vf", "-vf"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kobl
