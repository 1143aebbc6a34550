/*
 * Feeds small ECL texts to the loader and checks which sections become items of a JobTable and how
 * the load reports its end. Text goes through load(), which wraps it in a stream and fills the
 * fixture's table; the slots are then read back and compared with expected values. Rows of one
 * case table share that job table, so a load meets what the one before it left behind. Sizes
 * matter throughout: a section of 1999 characters is still read, one of 2000 ends the load, and
 * 500 items fill the table.
 */
#include "jobs/ecl_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kobl {
namespace {

// A chunk of exactly `length` characters: an item section whose key lines
// come first and whose last line is filler.
std::string sized_chunk(const std::string& keys, std::size_t length) {
  // 11 characters of keys make 18 with "filler=", so a length of 1999 takes 1980 times 'f' and the
  // line feed. The subtraction is unsigned, so length must be at least keys.size() + 8.
  std::string chunk = keys + "filler=";
  chunk += std::string(length - chunk.size() - 1, 'f') + "\n";
  return chunk;
}

// Each key line in more must bring its own line feed, as nothing is added after it.
std::string item(const std::string& name, const std::string& more = "") {
  return "[item]\nname=" + name + "\n" + more;
}

// Names count from 0, so the 500th item is named 499.
std::string items_text(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += item(std::to_string(i));
  return text;
}

// googletest builds a new fixture for each TEST_F, so a test starts with a fresh table, but all
// loads within one test write into the same one. The checks on leftover slots rely on that.
class Loader : public ::testing::Test {
 protected:
  LoadResult load(const std::string& text) {
    std::istringstream in(text);
    return load_ecl_stream(in, *table);
  }

  // Slots past item_count may still hold items of an earlier load; stopping at the count keeps
  // them out of the result.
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
  // Rows set this only when the load has to stop early.
  bool complete = true;
};

TEST_F(Loader, SectionsThatBecomeItems) {
  // The lengths leave out the "[" that the rows put in front. 1999 is the longest section that is
  // read whole, 2000 the shortest that ends the load.
  const std::string chunk_1999 = sized_chunk("i\nname=big\n", 1999);
  const std::string chunk_2000 = sized_chunk("i\nname=big\n", 2000);
  // A section is an item when the text after its "[" begins with a small i, so [i1] and [item2]
  // load while [Item] and [[ item] do not. An item with no name takes in the following section,
  // which is then used up: x=1 joined with name=b gives one item b, and c is the second. The NUL
  // row passes its length of 13, since a plain literal would end at the NUL.
  const std::vector<FileCase> cases = {
      {"empty file", "", {}},
      {"no [ at all", "item\nname=a\n", {}},
      {"file begins with [", "[i]\nname=a\n", {"a"}},
      {"first read dropped", "item\nname=z\n[i]\nname=a\n", {"a"}},
      {"head of 1999 characters", std::string(1999, 'h') + item("a"), {"a"}},
      {"head of 2000 characters", std::string(2000, 'h') + item("a"), {}, false},
      {"other sections skipped",
       "[general]\nname=g\n[Item]\nname=c\n[[ item]\nname=s\n[i1]\nname=a\n[x]\n[item2]\nname=b\n",
       {"a", "b"}},
      {"last section without line break", "[x]\n[i]\nname=a", {"a"}},
      {"chunk of 1999 read whole", item("a") + "[" + chunk_1999 + item("b"), {"a", "big", "b"}},
      {"chunk of 1999 at the end", item("a") + "[" + chunk_1999, {"a", "big"}},
      {"chunk of 2000 ends the load", item("a") + "[" + chunk_2000 + item("b"), {"a"}, false},
      {"missing name joins the next chunk", "[i]\nx=1\n[item]\nname=b\n[i]\nname=c\n", {"b", "c"}},
      {"empty name joins but stays empty", "[i]\nname=\n[item]\nname=b\n[i]\nname=c\n", {"", "c"}},
      {"join at the end of the file", "[i]\nx=1\n", {""}},
      {"at most one chunk joined", "[i]\n[i]\n[i]\nname=c\n", {"", "c"}},
      {"NUL byte kept", std::string("[i]\nname=a\0b\n", 13), {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadResult result = load(c.text);
    EXPECT_EQ(names(), c.names);
    // An empty table has last_item 0 just like a table of one item, so only item_count tells the
    // two apart.
    EXPECT_EQ(table->last_item, c.names.empty() ? 0 : std::int32_t(c.names.size()) - 1);
    EXPECT_EQ(result.complete(), c.complete);
  }
}

TEST_F(Loader, ThreeItemsInFileOrderAndStatus) {
  // The text before the first "[" and the sections [a], [b] and [c] are passed over, so the items
  // take slots 0 to 2.
  const LoadResult result = load("head\n[a]\n" + item("1") + "[b]\n" + item("2") + "[c]\n" +
                                 item("3", "encode_last=30\n"));
  EXPECT_EQ(names(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(table->last_item, 2);
  EXPECT_EQ(table->items[2].encode_last, 30);
  EXPECT_EQ(load_status_text(*table, result), " info >> ecl file loaded. Found 3 items.");
  // A default table with a default result reads as a finished load of nothing.
  EXPECT_EQ(load_status_text(JobTable{}, LoadResult{}), " info >> ecl file loaded. Found 0 items.");
}

// The joined text is the first section followed by the next: keys missing
// from the first come from the second, the first occurrence wins otherwise.
TEST_F(Loader, JoinedSectionsMakeOneItem) {
  // encode_last=5 stands before the 9 in the joined text and wins, the name and top_first come
  // from [i2], and gop_m=3 gives bframes 3 - 1 = 2.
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
  // The lead has 9 characters and the tail 15, so 1975 times 'f' put the last 7 at character 1999.
  // Reading further would give 7799 instead of 77. The section begins with x, which shows that a
  // section need not be an item to be joined.
  std::string long_chunk = "x\nname=n\n" + std::string(1999 - 9 - tail.size(), 'f') + tail;
  long_chunk += "99\n";  // beyond the 1999 stored characters
  load("[i]\nx=1\n[" + long_chunk + item("c"));
  ASSERT_EQ(table->item_count, 1);
  EXPECT_EQ(table->items[0].name, "n");
  EXPECT_EQ(table->items[0].encode_last, 77);
}

// What a load made of one item: its source, its output and a key after them.
struct ItemRead {
  std::string name;
  std::string vid_file;
  // An item whose text has no encode_last key holds -1, so rows without the key can expect the
  // default.
  std::int32_t encode_last = -1;
  bool operator==(const ItemRead&) const = default;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ItemRead. Without it a failed comparison would print raw bytes.
void PrintTo(const ItemRead& read, std::ostream* out) {
  *out << "{" << read.name << " | " << read.vid_file << " | " << read.encode_last << "}";
}

struct ReadCase {
  std::string what;
  std::string text;
  std::vector<ItemRead> items;
};

class ItemsRead : public Loader {
 protected:
  // Suits only texts that load to their end, because complete() is expected for each row.
  void check(const std::vector<ReadCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_TRUE(load(c.text).complete());
      std::vector<ItemRead> loaded;
      for (std::int32_t i = 0; i < table->item_count; ++i)
        loaded.push_back(
            {table->items[i].name, table->items[i].vid_file, table->items[i].encode_last});
      EXPECT_EQ(loaded, c.items);
    }
  }
};

// A "[" inside a source or output path is part of the path: the value is
// read whole, the keys after it stay with their item, and nothing of the path
// becomes a section of its own.
TEST_F(ItemsRead, PathsHoldingBrackets) {
  // The item placed after a path shows that loading picks up again at the next real section. With
  // /m/[item] x.avs as the name, encode_last=4 still reaches that item and b becomes the second
  // item, not the third.
  check({
      {"[ in the output path, keys after it",
       "[i]\nname=a.avs\nvid_file=/dvd/Movie [2009]/vts_01.m2v\nencode_last=100\n[i]\nname=b\n",
       {{"a.avs", "/dvd/Movie [2009]/vts_01.m2v", 100}, {"b", "", -1}}},
      {"[ in vid_file1",
       "[i]\nname=a\nvid_file1=o [1].m2v\nencode_last=5\n",
       {{"a", "o [1].m2v", 5}}},
      {"name beginning with [",
       "[i]\nname=[x]\\a.avs\n[i]\nname=c\n",
       {{"[x]\\a.avs", "", -1}, {"c", "", -1}}},
      {"[ inside the name",
       "[i]\nname=C:\\m [hd].avs\n[i]\nname=c\n",
       {{"C:\\m [hd].avs", "", -1}, {"c", "", -1}}},
      {"several [ in both paths",
       "[i]\nname=/v/[a] [b][c].avs\nvid_file=/o/[[x]].m2v\nencode_last=7\n[item]\nname=d\n",
       {{"/v/[a] [b][c].avs", "/o/[[x]].m2v", 7}, {"d", "", -1}}},
      {"output path before the name",
       "[i]\nvid_file=/dvd/M [2009].m2v\nname=a\nencode_last=3\n[i]\nname=b\n",
       {{"a", "/dvd/M [2009].m2v", 3}, {"b", "", -1}}},
      {"[ followed by an i inside the name",
       "[i]\nname=/m/[item] x.avs\nencode_last=4\n[i]\nname=b\n",
       {{"/m/[item] x.avs", "", 4}, {"b", "", -1}}},
      {"path in another section makes no item",
       "[general]\nname=Film [item] 2\nencode_last=1\n[i]\nname=a\n",
       {{"a", "", -1}}},
      {"[ as the last byte of the file", "[i]\nname=a[", {{"a[", "", -1}}},
  });
}

// A source path longer than the key window reads as empty, which the batch
// reports; the item is never joined with the next one.
TEST_F(ItemsRead, SourcePathLongerThanTheKeyWindow) {
  const std::string path_400(400, 'p');
  const std::string path_401(401, 'p');
  // The second and the last row differ in why the name is empty. A path of 401 characters leaves b
  // as an item of its own, whereas a bare name= takes in the next section, so b disappears and
  // encode_last=9 from the first section stands.
  check({
      {"400 characters are read",
       "[i]\nname=" + path_400 + "\n[i]\nname=b\n",
       {{path_400, "", -1}, {"b", "", -1}}},
      {"401 characters keep the next item",
       "[i]\nname=" + path_401 + "\nencode_last=9\n[i]\nname=b\nencode_last=2\n",
       {{"", "", 9}, {"b", "", 2}}},
      {"401 characters at the end of the file", "[i]\nname=" + path_401, {{"", "", -1}}},
      {"an empty name is still joined", "[i]\nname=\nencode_last=9\n[i]\nname=b\n", {{"", "", 9}}},
  });
}

struct StopCase {
  std::string what;
  std::string text;
  LoadStop stop;
  std::string status;
};

// A load that ends before the end of the file says where and why, and its
// result is not complete.
TEST_F(Loader, LoadThatStopsEarlySaysWhereAndWhy) {
  const std::string stopped = " info >> ecl file load stopped early after ";
  const std::string long_text = " over 1999 characters without a \"[\".";
  const std::string items_2 = item("a") + item("b");
  // Section lengths count from after the "[", so sized_chunk gets 2001 where its keys bring the
  // "[" along. In the path row, 8 characters up to name= and 1990 times q make 1998 before the
  // inner "[", so that read still fits; the value then runs on past 2000, which gives long_path
  // and not long_section.
  const std::vector<StopCase> cases = {
      {"read to the end", items_2 + "[x]\n", LoadStop::none,
       " info >> ecl file loaded. Found 2 items."},
      {"2000 characters and no [", std::string(2000, 'x'), LoadStop::long_section,
       stopped + "0 items:" + long_text},
      {"a long section after two items",
       items_2 + "[chapters]\n" + std::string(2000, 'c') + item("c"), LoadStop::long_section,
       stopped + "2 items:" + long_text},
      {"a long item section", item("a") + sized_chunk("[i\nname=b\n", 2001) + item("c"),
       LoadStop::long_section, stopped + "1 item:" + long_text},
      {"a path of 2000 characters",
       item("a") + "[i]\nname=" + std::string(1990, 'q') + "[" + std::string(100, 'q') + "[x\n" +
           item("c"),
       LoadStop::long_path, stopped + "1 item: a path of 2000 or more characters."},
      {"more than 500 items", items_text(501), LoadStop::item_limit,
       stopped + "500 items: the file holds more than 500 items."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadResult result = load(c.text);
    EXPECT_EQ(result.stop, c.stop);
    EXPECT_EQ(result.complete(), c.stop == LoadStop::none);
    EXPECT_EQ(load_status_text(*table, result), c.status);
  }
}

// Gives its text, then fails as a disk that cannot be read does.
class FailingBuffer : public std::streambuf {
 public:
  // The get area points into text_, so the buffer must stay where it was built while a stream
  // reads from it.
  explicit FailingBuffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  // Called once the text is used up. The read functions of std::istream catch the exception and
  // set badbit, where a normal end would set eofbit.
  int_type underflow() override { throw std::ios_base::failure("read error"); }

 private:
  std::string text_;
};

TEST_F(Loader, ReadErrorIsNoEndOfFile) {
  // The section of c is still open when the error comes, so it is dropped although its name line
  // was delivered.
  FailingBuffer buffer(item("a") + item("b") + "[i]\nname=c");
  std::istream in(&buffer);
  const LoadResult result = load_ecl_stream(in, *table);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(result.stop, LoadStop::read_error);
  EXPECT_EQ(load_status_text(*table, result),
            " info >> ecl file load stopped early after 2 items: the file could not be read to "
            "its end.");
}

// The loader takes from the stream only what its rules need: a huge file
// costs no more than its first sections.
TEST_F(Loader, ReadsNoFurtherThanTheLoadGoes) {
  const std::string rest(100000, 'x');
  struct Case {
    std::string what;
    std::string text;
    std::size_t taken;
  };
  // The first row stops after 1999 characters; the second takes the leading "[" as well, so 2000.
  // In the third, the 501st item section is read up to and including the "[" of [x], hence the +
  // 1.
  const std::vector<Case> cases = {
      {"no [", rest, 1999},
      {"an item followed by text without [", "[i]\nname=a\n" + rest, 2000},
      {"an item section met with the table full", items_text(501) + "[x]\n" + rest,
       items_text(501).size() + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::stringbuf buffer(c.text);
    std::istream in(&buffer);
    load_ecl_stream(in, *table);
    // Moving by 0 from the current position reports the read position without changing it.
    EXPECT_EQ(buffer.pubseekoff(0, std::ios::cur, std::ios::in), std::streamoff(c.taken));
  }
}

TEST_F(Loader, ReloadWithFewerItemsKeepsLaterSlots) {
  load(item("a", "vid_file=a.m2v\nencode_last=1\n") + item("b") + item("c"));
  load(item("z"));
  EXPECT_EQ(table->item_count, 1);
  EXPECT_EQ(table->last_item, 0);
  EXPECT_EQ(table->items[0].name, "z");
  EXPECT_EQ(table->items[0].vid_file, "");  // the slot is written whole
  EXPECT_EQ(table->items[0].encode_last, -1);
  // The second load wrote slot 0 alone; b and c lie past item_count and no longer count as loaded.
  EXPECT_EQ(table->items[1].name, "b");
  EXPECT_EQ(table->items[2].name, "c");
  // An empty text resets both counts but writes no slot, so z stays in place.
  load("");
  EXPECT_EQ(table->item_count, 0);
  EXPECT_EQ(table->last_item, 0);
  EXPECT_EQ(table->items[0].name, "z");
}

TEST_F(Loader, MoreThan500ItemsStoresTheFirst500) {
  const LoadResult result = load(items_text(501));
  EXPECT_EQ(result.stop, LoadStop::item_limit);
  EXPECT_EQ(table->item_count, 500);
  EXPECT_EQ(table->last_item, 499);
  EXPECT_EQ(table->items[499].name, "499");
  EXPECT_EQ(load_status_text(*table, result),
            " info >> ecl file load stopped early after 500 items: the file holds more than 500 "
            "items.");
}

TEST_F(Loader, Exactly500ItemsAreNotTruncated) {
  // It takes a 501st item section to hit the limit. [end] and [Item] are no items, so a full table
  // with such sections behind it still counts as loaded to the end.
  const LoadResult result = load(items_text(500) + "[end]\nname=x\n[Item]\n");
  EXPECT_TRUE(result.complete());
  EXPECT_EQ(table->item_count, 500);
  EXPECT_EQ(load_status_text(*table, result), " info >> ecl file loaded. Found 500 items.");
}

TEST_F(Loader, ConversionErrorKeepsEarlierItems) {
  // Fills slots 0 to 3 beforehand, so that an untouched slot 1 can be recognised by its name "1".
  load(items_text(4));
  try {
    // The blank after 12 belongs to the value and makes the conversion throw. By then a is stored
    // and counted, b is not, and c is not reached.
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
  // Only line feeds are changed, so the lone CR inside vid_file is the same in both files.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  test::write_file(dir.file("lf.ecl"), lf);
  test::write_file(dir.file("crlf.ecl"), crlf);
  load_ecl_file(dir.file("crlf.ecl"), *table);
  const auto from_crlf = names();
  // A copy, because the load of lf.ecl writes into the same slot.
  const eclitem first = table->items[0];
  load_ecl_file(dir.file("lf.ecl"), *table);
  EXPECT_EQ(names(), from_crlf);
  EXPECT_EQ(names(), (std::vector<std::string>{"a.avs", "b"}));
  // A CR left at the end of the line would make the value "12\r", which str_to_int rejects.
  EXPECT_EQ(first.encode_last, 12);
  EXPECT_EQ(first.vid_file, "o\r.m2v");  // a lone CR stays
  EXPECT_EQ(table->items[1].keyint, 12);
}

TEST_F(Loader, MissingFileLoadsNoItem) {
  const test::TempDir dir;
  // With two items loaded beforehand, the zero counts must come from the next load itself. A file
  // that is not there counts as an empty one that was read to its end.
  load(items_text(2));
  const LoadResult result = load_ecl_file(dir.file("absent.ecl"), *table);
  EXPECT_TRUE(result.complete());
  EXPECT_EQ(table->item_count, 0);
  EXPECT_EQ(table->last_item, 0);
  EXPECT_EQ(load_status_text(*table, result), " info >> ecl file loaded. Found 0 items.");
  load_ecl_file("", *table);
  EXPECT_EQ(table->item_count, 0);
}

}  // namespace
}  // namespace kobl
