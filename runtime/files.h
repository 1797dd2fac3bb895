// Numbered files: a table of 255 slots for file numbers 1 to 255; file
// number 0 is the console.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/error.h"
#include "runtime/text.h"

namespace rt {

enum FileMode : int32_t {
  MODE_BINARY = 0,
  MODE_RANDOM = 1,
  MODE_INPUT = 2,
  MODE_OUTPUT = 3,
  MODE_APPEND = 4
};
enum FileAccess : int32_t {
  ACCESS_DEFAULT = 0,
  ACCESS_READ = 1,
  ACCESS_WRITE = 2,
  ACCESS_READ_WRITE = 3
};

constexpr int32_t FILE_SLOTS = 255;
constexpr uint32_t FILE_BUFFER_SIZE = 8192;
constexpr uint32_t READ_PIECE = 1048576;

struct FileSlot;

// The operations of a slot.
struct FileOps {
  int32_t (*read)(FileSlot& slot, void* destination, uint32_t count);
  int32_t (*write)(FileSlot& slot, const void* source, uint32_t count);
  int32_t (*close)(FileSlot& slot);
};

struct FileSlot {
  const FileOps* ops;  // nullptr while the slot is free
  int32_t mode;
  int32_t access;
  int32_t record_length;
  int64_t size;
  FILE* stream;
  bool console;
  int32_t column;  // print column, for print zones
  // Read-ahead: small reads are served from here without a library call.
  uint8_t* buffer;
  uint32_t buffer_next;
  uint32_t buffer_end;
  bool past_end;  // the stream has ended: the read-ahead holds zeros
  // The last operation on the stream was a write: the library requires a
  // seek (or flush) before the stream may be read again.
  bool writing;
};

extern FileSlot file_table[FILE_SLOTS];

int32_t open_file(Text name, int32_t mode, int32_t access, int32_t lock, int32_t file_number,
                  int32_t record_length);

int32_t read_block_slow(int32_t file_number, int64_t position, void* destination, uint32_t count);

// Reads `count` bytes at `position` (0: the current position; p > 0: from byte
// p - 1). Bytes past the end of the file read as zero, without error.
inline int32_t read_block(int32_t file_number, int64_t position, void* destination,
                          uint32_t count) {
  if (position == 0 && file_number >= 1 && file_number <= FILE_SLOTS) {
    FileSlot& slot = file_table[file_number - 1];
    const uint32_t buffered = slot.buffer_end - slot.buffer_next;
    if (count <= buffered && buffered != 0) {
      std::memcpy(destination, slot.buffer + slot.buffer_next, count);
      slot.buffer_next += count;
      return set_error(0);
    }
  }
  return read_block_slow(file_number, position, destination, count);
}

// Read block for a caller that makes many small reads in a row at the
// current position of one file (the decoder's chunks). It gives the same
// bytes, zero fill and results as read_block, but keeps the read-ahead's next
// and end addresses in the reader itself, so that they can live in registers
// and a byte costs a compare and a load. The slot learns the position at every
// read that goes past the read-ahead, and when the reader is destroyed; the
// file must not be used by any other means while a reader is alive.
class FileReader {
 public:
  explicit FileReader(int32_t file_number) : file_number_(file_number) {
    if (file_number >= 1 && file_number <= FILE_SLOTS && file_table[file_number - 1].ops) {
      slot_ = &file_table[file_number - 1];
      take_position();
    }
  }
  ~FileReader() { give_position(); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Bytes available in the read-ahead without a refill.
  uint32_t buffered() const { return static_cast<uint32_t>(end_ - next_); }

  // The next `count` bytes in place, or nullptr when the read-ahead holds
  // fewer; `skip` then takes as many of them as the caller used.
  const uint8_t* look_ahead(uint32_t count) const { return buffered() >= count ? next_ : nullptr; }
  void skip(uint32_t count) {
    next_ += count;
    set_error(0);
  }

  int32_t read_byte(uint8_t& out) {
    if (next_ < end_) [[likely]] {
      out = *next_++;
      return set_error(0);
    }
    return read_slowly(&out, 1);
  }

  // Reads `count` bytes (1 to 4) as a little-endian number: a pixel's
  // channels in one register, without a trip through memory.
  int32_t read_word(uint32_t count, uint32_t& out) {
    if (buffered() >= 4) [[likely]] {
      const uint32_t word = little_endian(next_);
      out = count >= 4 ? word : word & ((1u << (8 * count)) - 1);
      next_ += count;
      return set_error(0);
    }
    uint8_t bytes[4] = {};
    const int32_t result = read_slowly(bytes, count);
    out = little_endian(bytes);
    return result;
  }

 private:
  void take_position() {
    next_ = slot_->buffer + slot_->buffer_next;
    end_ = slot_->buffer + slot_->buffer_end;
  }
  void give_position() {
    if (slot_) slot_->buffer_next = static_cast<uint32_t>(next_ - slot_->buffer);
  }
  static uint32_t little_endian(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }
  // A read that goes past the read-ahead: read_block itself, with the position
  // handed to the slot and taken back. Only the slot's address is passed on,
  // never the reader's, so that the reader's members can stay in registers.
  int32_t read_slowly(void* destination, uint32_t count) {
    give_position();
    const int32_t result = read_block_slow(file_number_, 0, destination, count);
    if (slot_) take_position();
    return result;
  }

  FileSlot* slot_ = nullptr;  // none: every read goes to read_block
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  int32_t file_number_;
};

int32_t write_block(int32_t file_number, const void* source, uint32_t count);

int32_t close_file(int32_t file_number);

// Closes every open slot in file-number order (end-of-program clean-up).
void close_all_files();

}  // namespace rt
