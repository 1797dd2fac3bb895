#include "runtime/files.h"

#include <cstdlib>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

namespace rt {

FileSlot file_table[FILE_SLOTS];

namespace {

#ifdef _WIN32
int seek64(FILE* stream, int64_t offset, int whence) { return _fseeki64(stream, offset, whence); }
int64_t tell64(FILE* stream) { return _ftelli64(stream); }
#else
int seek64(FILE* stream, int64_t offset, int whence) { return fseeko(stream, offset, whence); }
int64_t tell64(FILE* stream) { return ftello(stream); }
#endif

// Past the end of the file the read-ahead holds zeros, so that reads there
// cost what reads from the read-ahead cost instead of a trip to the platform
// each (a truncated image reads every missing chunk there).
void fill_read_ahead_with_zeros(FileSlot& slot) {
  std::memset(slot.buffer, 0, FILE_BUFFER_SIZE);
  slot.buffer_next = 0;
  slot.buffer_end = FILE_BUFFER_SIZE;
  slot.past_end = true;
}

int32_t stream_read(FileSlot& slot, void* destination, uint32_t count) {
  auto* out = static_cast<uint8_t*>(destination);
  if (slot.writing) {
    // A stream turns from writing to reading only through a seek, which
    // also writes out what is buffered; without it the written bytes can be
    // lost and the read can return stale ones. The read-ahead is empty
    // here: the write dropped it.
    slot.writing = false;
    if (seek64(slot.stream, 0, SEEK_CUR) != 0) {
      std::memset(out, 0, count);
      return ERR_FILE_IO;
    }
  }
  if (slot.past_end) {
    std::memset(out, 0, count);
    fill_read_ahead_with_zeros(slot);
    return 0;
  }
  // What is left of the read-ahead first.
  const uint32_t buffered = slot.buffer_end - slot.buffer_next;
  const uint32_t taken = buffered < count ? buffered : count;
  std::memcpy(out, slot.buffer + slot.buffer_next, taken);
  slot.buffer_next += taken;
  out += taken;
  count -= taken;
  while (count > 0) {
    if (count < FILE_BUFFER_SIZE) {
      // Refill the read-ahead and serve the rest from it.
      const size_t got = std::fread(slot.buffer, 1, FILE_BUFFER_SIZE, slot.stream);
      slot.buffer_next = 0;
      slot.buffer_end = static_cast<uint32_t>(got);
      const uint32_t part = got < count ? static_cast<uint32_t>(got) : count;
      std::memcpy(out, slot.buffer, part);
      slot.buffer_next = part;
      out += part;
      count -= part;
      if (got < FILE_BUFFER_SIZE) break;
    } else {
      // Large reads go straight to the destination, in pieces.
      const uint32_t piece = count < READ_PIECE ? count : READ_PIECE;
      const size_t got = std::fread(out, 1, piece, slot.stream);
      out += got;
      count -= static_cast<uint32_t>(got);
      if (got < piece) break;
    }
  }
  const bool failed = std::ferror(slot.stream) != 0;
  if (count > 0) {
    // The end of the file: the destination reads as zeros from here on, and
    // so does everything after it (the read-ahead has been used up).
    std::memset(out, 0, count);
    if (!failed && std::feof(slot.stream)) fill_read_ahead_with_zeros(slot);
  }
  return failed ? ERR_FILE_IO : 0;
}

// Drops the read-ahead, moving the stream back to the logical position (the
// zeros past the end are not in the file: the stream is at its end already).
// The seek is made even when there is nothing to step back over: a stream
// may only turn from reading to writing through one.
void drop_read_ahead(FileSlot& slot) {
  const uint32_t unread = slot.past_end ? 0 : slot.buffer_end - slot.buffer_next;
  seek64(slot.stream, -static_cast<int64_t>(unread), SEEK_CUR);
  slot.buffer_next = slot.buffer_end = 0;
  slot.past_end = false;
}

int32_t stream_write(FileSlot& slot, const void* source, uint32_t count) {
  drop_read_ahead(slot);
  slot.writing = true;
  return std::fwrite(source, 1, count, slot.stream) == count ? 0 : ERR_FILE_IO;
}

int32_t stream_close(FileSlot& slot) {
  const int result = std::fclose(slot.stream);
  std::free(slot.buffer);
  slot = {};
  return result == 0 ? 0 : ERR_FILE_IO;
}

constexpr FileOps STREAM_OPS = {stream_read, stream_write, stream_close};

FileSlot* slot_of(int32_t file_number) {
  if (file_number < 1 || file_number > FILE_SLOTS) return nullptr;
  FileSlot& slot = file_table[file_number - 1];
  return slot.ops ? &slot : nullptr;
}

bool equals_ignoring_case(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

#ifdef _WIN32
// A name as the platform takes it: wide characters. The program sees its
// command-line arguments in the ANSI code page, which lacks most of the
// world's letters (a file named with Cyrillic or Han characters arrives as
// question marks), so a name that is one of the arguments opens by that
// argument's own Unicode spelling; any other name is converted from ANSI.
std::wstring from_ansi(const std::string& text) {
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string to_ansi(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(length > 0 ? length : 1), '\0');
  if (length > 0) WideCharToMultiByte(CP_ACP, 0, text, -1, ansi.data(), length, nullptr, nullptr);
  ansi.pop_back();  // the terminating zero
  return ansi;
}

std::wstring platform_name(const std::string& name) {
  std::wstring wide;
  int count = 0;
  if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
    // The program's own name (argument 0) last.
    for (int i = 1; i <= count && wide.empty(); ++i)
      if (to_ansi(arguments[i % count]) == name) wide = arguments[i % count];
    LocalFree(arguments);
  }
  if (wide.empty()) wide = from_ansi(name);
  // Paths may be written with "/"; Windows names take "\".
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

// A C library mode ("rb", "r+b"...) in wide characters.
struct WideMode {
  wchar_t text[8] = {};
  explicit WideMode(const char* how) {
    for (size_t i = 0; how[i] && i + 1 < std::size(text); ++i)
      text[i] = static_cast<wchar_t>(how[i]);
  }
};
FILE* open_stream(const std::wstring& name, const char* how) {
  return _wfopen(name.c_str(), WideMode(how).text);
}
FILE* reopen_stream(const std::wstring& name, const char* how, FILE* stream) {
  return _wfreopen(name.c_str(), WideMode(how).text, stream);
}
#else
const std::string& platform_name(const std::string& name) { return name; }
FILE* open_stream(const std::string& name, const char* how) {
  return std::fopen(name.c_str(), how);
}
FILE* reopen_stream(const std::string& name, const char* how, FILE* stream) {
  return std::freopen(name.c_str(), how, stream);
}
#endif

}  // namespace

int32_t open_file(Text name_text, int32_t mode, int32_t access, int32_t /*lock*/,
                  int32_t file_number, int32_t record_length) {
  std::string name(view(name_text));
  release_if_temporary(name_text);
  if (file_number < 1 || file_number > FILE_SLOTS || file_table[file_number - 1].ops)
    return set_error(ERR_ILLEGAL_FUNCTION_CALL);
  if (mode < MODE_BINARY || mode > MODE_APPEND) return set_error(ERR_ILLEGAL_FUNCTION_CALL);
  const auto& path = platform_name(name);

  FILE* stream = nullptr;
  switch (mode) {
    case MODE_BINARY:
    case MODE_RANDOM:
      if (access == ACCESS_READ) {
        stream = open_stream(path, "rb");
      } else if (access == ACCESS_WRITE) {
        stream = open_stream(path, "wb");
      } else {
        stream = open_stream(path, "r+b");
        if (!stream && (access == ACCESS_DEFAULT || access == ACCESS_READ_WRITE))
          stream = open_stream(path, "w+b");
        if (!stream && access == ACCESS_DEFAULT) {
          stream = open_stream(path, "rb");
          if (stream) access = ACCESS_READ;
        }
      }
      break;
    case MODE_INPUT:
      stream = open_stream(path, "rb");
      break;
    case MODE_OUTPUT:
      stream = open_stream(path, "wb");
      break;
    case MODE_APPEND:
      stream = open_stream(path, "ab");
      break;
  }
  if (!stream) return set_error(ERR_FILE_NOT_FOUND);
  std::setvbuf(stream, nullptr, _IOFBF, FILE_BUFFER_SIZE);

  int64_t size = -1;
  if (seek64(stream, 0, SEEK_END) == 0) size = tell64(stream);
  if (size < 0 || seek64(stream, 0, mode == MODE_APPEND ? SEEK_END : SEEK_SET) != 0) {
    std::fclose(stream);
    return set_error(ERR_ILLEGAL_FUNCTION_CALL);
  }
  if (mode == MODE_INPUT) {
    // The size is known; text reads from here on.
    stream = reopen_stream(path, "rt", stream);
    if (!stream) return set_error(ERR_FILE_NOT_FOUND);
  }

  auto* buffer = static_cast<uint8_t*>(std::malloc(FILE_BUFFER_SIZE));
  if (!buffer) {
    std::fclose(stream);
    return set_error(ERR_OUT_OF_MEMORY);
  }
  FileSlot& slot = file_table[file_number - 1];
  slot = {};
  slot.ops = &STREAM_OPS;
  slot.mode = mode;
  slot.access = access;
  slot.record_length = record_length;
  slot.size = size;
  slot.stream = stream;
  slot.console = equals_ignoring_case(name, "CON");
  slot.buffer = buffer;
  return set_error(0);
}

int32_t read_block_slow(int32_t file_number, int64_t position, void* destination, uint32_t count) {
  if (file_number == 0) {
    const size_t got = std::fread(destination, 1, count, stdin);
    if (got < count) std::memset(static_cast<uint8_t*>(destination) + got, 0, count - got);
    return set_error(0);
  }
  FileSlot* slot = slot_of(file_number);
  if (!slot) return set_error(ERR_ILLEGAL_FUNCTION_CALL);
  if (position > 0) {
    slot->buffer_next = slot->buffer_end = 0;
    slot->past_end = false;
    if (seek64(slot->stream, position - 1, SEEK_SET) != 0) return set_error(ERR_FILE_IO);
    slot->writing = false;  // the seek has turned the stream around
  }
  return set_error(slot->ops->read(*slot, destination, count));
}

int32_t write_block(int32_t file_number, const void* source, uint32_t count) {
  FileSlot* slot = slot_of(file_number);
  if (!slot) return set_error(ERR_ILLEGAL_FUNCTION_CALL);
  return set_error(slot->ops->write(*slot, source, count));
}

int32_t close_file(int32_t file_number) {
  FileSlot* slot = slot_of(file_number);
  if (!slot) return set_error(ERR_ILLEGAL_FUNCTION_CALL);
  return set_error(slot->ops->close(*slot));
}

void close_all_files() {
  for (int32_t number = 1; number <= FILE_SLOTS; ++number)
    if (FileSlot* slot = slot_of(number)) slot->ops->close(*slot);
}

}  // namespace rt
