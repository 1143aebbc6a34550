/*
 * Checks how the text of one ECL section becomes the fields of an eclitem, from the bottom up.
 * str_to_int converts a value, key_text and key_int find a key and cut out what follows it, and
 * the eclitem constructor combines such lookups into fields. An absent number reads as -1 and goes
 * through the same arithmetic as a real one, which explains the odd defaults. A number that is
 * present but malformed throws conversion_error instead.
 */
#include "jobs/eclitem.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace kobl {
namespace {

struct Accepted {
  std::string text;
  std::int32_t value;
};

TEST(StrToInt, AcceptsDecimalAndHexForms) {
  // Blanks may lead, a sign goes with decimal digits, and hex is marked by $, x or 0x in either
  // case. Hex digits fill the 32-bit pattern, so $FFFFFFFF is -1 and $80000000 is INT_MIN.
  const std::vector<Accepted> cases = {
      {"0", 0},
      {"42", 42},
      {"  42", 42},
      {"+7", 7},
      {"-7", -7},
      {"-0", 0},
      {"0007", 7},
      {"000000000000000000000000000042", 42},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"+2147483647", INT_MAX},
      {"$1F", 31},
      {"x1f", 31},
      {"X1F", 31},
      {"0x1f", 31},
      {"0X1F", 31},
      {"  $a", 10},
      {"$FFFFFFFF", -1},
      {"0x7FFFFFFF", INT_MAX},
      {"$80000000", INT_MIN},
      {"0x00000001", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(str_to_int(c.text), c.value);
  }
}

TEST(StrToInt, RejectsWithMessageNamingTheValue) {
  // Blanks are accepted in front but not behind or between, tabs and line breaks not even in
  // front, and a sign does not go with a hex prefix. Numbers too large for 32 bits are errors and
  // do not wrap.
  const std::vector<std::string> cases = {
      "",
      "   ",
      "+",
      "-",
      "$",
      "x",
      "0x",
      "0X",
      "12 ",
      "12\r",
      "\t12",
      " 1 2",
      "12a",
      "1e3",
      "--1",
      "- 1",
      "-$1F",
      "+0x1",
      "$-1",
      "$G",
      "0x1g",
      "$123456789",
      "0x123456789",
      "2147483648",
      "-2147483649",
      "99999999999999999999999",
      "0x 1",
      "1_000",
      "\n5",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE("'" + text + "'");
    try {
      str_to_int(text);
      ADD_FAILURE() << "accepted";
    } catch (const conversion_error& error) {
      // The message quotes the input unchanged, with its blanks and control characters.
      EXPECT_EQ(std::string(error.what()), "'" + text + "' is not a valid integer value");
    }
  }
}

TEST(KeyLookup, AbsentKey) {
  // An absent key gives the same result as an explicit -1, so callers cannot tell the two apart.
  EXPECT_EQ(key_int("gop_m=", "gop_n=3\n"), -1);
  EXPECT_EQ(key_text("name=", "Name=a\n"), "");  // case-sensitive
  EXPECT_EQ(key_int("top_first=", ""), -1);
}

TEST(KeyLookup, ValueRunsToTheLineFeedUntrimmed) {
  EXPECT_EQ(key_text("name=", "x\nname=  a b \r\nnext=1\n"), "  a b \r");
  EXPECT_EQ(key_int("n=", "n=  42\n"), 42);
  // The trailing blank belongs to the value: key_text hands it back, but as a number it is
  // refused.
  EXPECT_THROW(key_int("n=", "n=42 \n"), conversion_error);
  EXPECT_EQ(key_text("n=", "n=42 \n"), "42 ");
  EXPECT_EQ(key_int("n=", "n=$1F\n"), 31);
  EXPECT_EQ(key_int("n=", "n=0x1f\n"), 31);
  EXPECT_THROW(key_int("n=", "n=-$1F\n"), conversion_error);
}

TEST(KeyLookup, FirstOccurrenceAnywhereWins) {
  // The key is searched for as plain text and not at line starts, so name= is found inside
  // filename= and m= inside gop_m=. An earlier line can therefore hide the intended one.
  EXPECT_EQ(key_text("name=", "filename=in.avs\nname=other\n"), "in.avs");
  EXPECT_EQ(key_int("m=", "gop_m=3\nm=9\n"), 3);
  EXPECT_EQ(key_int("k=", "a=k=5\nk=6\n"), 5);  // inside another value
  EXPECT_EQ(key_text("name=", "Name=A\nname=b\nname=c\n"), "b");
}

TEST(KeyLookup, EmptyValueWhenLineFeedFollowsTheKey) {
  // An empty value ends the search, so the second name= is not tried. For a number, an empty value
  // is an error and not the -1 of an absent key.
  EXPECT_EQ(key_text("name=", "name=\nname=late\n"), "");
  try {
    key_int("n=", "n=\n");
    ADD_FAILURE() << "accepted";
  } catch (const conversion_error& error) {
    EXPECT_STREQ(error.what(), "'' is not a valid integer value");
  }
}

struct WindowCase {
  std::size_t window;
  std::size_t length;
  bool with_lf;
  bool read_whole;
};

// Values of the window length and one beyond, with a line feed after them or
// cut off by the end of the text.
TEST(KeyLookup, WindowOf100And400Characters) {
  // The window is 400 characters for key_text and 100 for key_int.
  const std::vector<WindowCase> cases = {
      {400, 400, true, true},   {400, 401, true, false},  {400, 400, false, true},
      {400, 401, false, false}, {100, 100, true, true},   {100, 101, true, false},
      {100, 100, false, true},  {100, 101, false, false}, {400, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.window) + "/" + std::to_string(c.length) +
                 (c.with_lf ? " lf" : " end"));
    // Zeros ending in 7 convert to 7 only if the last digit was read. The check for 0 keeps length
    // - 1 from wrapping around.
    const std::string value = c.length == 0 ? "" : std::string(c.length - 1, '0') + "7";
    const std::string text = "k=" + value + (c.with_lf ? "\nmore\n" : "");
    if (c.window == 400) {
      EXPECT_EQ(key_text("k=", text), c.read_whole ? value : "");
    } else if (c.read_whole) {
      EXPECT_EQ(key_int("k=", text), 7);
    } else {
      // Too long a number throws, while too long a text comes back empty without an error.
      EXPECT_THROW(key_int("k=", text), conversion_error);
    }
  }
}

TEST(KeyLookup, ValueCutByTheEndOfTheText) {
  EXPECT_EQ(key_text("name=", "name=abc"), "abc");
  EXPECT_EQ(key_int("encode_last=", "x=1\nencode_last=250"), 250);
  EXPECT_EQ(key_text("name=", "a\nname="), "");
}

TEST(ReplaceFirst, OnlyTheFirstOccurrence) {
  // The arguments are the old text, the new text and the subject. A subject without a match comes
  // back as it was, and the two texts may differ in length.
  EXPECT_EQ(replace_first("100", "102", "trim(0,100)"), "trim(0,102)");
  EXPECT_EQ(replace_first("100", "102", "trim(100,100)"), "trim(102,100)");
  EXPECT_EQ(replace_first("100", "102", "trim(0,10)"), "trim(0,10)");
  EXPECT_EQ(replace_first("100", "7", "a100b100"), "a7b100");
  EXPECT_EQ(replace_first("7", "1000", "x7y"), "x1000y");
  EXPECT_EQ(replace_first("ab", "", "xaby"), "xy");
}

TEST(EclItem, DefaultsWithoutKnownKeys) {
  // Neither key matches, as Vbr_ differs in case. Each number is then -1: bframes is -1 - 1 = -2,
  // keyint is -1 * -1 = 1, widescreen is -1 - 2 = -3, and both flags are true because -1 is not 0.
  const eclitem item("[item]\nunknown=5\nVbr_brate_min=9\n");
  EXPECT_EQ(item.brate_min, -1);
  EXPECT_EQ(item.brate_avg, -1);
  EXPECT_EQ(item.brate_max, -1);
  EXPECT_EQ(item.top_first, -1);
  EXPECT_EQ(item.encode_last, -1);
  EXPECT_EQ(item.bframes, -2);
  EXPECT_EQ(item.keyint, 1);
  EXPECT_EQ(item.widescreen, -3);
  EXPECT_TRUE(item.progressive);
  EXPECT_TRUE(item.alternate_scan);
  EXPECT_EQ(item.name, "");
  EXPECT_EQ(item.vid_file, "");
}

TEST(EclItem, EveryKeyToItsField) {
  // The text starts after the "[" of its section. gop_m=3 and gop_nm=4 give bframes 2 and keyint
  // 12, and aspect_ratio=3 gives widescreen 1.
  const eclitem item(
      "item1]\nvbr_brate_min=1000\nvbr_brate_avg=5000\nvbr_brate_max=9000\n"
      "gop_m=3\ngop_nm=4\naspect_ratio=3\nprogressive=0\nalternate_scan=0\n"
      "top_first=1\nvid_file=out.m2v\nname=C:\\in.avs\nencode_last=2500\n");
  EXPECT_EQ(item.brate_min, 1000);
  EXPECT_EQ(item.brate_avg, 5000);
  EXPECT_EQ(item.brate_max, 9000);
  EXPECT_EQ(item.bframes, 2);
  EXPECT_EQ(item.keyint, 12);
  EXPECT_EQ(item.widescreen, 1);
  EXPECT_FALSE(item.progressive);
  EXPECT_FALSE(item.alternate_scan);
  EXPECT_EQ(item.top_first, 1);
  EXPECT_EQ(item.output_path(), "out.m2v");
  EXPECT_EQ(item.name, "C:\\in.avs");
  EXPECT_EQ(item.frame_count(), 2500);
}

struct GopCase {
  std::string text;
  std::int32_t bframes;
  std::int32_t keyint;
};

TEST(EclItem, GopArithmetic) {
  // bframes is gop_m - 1 and keyint is gop_m * gop_nm, both wrapping at 32 bits, with 15 put in
  // for a product of 0. So 0 * 12 gives 15, 65536 * 32768 gives INT_MIN, and a missing gop_m
  // counts as -1, which makes -1 * 4 = -4.
  const std::vector<GopCase> cases = {
      {"gop_m=3\ngop_nm=5\n", 2, 15},
      {"gop_m=1\ngop_nm=12\n", 0, 12},
      {"gop_m=0\ngop_nm=12\n", -1, 15},
      {"gop_nm=4\n", -2, -4},
      {"gop_nm=0\n", -2, 15},
      {"gop_m=2\n", 1, -2},
      {"gop_m=65536\ngop_nm=65536\n", 65535, 15},  // product wraps to 0
      {"gop_m=65536\ngop_nm=32768\n", 65535, INT_MIN},
      {"gop_m=-2147483648\ngop_nm=1\n", INT_MAX, INT_MIN},
      {"gop_m=$FFFFFFFF\ngop_nm=-2147483648\n", -2, INT_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const eclitem item(c.text);
    EXPECT_EQ(item.bframes, c.bframes);
    EXPECT_EQ(item.keyint, c.keyint);
  }
}

TEST(EclItem, AspectAndFlags) {
  EXPECT_EQ(eclitem("atio=2\n").widescreen, 0);
  EXPECT_EQ(eclitem("atio=3\n").widescreen, 1);
  // The lookup matches atio=, which display_ratio= contains as well, so the first line decides: 2
  // - 2 = 0.
  EXPECT_EQ(eclitem("display_ratio=2\naspect_ratio=3\n").widescreen, 0);
  // -2147483648 - 2 wraps around to 2147483646.
  EXPECT_EQ(eclitem("atio=-2147483648\n").widescreen, INT_MAX - 1);
  const std::vector<std::pair<std::string, bool>> flags = {{"0", false}, {"5", true}, {"-1", true}};
  for (const auto& [value, set] : flags) {
    SCOPED_TRACE(value);
    EXPECT_EQ(eclitem("progressive=" + value + "\n").progressive, set);
    EXPECT_EQ(eclitem("alternate_scan=" + value + "\n").alternate_scan, set);
  }
}

TEST(EclItem, VidFile1TakesPrecedenceUnlessEmpty) {
  EXPECT_EQ(eclitem("vid_file=a.m2v\nvid_file1=b.m2v\n").vid_file, "b.m2v");
  EXPECT_EQ(eclitem("vid_file1=\nvid_file=a.m2v\n").vid_file, "a.m2v");
  EXPECT_EQ(eclitem("vid_file=a.m2v\n").vid_file, "a.m2v");
  // 401 characters exceed the window and read as empty, so vid_file is used here too.
  EXPECT_EQ(eclitem("vid_file1=" + std::string(401, 'b') + "\nvid_file=a\n").vid_file, "a");
}

// The fixed lookup order decides which bad value the error names.
TEST(EclItem, FirstBadValueInLookupOrderRaises) {
  // Position in the text does not matter: vbr_brate_max is looked up before gop_nm, and top_first
  // before encode_last. In the last row progressive passes because a leading blank is allowed, and
  // alternate_scan fails on its trailing one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"encode_last=e\ntop_first=t\ngop_nm=n\nvbr_brate_max=m\n", "m"},
      {"encode_last=e\ntop_first=t\ngop_nm=n\n", "n"},
      {"encode_last=e\ntop_first=t\natio=a\n", "a"},
      {"encode_last=e\nname=x\ntop_first=t\n", "t"},
      {"name=x\nencode_last=e\n", "e"},
      {"progressive= 1\nalternate_scan=1 \n", "1 "},
  };
  for (const auto& [text, bad] : cases) {
    SCOPED_TRACE(text);
    try {
      eclitem item(text);
      ADD_FAILURE() << "accepted";
    } catch (const conversion_error& error) {
      EXPECT_EQ(std::string(error.what()), "'" + bad + "' is not a valid integer value");
    }
  }
}

}  // namespace
}  // namespace kobl
