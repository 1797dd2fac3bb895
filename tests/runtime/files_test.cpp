#include "runtime/files.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "runtime/console.h"
#include "tests/test_support.h"

namespace {

class Files : public testing::Test {
 protected:
  void TearDown() override { rt::close_all_files(); }

  int32_t open_read(const std::filesystem::path& path, int32_t number = 1) {
    return rt::open_file(rt::literal(path.string().c_str()), rt::MODE_BINARY, rt::ACCESS_READ, 0,
                         number, 0);
  }

  TempDir dir_;
};

TEST_F(Files, ReadsPastTheEndAreZeroFilledWithoutError) {
  write_file(dir_ / "five", {1, 2, 3, 4, 5});
  ASSERT_EQ(open_read(dir_ / "five"), 0);
  uint8_t header[14];
  std::memset(header, 0xAA, sizeof header);
  EXPECT_EQ(rt::read_block(1, 0, header, 14), 0);
  const uint8_t expected[14] = {1, 2, 3, 4, 5};
  EXPECT_EQ(0, std::memcmp(header, expected, 14));
  uint8_t one = 0xAA;
  EXPECT_EQ(rt::read_block(1, 0, &one, 1), 0);
  EXPECT_EQ(one, 0);
  EXPECT_EQ(rt::error_context.error, 0);
}

// A reader's bytes and words are the file's, across read-ahead
// refills and into the zero fill; afterwards read_block goes on where the
// reader stopped.
TEST_F(Files, ReaderMatchesTheFileAndHandsBackItsPosition) {
  Bytes content(20000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7 + i / 251);
  write_file(dir_ / "data", content);
  ASSERT_EQ(open_read(dir_ / "data"), 0);
  uint8_t skipped[10];
  ASSERT_EQ(rt::read_block(1, 0, skipped, sizeof skipped), 0);

  Bytes seen(skipped, skipped + sizeof skipped);
  {
    rt::FileReader in(1);
    // Byte, 3-byte word, 4-byte word, in turn: the pieces straddle the
    // read-ahead's 8192-byte edges at different offsets.
    for (int i = 0; seen.size() < content.size() + 9; ++i) {
      if (i % 3 == 0) {
        uint8_t byte;
        ASSERT_EQ(in.read_byte(byte), 0);
        seen.push_back(byte);
      } else {
        const uint32_t count = i % 3 == 1 ? 3 : 4;
        uint32_t word = 0xFFFFFFFF;
        ASSERT_EQ(in.read_word(count, word), 0);
        for (uint32_t k = 0; k < count; ++k) seen.push_back(static_cast<uint8_t>(word >> 8 * k));
        if (count == 3) {
          EXPECT_EQ(word >> 24, 0u);
        }
      }
    }
  }
  ASSERT_TRUE(std::equal(content.begin(), content.end(), seen.begin()));
  EXPECT_TRUE(std::all_of(seen.begin() + static_cast<ptrdiff_t>(content.size()), seen.end(),
                          [](uint8_t b) { return b == 0; }));

  // A reader that stops inside the read-ahead hands its position back.
  ASSERT_EQ(rt::read_block(1, 1, skipped, 1), 0);
  {
    rt::FileReader in(1);
    uint32_t word;
    ASSERT_EQ(in.read_word(4, word), 0);
  }
  uint8_t next;
  ASSERT_EQ(rt::read_block(1, 0, &next, 1), 0);
  EXPECT_EQ(next, content[5]);
}

TEST_F(Files, ReaderOfAClosedSlotFailsLikeReadBlock) {
  rt::FileReader in(7);
  uint8_t byte;
  uint32_t word;
  EXPECT_EQ(in.read_byte(byte), rt::ERR_ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(in.read_word(4, word), rt::ERR_ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(rt::error_context.error, rt::ERR_ILLEGAL_FUNCTION_CALL);
}

TEST_F(Files, MixedReadSizesMatchTheFileAcrossBufferAndPieceEdges) {
  // Large enough for reads that cross the read-ahead and the 1 MiB pieces.
  Bytes content(3 * 1048576 + 4321);
  uint32_t state = 12345;
  for (uint8_t& byte : content)
    byte = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 16);
  write_file(dir_ / "big", content);
  ASSERT_EQ(open_read(dir_ / "big"), 0);

  const uint32_t sizes[] = {1, 3, 4, 8191, 1, 8192, 8193, 1048577, 2, 1048576, 14, 2000000};
  Bytes seen;
  for (uint32_t size : sizes) {
    Bytes part(size);
    ASSERT_EQ(rt::read_block(1, 0, part.data(), size), 0);
    seen.insert(seen.end(), part.begin(), part.end());
  }
  ASSERT_GT(seen.size(), content.size());
  EXPECT_TRUE(std::equal(content.begin(), content.end(), seen.begin()));
  EXPECT_TRUE(std::all_of(seen.begin() + static_cast<ptrdiff_t>(content.size()), seen.end(),
                          [](uint8_t b) { return b == 0; }));
}

// Past the end the zeros come from the read-ahead (a truncated image reads
// megabytes of them; each used to be a trip to the platform), until a
// positioned read or a write puts the file's own bytes back in charge.
TEST_F(Files, ZerosPastTheEndComeFromTheReadAheadUntilTheFileIsUsedAgain) {
  write_file(dir_ / "abc", {'a', 'b', 'c'});
  ASSERT_EQ(rt::open_file(rt::literal((dir_ / "abc").string().c_str()), rt::MODE_BINARY,
                          rt::ACCESS_READ_WRITE, 0, 1, 0),
            0);
  char start[5];
  ASSERT_EQ(rt::read_block(1, 0, start, sizeof start), 0);
  EXPECT_EQ(std::string(start, 5), std::string("abc\0\0", 5));
  {
    rt::FileReader in(1);
    EXPECT_GT(in.buffered(), 0u);
    for (int i = 0; i < 100000; ++i) {
      uint8_t byte = 0xAA;
      ASSERT_EQ(in.read_byte(byte), 0);
      ASSERT_EQ(byte, 0) << i;
    }
  }
  char c = 0;
  ASSERT_EQ(rt::read_block(1, 2, &c, 1), 0);
  EXPECT_EQ(c, 'b');
  ASSERT_EQ(rt::read_block(1, 0, &c, 1), 0);
  EXPECT_EQ(c, 'c');
  ASSERT_EQ(rt::read_block(1, 0, start, 2), 0);
  EXPECT_EQ(std::string(start, 2), std::string("\0\0", 2));
  // Writing after reading past the end writes at the end of the file.
  ASSERT_EQ(rt::write_block(1, "xy", 2), 0);
  ASSERT_EQ(rt::close_file(1), 0);
  const Bytes written = read_file(dir_ / "abc");
  EXPECT_EQ(std::string(written.begin(), written.end()), "abcxy");
}

TEST_F(Files, PositionCountsFromOne) {
  write_file(dir_ / "abc", {'a', 'b', 'c', 'd'});
  ASSERT_EQ(open_read(dir_ / "abc"), 0);
  char c = 0;
  ASSERT_EQ(rt::read_block(1, 0, &c, 1), 0);
  EXPECT_EQ(c, 'a');
  ASSERT_EQ(rt::read_block(1, 3, &c, 1), 0);
  EXPECT_EQ(c, 'c');
  ASSERT_EQ(rt::read_block(1, 0, &c, 1), 0);
  EXPECT_EQ(c, 'd');
}

TEST_F(Files, SlotRules) {
  write_file(dir_ / "f", {1});
  EXPECT_EQ(open_read(dir_ / "f", 0), 1);
  EXPECT_EQ(open_read(dir_ / "f", 256), 1);
  EXPECT_EQ(open_read(dir_ / "missing"), 2);
  EXPECT_EQ(rt::error_context.error, 2);
  EXPECT_EQ(rt::open_file(rt::literal((dir_ / "f").string().c_str()), 5, 0, 0, 1, 0), 1);

  EXPECT_EQ(open_read(dir_ / "f", 1), 0);
  EXPECT_EQ(open_read(dir_ / "f", 1), 1) << "a slot in use";
  EXPECT_EQ(open_read(dir_ / "f", 255), 0);

  uint8_t byte;
  EXPECT_EQ(rt::read_block(7, 0, &byte, 1), 1) << "a free slot";
  EXPECT_EQ(rt::read_block(300, 0, &byte, 1), 1);
  EXPECT_EQ(rt::close_file(7), 1);
  EXPECT_EQ(rt::close_file(1), 0);
  EXPECT_EQ(rt::close_file(1), 1) << "closed twice";
  EXPECT_EQ(rt::read_block(1, 0, &byte, 1), 1);
  EXPECT_EQ(open_read(dir_ / "f", 1), 0) << "the slot is free again";
}

TEST_F(Files, ForwardSlashesNameTheSameFile) {
  std::filesystem::create_directory(dir_ / "dir");
  write_file(dir_ / "dir" / "pic.qoi", {'q'});
  const std::string name = dir_.path().string() + "/dir/pic.qoi";
  ASSERT_EQ(rt::open_file(rt::literal(name.c_str()), rt::MODE_BINARY, rt::ACCESS_READ, 0, 1, 0), 0);
  char c = 0;
  rt::read_block(1, 0, &c, 1);
  EXPECT_EQ(c, 'q');
}

TEST_F(Files, ModesWriteAndAppendAndReadBack) {
  const std::string name = (dir_ / "out").string();
  ASSERT_EQ(rt::open_file(rt::literal(name.c_str()), rt::MODE_OUTPUT, 0, 0, 2, 0), 0);
  EXPECT_EQ(rt::print(2, rt::literal("ab"), rt::PRINT_NEXT_ZONE), 0);
  EXPECT_EQ(rt::print(2, rt::literal("c"), rt::PRINT_NEWLINE), 0);
  EXPECT_EQ(rt::print(2, rt::literal(""), rt::PRINT_NEWLINE), 0);
  ASSERT_EQ(rt::close_file(2), 0);
  ASSERT_EQ(rt::open_file(rt::literal(name.c_str()), rt::MODE_APPEND, 0, 0, 2, 0), 0);
  EXPECT_EQ(rt::print(2, rt::literal("z"), 0), 0);
  ASSERT_EQ(rt::close_file(2), 0);
  const Bytes bytes = read_file(name);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ab            c\r\n\r\nz");

  // Binary, default access: read and write on the same slot.
  ASSERT_EQ(rt::open_file(rt::literal(name.c_str()), rt::MODE_BINARY, 0, 0, 3, 0), 0);
  char first[2];
  ASSERT_EQ(rt::read_block(3, 0, first, 2), 0);
  EXPECT_EQ(std::string(first, 2), "ab");
  ASSERT_EQ(rt::write_block(3, "XY", 2), 0);
  ASSERT_EQ(rt::close_file(3), 0);
  const Bytes after = read_file(name);
  EXPECT_EQ(std::string(after.begin(), after.begin() + 4), "abXY");

  // Default access creates a file that is not there yet.
  const std::string fresh = (dir_ / "fresh").string();
  ASSERT_EQ(rt::open_file(rt::literal(fresh.c_str()), rt::MODE_BINARY, 0, 0, 4, 0), 0);
  EXPECT_TRUE(std::filesystem::exists(fresh));
}

// On a read-write slot, reads and writes take turns at one position: each
// write lands where the reads left off and the next read starts after it,
// with the bytes written seen by reads that come back to them.
TEST_F(Files, ReadsAndWritesTakeTurnsAtOnePosition) {
  struct Step {
    char kind;          // 'r' read, 'w' write
    int64_t position;   // of a read; 0: the current one
    const char* bytes;  // read: expected; write: written
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* file_after;
  };
  const Case cases[] = {
      {"read write read", {{'r', 0, "01"}, {'w', 0, "ab"}, {'r', 0, "45"}}, "01ab456789"},
      {"write write read", {{'w', 0, "ab"}, {'w', 0, "cd"}, {'r', 0, "45"}}, "abcd456789"},
      {"write then read it back",
       {{'r', 0, "01"}, {'w', 0, "xyz"}, {'r', 2, "1xyz5"}},
       "01xyz56789"},
      {"read to the end, write, read",
       {{'r', 0, "0123456789"}, {'w', 0, "!"}, {'r', 0, "\0\0"}},
       "0123456789!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir_ / "rw", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    ASSERT_EQ(rt::open_file(rt::literal((dir_ / "rw").string().c_str()), rt::MODE_BINARY,
                            rt::ACCESS_READ_WRITE, 0, 1, 0),
              0);
    for (const Step& step : c.steps) {
      const std::string bytes =
          step.kind == 'r' && step.bytes[0] == '\0' ? std::string(2, '\0') : step.bytes;
      if (step.kind == 'w') {
        EXPECT_EQ(rt::write_block(1, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
      } else {
        std::string got(bytes.size(), '?');
        EXPECT_EQ(rt::read_block(1, step.position, got.data(), static_cast<uint32_t>(got.size())),
                  0);
        EXPECT_EQ(got, bytes);
      }
    }
    ASSERT_EQ(rt::close_file(1), 0);
    const Bytes after = read_file(dir_ / "rw");
    EXPECT_EQ(std::string(after.begin(), after.end()), c.file_after);
  }
}

TEST_F(Files, CleanUpClosesEverySlot) {
  write_file(dir_ / "f", {1});
  for (int32_t number : {3, 1, 200}) ASSERT_EQ(open_read(dir_ / "f", number), 0);
  rt::close_all_files();
  for (int32_t number : {1, 3, 200}) EXPECT_EQ(rt::close_file(number), 1);
}

}  // namespace
