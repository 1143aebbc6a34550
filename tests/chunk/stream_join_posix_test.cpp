// The file join when the disk refuses: the output stays as it was and no
// temporary file is left beside it.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "chunk/synthetic_stream.h"
#include "encode/chunk/stream_join.h"
#include "platform/posix_calls.h"
#include "support/test_support.h"

namespace kobl::chunk {
namespace {

namespace fs = std::filesystem;
namespace posix = platform::posix;

// One way for the disk to refuse. inject swaps a single system call in a fresh set of calls, and
// reason is the system's text for the errno which that call sets; the join's message has to end
// with it.
struct WriteFault {
  const char* name;
  void (*inject)(posix::Calls&);
  const char* reason;
};

const WriteFault write_faults[] = {
    {"disk full at once",
     [](posix::Calls& c) {
       // The comma expression sets errno and then yields -1, which is how the real call reports a
       // failure.
       c.pwrite = [](int, const void*, size_t, off_t) -> ssize_t { return errno = ENOSPC, -1; };
     },
     "No space left on device"},
    {"disk full part way",
     [](posix::Calls& c) {
       // At most 100 bytes go out per call, so the join also has to carry on after short writes.
       // Written in order from the start, offsets 0 to 1000 succeed and the write at 1100 finds
       // the disk full, with part of the stream already written.
       c.pwrite = [](int fd, const void* data, size_t size, off_t at) -> ssize_t {
         if (at > 1000) return errno = ENOSPC, -1;
         return ::pwrite(fd, data, size > 100 ? 100 : size, at);
       };
     },
     "No space left on device"},
    {"flush fails", [](posix::Calls& c) { c.fsync = [](int) { return errno = EIO, -1; }; },
     "Input/output error"},
    {"rename fails",
     [](posix::Calls& c) {
       c.rename = [](const char*, const char*) noexcept { return errno = EACCES, -1; };
     },
     "Permission denied"},
};

TEST(JoinFiles, AWriteThatFailsLeavesTheOutputAsItWas) {
  test::StreamShape shape;
  shape.picture_bytes = test::pictures_of(40, 3000);
  for (const WriteFault& fault : write_faults) {
    SCOPED_TRACE(fault.name);
    test::TempDir dir;
    test::write_file(dir.file("c0.m2v"), test::synthetic_stream(shape));
    test::write_file(dir.file("c1.m2v"), test::synthetic_stream(shape));
    test::write_file(dir.file("out.m2v"), "an older output");
    posix::Calls calls;
    fault.inject(calls);
    // The faults go in after the three files are written, so they meet the join and not the setup.
    const posix::ScopedCalls injected(calls);
    EXPECT_EQ(
        join_files({dir.file("c0.m2v"), dir.file("c1.m2v")}, dir.file("out.m2v")),
        "The joined stream " + dir.file("out.m2v") + " cannot be written: " + fault.reason + ".");
    EXPECT_EQ(test::read_file(dir.file("out.m2v")), "an older output");
    // The three entries are the two chunks and the old output; a temporary file left behind would
    // make four.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 3);
  }
}

// A folder in a chunk's place is named as such, not read as empty.
TEST(JoinFiles, AFolderForAChunkSaysSo) {
  test::TempDir dir;
  fs::create_directory(dir.file("c0.m2v"));
  EXPECT_EQ(join_files({dir.file("c0.m2v")}, dir.file("out.m2v")),
            "The chunk " + dir.file("c0.m2v") + " cannot be joined: Is a directory.");
  EXPECT_FALSE(fs::exists(dir.file("out.m2v")));
}

}  // namespace
}  // namespace kobl::chunk
