// Helpers shared by the test programs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Arguments left after the test framework took its own.
extern std::vector<std::string> test_arguments;

using Bytes = std::vector<uint8_t>;

// Aborts if the file cannot be opened; an empty Bytes still leaves a zero-length file, since only
// the fwrite is skipped.
inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.string().c_str(), "wb");
  if (!file) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// An unopenable file and an empty one both give an empty result; the file is read in 64 KiB chunks
// until fread returns 0.
inline Bytes read_file(const std::filesystem::path& path) {
  Bytes bytes;
  if (FILE* file = std::fopen(path.string().c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
      bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
  }
  return bytes;
}

// A fresh folder for one test program, removed at the end.
class TempDir {
 public:
  TempDir() {
    const auto base = std::filesystem::temp_directory_path();
    // Each try joins a random number and the attempt count; create_directory returns false for a
    // name that already exists, so the loop moves on to the next attempt.
    for (int attempt = 0;; ++attempt) {
      path_ =
          base / ("brindle-test-" + std::to_string(std::rand()) + "-" + std::to_string(attempt));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    // The error code keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copies are deleted so that only one object ever removes the folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A QOI file: the 14-byte header followed by the stream.
inline Bytes qoi_file(uint32_t width, uint32_t height, const Bytes& stream, uint8_t channels = 4,
                      uint8_t colorspace = 0) {
  Bytes bytes = {'q', 'o', 'i', 'f'};
  // Width then height, each most significant byte first: a width of 3 gives 00 00 00 03.
  for (uint32_t value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<uint8_t>(value >> shift));
  bytes.push_back(channels);
  bytes.push_back(colorspace);
  bytes.insert(bytes.end(), stream.begin(), stream.end());
  return bytes;
}
