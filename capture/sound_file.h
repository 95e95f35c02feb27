#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace quenlit {

// Whether this build reads and writes sound files (libsndfile was found).
// Paths are the file system's bytes; on Windows, UTF-8.
bool sound_files_supported();

// The highest sample rate a file may have; above it a file is taken for
// corrupt rather than measured.
inline constexpr int kMaxFileRate = 768000;
// More channels than this is a corrupt header, not a recording.
inline constexpr int kMaxFileChannels = 1024;

struct SoundFileInfo {
  int fs = 0;
  int channels = 0;
  std::int64_t frames = -1;  // -1: not known (a recording cut off before its end)
  std::string format;        // "FLAC 24-bit", "WAV 32-bit float", ...
  std::string start_utc;     // the recording's start as its metadata gives it; empty: none
};

// A sound file opened for reading, one channel at a time. Outside input: every
// header value is checked before it is used, and a read error ends the
// samples with the library's reason. One thread at a time.
class SoundFileReader {
 public:
  ~SoundFileReader();
  SoundFileReader(const SoundFileReader&) = delete;
  SoundFileReader& operator=(const SoundFileReader&) = delete;

  // The file, or why it cannot be measured ("Format not recognised.", "it holds no samples").
  static Result<std::unique_ptr<SoundFileReader>> open(const std::string& path);

  const SoundFileInfo& info() const { return info_; }
  // Up to `n` samples of `channel` (0-based) into `out`; fewer only at the end
  // of the samples, 0 after it. Integer files are read as integers and scaled
  // by a power of two, so that 16- and 24-bit values come back exactly.
  std::size_t read(int channel, float* out, std::size_t n);
  // Why the samples ended early, once read() has returned fewer than asked.
  const std::optional<std::string>& error() const { return error_; }

 private:
  SoundFileReader() = default;
  void* file_ = nullptr;  // SNDFILE
  SoundFileInfo info_;
  bool integer_ = false;
  std::vector<int> ints_;
  std::vector<float> floats_;
  std::optional<std::string> error_;
};

enum class RecordFormat { kFlac24, kFloatWav };

// FLAC 24-bit when every sample is exactly a 24-bit value in [-1, 1) (what a
// 16- or 24-bit converter delivers as float), otherwise 32-bit float WAV,
// which keeps any float: FLAC would round it.
RecordFormat record_format(const float* samples, std::size_t n);
const char* record_extension(RecordFormat format);  // ".flac", ".wav"

// A mono recording being written. Nothing is buffered past write(): sync()
// puts the samples and a header that counts them on the disk, so that the
// file opens with everything up to the last sync whatever happens after.
// One thread at a time.
class SoundFileWriter {
 public:
  ~SoundFileWriter();
  SoundFileWriter(const SoundFileWriter&) = delete;
  SoundFileWriter& operator=(const SoundFileWriter&) = delete;

  // Creates `path` (never over an existing file) with the rate and, as its
  // metadata, the start time (ISO 8601 UTC) and the program's name.
  static Result<std::unique_ptr<SoundFileWriter>> create(const std::string& path, int fs,
                                                         RecordFormat format,
                                                         const std::string& start_utc,
                                                         const std::string& software);
  Status<> write(const float* samples, std::size_t n);
  Status<> sync();
  // Ends the file; the reason when its last samples or header could not be written.
  Status<> close();
  std::int64_t frames() const { return frames_; }

 private:
  SoundFileWriter() = default;
  void* file_ = nullptr;  // SNDFILE
  int fd_ = -1;
  std::string path_;
  RecordFormat format_ = RecordFormat::kFlac24;
  std::vector<int> ints_;
  std::int64_t frames_ = 0;
};

}  // namespace quenlit
