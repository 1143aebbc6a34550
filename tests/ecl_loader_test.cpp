#include "jobs/ecl_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kobl {
namespace {

// A chunk of exactly `length` characters: an item section whose key lines
// come first and whose last line is filler.
std::string sized_chunk(const std::string& keys, std::size_t length) {
  std::string chunk = keys + "filler=";
  chunk += std::string(length - chunk.size() - 1, 'f') + "\n";
  return chunk;
}

std::string item(const std::string& name, const std::string& more = "") {
  return "[item]\nname=" + name + "\n" + more;
}

class Loader : public ::testing::Test {
 protected:
  LoadResult load(const std::string& text) {
    std::istringstream in(text);
    return load_ecl_stream(in, *table);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> loaded;
    for (std::int32_t i = 0; i < table->item_count; ++i) loaded.push_back(table->items[i].name);
    return loaded;
  }

  std::unique_ptr<JobTable> table = std::make_unique<JobTable>();
};

struct FileCase {
  std::string what;
  std::string text;
  std::vector<std::string> names;
};

TEST_F(Loader, SectionsThatBecomeItems) {
  const std::string chunk_1999 = sized_chunk("i\nname=big\n", 1999);
  const std::string chunk_2000 = sized_chunk("i\nname=big\n", 2000);
  const std::vector<FileCase> cases = {
      {"empty file", "", {}},
      {"no [ at all", "item\nname=a\n", {}},
      {"file begins with [", "[i]\nname=a\n", {"a"}},
      {"first read dropped", "item\nname=z\n[i]\nname=a\n", {"a"}},
      {"head of 1999 characters", std::string(1999, 'h') + item("a"), {"a"}},
      {"head of 2000 characters", std::string(2000, 'h') + item("a"), {}},
      {"other sections skipped",
       "[general]\nname=g\n[Item]\nname=c\n[[ item]\nname=s\n[i1]\nname=a\n[x]\n[item2]\nname=b\n",
       {"a", "b"}},
      {"last section without line break", "[x]\n[i]\nname=a", {"a"}},
      {"chunk of 1999 read whole", item("a") + "[" + chunk_1999 + item("b"), {"a", "big", "b"}},
      {"chunk of 1999 at the end", item("a") + "[" + chunk_1999, {"a", "big"}},
      {"chunk of 2000 ends the load", item("a") + "[" + chunk_2000 + item("b"), {"a"}},
      {"missing name joins the next chunk", "[i]\nx=1\n[item]\nname=b\n[i]\nname=c\n", {"b", "c"}},
      {"empty name joins but stays empty", "[i]\nname=\n[item]\nname=b\n[i]\nname=c\n", {"", "c"}},
      {"name beginning with [", "[i]\nname=[x]\\a.avs\n[i]\nname=c\n", {"x]\\a.avs", "c"}},
      {"[ inside the name", "[i]\nname=C:\\m [hd].avs\n[i]\nname=c\n", {"C:\\m hd].avs", "c"}},
      {"join at the end of the file", "[i]\nx=1\n", {""}},
      {"at most one chunk joined", "[i]\n[i]\n[i]\nname=c\n", {"", "c"}},
      {"NUL byte kept", std::string("[i]\nname=a\0b\n", 13), {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadResult result = load(c.text);
    EXPECT_EQ(names(), c.names);
    EXPECT_EQ(table->last_item, c.names.empty() ? 0 : std::int32_t(c.names.size()) - 1);
    EXPECT_FALSE(result.truncated);
  }
}

TEST_F(Loader, ThreeItemsInFileOrderAndStatus) {
  const LoadResult result = load("head\n[a]\n" + item("1") + "[b]\n" + item("2") + "[c]\n" +
                                 item("3", "encode_last=30\n"));
  EXPECT_EQ(names(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(table->last_item, 2);
  EXPECT_EQ(table->items[2].encode_last, 30);
  EXPECT_EQ(load_status_text(*table, result), " info >> ecl file loaded. Found 3 items.");
  EXPECT_EQ(load_status_text(JobTable{}, LoadResult{}), " info >> ecl file loaded. Found 0 items.");
}

// The joined text is the first section followed by the next: keys missing
// from the first come from the second, the first occurrence wins otherwise.
TEST_F(Loader, JoinedSectionsMakeOneItem) {
  load("[i1]\nencode_last=5\ngop_m=3\n[i2]\nname=b\nencode_last=9\ntop_first=1\n");
  ASSERT_EQ(table->item_count, 1);
  const eclitem& joined = table->items[0];
  EXPECT_EQ(joined.name, "b");
  EXPECT_EQ(joined.encode_last, 5);
  EXPECT_EQ(joined.top_first, 1);
  EXPECT_EQ(joined.bframes, 2);
}

// An over-long chunk taken in by the join gives its first 1999 characters;
// the load ends at the next read.
TEST_F(Loader, JoinWithOverLongChunk) {
  const std::string tail = "\nencode_last=77";
  std::string long_chunk = "x\nname=n\n" + std::string(1999 - 9 - tail.size(), 'f') + tail;
  long_chunk += "99\n";  // beyond the 1999 stored characters
  load("[i]\nx=1\n[" + long_chunk + item("c"));
  ASSERT_EQ(table->item_count, 1);
  EXPECT_EQ(table->items[0].name, "n");
  EXPECT_EQ(table->items[0].encode_last, 77);
}

TEST_F(Loader, ReloadWithFewerItemsKeepsLaterSlots) {
  load(item("a", "vid_file=a.m2v\nencode_last=1\n") + item("b") + item("c"));
  load(item("z"));
  EXPECT_EQ(table->item_count, 1);
  EXPECT_EQ(table->last_item, 0);
  EXPECT_EQ(table->items[0].name, "z");
  EXPECT_EQ(table->items[0].vid_file, "");  // the slot is written whole
  EXPECT_EQ(table->items[0].encode_last, -1);
  EXPECT_EQ(table->items[1].name, "b");
  EXPECT_EQ(table->items[2].name, "c");
  load("");
  EXPECT_EQ(table->item_count, 0);
  EXPECT_EQ(table->last_item, 0);
  EXPECT_EQ(table->items[0].name, "z");
}

std::string items_text(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += item(std::to_string(i));
  return text;
}

TEST_F(Loader, MoreThan500ItemsStoresTheFirst500) {
  const LoadResult result = load(items_text(501));
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(table->item_count, 500);
  EXPECT_EQ(table->last_item, 499);
  EXPECT_EQ(table->items[499].name, "499");
  EXPECT_EQ(load_status_text(*table, result),
            " info >> ecl file loaded. Found 500 items. Only the first 500 items were loaded.");
}

TEST_F(Loader, Exactly500ItemsAreNotTruncated) {
  const LoadResult result = load(items_text(500) + "[end]\nname=x\n[Item]\n");
  EXPECT_FALSE(result.truncated);
  EXPECT_EQ(table->item_count, 500);
  EXPECT_EQ(load_status_text(*table, result), " info >> ecl file loaded. Found 500 items.");
}

TEST_F(Loader, ConversionErrorKeepsEarlierItems) {
  load(items_text(4));
  try {
    load(item("a") + item("b", "encode_last=12 \n") + item("c"));
    ADD_FAILURE() << "no error";
  } catch (const conversion_error& error) {
    EXPECT_STREQ(error.what(), "'12 ' is not a valid integer value");
  }
  EXPECT_EQ(names(), std::vector<std::string>{"a"});
  EXPECT_EQ(table->last_item, 0);
  EXPECT_EQ(table->items[1].name, "1");  // the failed slot is left alone
}

TEST_F(Loader, FileWithCrLfLoadsLikeLf) {
  const test::TempDir dir;
  const std::string lf = "[x]\n" + item("a.avs", "encode_last=12\nvid_file=o\r.m2v\n") +
                         item("b", "gop_m=3\ngop_nm=4\n");
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  test::write_file(dir.file("lf.ecl"), lf);
  test::write_file(dir.file("crlf.ecl"), crlf);
  load_ecl_file(dir.file("crlf.ecl"), *table);
  const auto from_crlf = names();
  const eclitem first = table->items[0];
  load_ecl_file(dir.file("lf.ecl"), *table);
  EXPECT_EQ(names(), from_crlf);
  EXPECT_EQ(names(), (std::vector<std::string>{"a.avs", "b"}));
  EXPECT_EQ(first.encode_last, 12);
  EXPECT_EQ(first.vid_file, "o\r.m2v");  // a lone CR stays
  EXPECT_EQ(table->items[1].keyint, 12);
}

TEST_F(Loader, MissingFileLoadsNoItem) {
  const test::TempDir dir;
  load(items_text(2));
  const LoadResult result = load_ecl_file(dir.file("absent.ecl"), *table);
  EXPECT_EQ(table->item_count, 0);
  EXPECT_EQ(table->last_item, 0);
  EXPECT_EQ(load_status_text(*table, result), " info >> ecl file loaded. Found 0 items.");
  load_ecl_file("", *table);
  EXPECT_EQ(table->item_count, 0);
}

}  // namespace
}  // namespace kobl
