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

// One byte: the same as a 1-byte read_block at the current position, in a
// form whose result can stay in a register on the fast path.
inline int32_t read_byte(int32_t file_number, uint8_t& out) {
  if (file_number >= 1 && file_number <= FILE_SLOTS) {
    FileSlot& slot = file_table[file_number - 1];
    if (slot.buffer_next < slot.buffer_end) {
      out = slot.buffer[slot.buffer_next++];
      return set_error(0);
    }
  }
  uint8_t byte;
  const int32_t result = read_block_slow(file_number, 0, &byte, 1);
  out = byte;
  return result;
}

int32_t write_block(int32_t file_number, const void* source, uint32_t count);

int32_t close_file(int32_t file_number);

// Closes every open slot in file-number order (end-of-program clean-up).
void close_all_files();

}  // namespace rt
