/*
 * Wraps libsndfile twice over: a reader that checks the header once in open() and then hands out
 * one channel per read(), and a writer that goes through create(), write(), sync() and close().
 * record_format() looks at sample values to pick the container the writer is created with, and
 * both use 2^23 as full scale for 24 bits. Failures come back as text, without the path, from the
 * library or from errno. A build without the library gets the same functions, with opening and
 * creating refused.
 */
#include "capture/sound_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef QUENLIT_SNDFILE
#include <sndfile.h>
#endif

namespace quenlit {

// Each product is exact in double, so a whole number means the float is a 24-bit value: 0.5 gives
// 4194304 and passes, 0.1f gives 838860.8125 and selects WAV. One such sample decides for all. No
// samples at all give FLAC.
RecordFormat record_format(const float* samples, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const double scaled = static_cast<double>(samples[i]) * 8388608.0;  // 2^23
    // Written as a negated range test so that NaN, which fails every comparison, also selects WAV.
    // 1.0 scales to 8388608, one past the largest 24-bit value, and does too.
    if (!(scaled >= -8388608.0 && scaled < 8388608.0) || scaled != std::floor(scaled)) {
      return RecordFormat::kFloatWav;
    }
  }
  return RecordFormat::kFlac24;
}

const char* record_extension(RecordFormat format) {
  return format == RecordFormat::kFlac24 ? ".flac" : ".wav";
}

#ifdef QUENLIT_SNDFILE

namespace {

SNDFILE* handle(void* file) { return static_cast<SNDFILE*>(file); }

// libsndfile's words without its "System error : " lead and final stop.
std::string reason_of(SNDFILE* file) {
  // With a null handle the library reports why the last open failed, which is how open() and
  // create() use it.
  std::string text = sf_strerror(file);
  const std::string lead = "System error : ";
  // Searching backwards from position 0 can match only at the very start, so the phrase is left
  // alone elsewhere in the text.
  if (text.rfind(lead, 0) == 0) text.erase(0, lead.size());
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text.empty() ? std::string("unknown error") : text;
}

// The container and the sample encoding share one integer and are looked up separately. If one
// lookup fails, the other name stands alone.
std::string format_name(int format) {
  SF_FORMAT_INFO major{};
  major.format = format & SF_FORMAT_TYPEMASK;
  SF_FORMAT_INFO sub{};
  sub.format = format & SF_FORMAT_SUBMASK;
  std::string name;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.name) {
    name = major.name;
  }
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &sub, sizeof sub) == 0 && sub.name) {
    name += (name.empty() ? "" : ", ") + std::string(sub.name);
  }
  return name.empty() ? std::string("unknown format") : name;
}

#ifdef _WIN32
// The UTF-16 name Windows' file calls take, from the UTF-8 path: sf_open
// would read the path in the ANSI code page, which misses most names.
std::wstring wide(const std::string& utf8) {
  // The first call only measures. The length is passed explicitly, so no terminator is counted;
  // the wstring supplies its own.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}
#endif

// Chooses the read path in read(). Encodings not listed, compressed ones among them, are read as
// floats.
bool integer_samples(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_PCM_U8:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool sound_files_supported() { return true; }

SoundFileReader::~SoundFileReader() {
  if (file_) sf_close(handle(file_));
}

Result<std::unique_ptr<SoundFileReader>> SoundFileReader::open(const std::string& path) {
  using R = Result<std::unique_ptr<SoundFileReader>>;
  // Zeroed because the library expects format to be 0 when it opens a file for reading.
  SF_INFO sf{};
#ifdef _WIN32
  const std::wstring name = wide(path);
  SNDFILE* file = sf_wchar_open(name.c_str(), SFM_READ, &sf);
#else
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sf);
#endif
  if (!file) {
    // A missing or unreadable file says so in the system's words.
    std::string reason = reason_of(nullptr);
#ifdef _WIN32
    if (::_waccess(name.c_str(), 4) != 0) reason = std::generic_category().message(errno);
#else
    if (::access(path.c_str(), R_OK) != 0) reason = std::generic_category().message(errno);
#endif
    return R::failure(reason);
  }
  std::unique_ptr<SoundFileReader> reader(new SoundFileReader());
  // From here the reader owns the handle, so each refusal below closes the file through the
  // destructor.
  reader->file_ = file;
  if (sf.channels < 1 || sf.channels > kMaxFileChannels) {
    return R::failure("it has " + std::to_string(sf.channels) + " channels");
  }
  if (sf.samplerate <= 0 || sf.samplerate > kMaxFileRate) {
    return R::failure("its sample rate of " + std::to_string(sf.samplerate) +
                      " Hz is outside 1 Hz to 768 kHz");
  }
  // Only an exact zero is refused. A negative or maximal count means an unknown length and becomes
  // -1 below.
  if (sf.frames == 0) return R::failure("it holds no samples");
  SoundFileInfo& info = reader->info_;
  info.fs = sf.samplerate;
  info.channels = sf.channels;
  // A recording cut off before its end has its length unwritten.
  info.frames = sf.frames > 0 && sf.frames < std::numeric_limits<sf_count_t>::max()
                    ? static_cast<std::int64_t>(sf.frames)
                    : -1;
  info.format = format_name(sf.format);
  if (const char* date = sf_get_string(file, SF_STR_DATE)) info.start_utc = date;
  reader->integer_ = integer_samples(sf.format);
  return R(std::move(reader));
}

// Reads n whole frames of interleaved samples and keeps one channel. The file position moves past
// all channels, so a following call for another channel gets later frames, not the same ones.
// After an error it keeps returning 0.
std::size_t SoundFileReader::read(int channel, float* out, std::size_t n) {
  if (!file_ || error_ || channel < 0 || channel >= info_.channels || n == 0) return 0;
  const auto channels = static_cast<std::size_t>(info_.channels);
  sf_count_t got = 0;
  if (integer_) {
    ints_.resize(n * channels);
    got = sf_readf_int(handle(file_), ints_.data(), static_cast<sf_count_t>(n));
    // Left-justified 32-bit integers: 2^-31 is exact for every bit depth.
    for (sf_count_t i = 0; i < got; ++i) {
      // A 16-bit 16384 arrives as 16384 * 65536 = 2^30 and becomes 0.5. The product is exact in
      // double; the cast to float rounds only values that need more than 24 significant bits.
      out[i] = static_cast<float>(ints_[i * channels + channel] * (1.0 / 2147483648.0));
    }
  } else {
    floats_.resize(n * channels);
    got = sf_readf_float(handle(file_), floats_.data(), static_cast<sf_count_t>(n));
    for (sf_count_t i = 0; i < got; ++i) out[i] = floats_[i * channels + channel];
  }
  if (got < 0) got = 0;
  // A short read is also how the file normally ends, so the library's error state tells the two
  // apart.
  if (static_cast<std::size_t>(got) < n && sf_error(handle(file_)) != SF_ERR_NO_ERROR) {
    error_ = reason_of(handle(file_));
  }
  return static_cast<std::size_t>(got);
}

// The result is dropped here; a caller who needs to know whether the end was written calls close()
// first.
SoundFileWriter::~SoundFileWriter() { (void)close(); }

Result<std::unique_ptr<SoundFileWriter>> SoundFileWriter::create(const std::string& path, int fs,
                                                                 RecordFormat format,
                                                                 const std::string& start_utc,
                                                                 const std::string& software) {
  using R = Result<std::unique_ptr<SoundFileWriter>>;
  SF_INFO sf{};
  sf.samplerate = fs;
  sf.channels = 1;
  sf.format = format == RecordFormat::kFlac24 ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_24)
                                              : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  std::unique_ptr<SoundFileWriter> writer(new SoundFileWriter());
  writer->path_ = path;
  writer->format_ = format;
#ifndef _WIN32
  // Never over an existing file; the descriptor stays ours for syncing.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return R::failure(std::generic_category().message(errno));
  // SF_TRUE hands closing to sf_close(); fd_ is then only borrowed for sync() and must not be
  // closed separately.
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &sf, SF_TRUE);
  if (!file) {
    // Taken before the cleanup. Removing the empty file lets a later attempt use the same name,
    // which O_EXCL would otherwise refuse.
    const std::string reason = reason_of(nullptr);
    ::close(fd);
    ::unlink(path.c_str());
    return R::failure(reason);
  }
  writer->fd_ = fd;
#else
  // Never over an existing file: the name is claimed here, and libsndfile
  // then opens the empty file made.
  const std::wstring name = wide(path);
  const int fd = ::_wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
  if (fd < 0) return R::failure(std::generic_category().message(errno));
  ::_close(fd);
  SNDFILE* file = sf_wchar_open(name.c_str(), SFM_WRITE, &sf);
  if (!file) {
    const std::string reason = reason_of(nullptr);
    ::_wremove(name.c_str());
    return R::failure(reason);
  }
#endif
  writer->file_ = file;
  // FLAC takes its metadata only before the first sample.
  sf_set_string(file, SF_STR_DATE, start_utc.c_str());
  sf_set_string(file, SF_STR_SOFTWARE, software.c_str());
  // The start is stored a second time as free text; open() reads back only the date field.
  sf_set_string(file, SF_STR_COMMENT, ("start " + start_utc).c_str());
  return R(std::move(writer));
}

Status<> SoundFileWriter::write(const float* samples, std::size_t n) {
  if (!file_) return Status<>::failure("the file is closed");
  sf_count_t done = 0;
  if (format_ == RecordFormat::kFlac24) {
    ints_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      // The format was chosen from earlier samples, so later ones may fall between 24-bit steps or
      // outside the range; they are rounded and clamped.
      double v = std::nearbyint(static_cast<double>(samples[i]) * 8388608.0);
      // The negated test catches NaN along with values that are too low. NaN becomes 0 here
      // because converting it to int is undefined.
      if (!(v >= -8388608.0)) v = std::isnan(v) ? 0.0 : -8388608.0;
      v = std::min(v, 8388607.0);
      // The clamped range just fits an int: 8388607 * 256 = 2147483392, and -8388608 * 256 =
      // -2^31.
      ints_[i] = static_cast<int>(v) * 256;  // left-justified 24 bits
    }
    done = sf_write_int(handle(file_), ints_.data(), static_cast<sf_count_t>(n));
  } else {
    done = sf_write_float(handle(file_), samples, static_cast<sf_count_t>(n));
  }
  // A partial write still counts the samples that were taken, even though the call then fails.
  if (done > 0) frames_ += done;
  if (done != static_cast<sf_count_t>(n)) return Status<>::failure(reason_of(handle(file_)));
  return Done{};
}

Status<> SoundFileWriter::sync() {
  if (!file_) return Status<>::failure("the file is closed");
  // The WAV header holds the data length, so it is rewritten to cover the samples so far before
  // the file is forced to disk.
  if (format_ == RecordFormat::kFloatWav) sf_command(handle(file_), SFC_UPDATE_HEADER_NOW, nullptr, 0);
  if (sf_error(handle(file_)) != SF_ERR_NO_ERROR) return Status<>::failure(reason_of(handle(file_)));
#ifndef _WIN32
  if (::fsync(fd_) != 0) return Status<>::failure(std::generic_category().message(errno));
  // A file deleted, or moved away with its folder, takes writes that reach nobody.
  struct stat st {};
  // A link count of 0 finds a deleted file even when a new one has taken its name; the path test
  // finds a file that was renamed or moved and still has a link.
  if ((::fstat(fd_, &st) == 0 && st.st_nlink == 0) || ::access(path_.c_str(), F_OK) != 0) {
    return Status<>::failure(std::generic_category().message(ENOENT));
  }
#else
  sf_write_sync(handle(file_));
#endif
  return Done{};
}

Status<> SoundFileWriter::close() {
  if (!file_) return Done{};
  SNDFILE* file = handle(file_);
  // Cleared before closing, so that a second close(), or the destructor after it, does nothing and
  // reports success.
  file_ = nullptr;
  const int closed = sf_close(file);  // writes the last samples and the header
#ifndef _WIN32
  fd_ = -1;
#endif
  // The handle is gone even when closing failed, so the text is looked up by error number and not
  // through reason_of().
  if (closed != 0) return Status<>::failure(sf_error_number(closed));
  return Done{};
}

#else  // no libsndfile in this build

// The constructors are private and open() and create() fail here, so no reader or writer object
// comes to exist; the remaining members only satisfy the linker.
bool sound_files_supported() { return false; }

SoundFileReader::~SoundFileReader() = default;

Result<std::unique_ptr<SoundFileReader>> SoundFileReader::open(const std::string&) {
  return Result<std::unique_ptr<SoundFileReader>>::failure("this build reads no sound files");
}

std::size_t SoundFileReader::read(int, float*, std::size_t) { return 0; }

SoundFileWriter::~SoundFileWriter() = default;

Result<std::unique_ptr<SoundFileWriter>> SoundFileWriter::create(const std::string&, int,
                                                                 RecordFormat, const std::string&,
                                                                 const std::string&) {
  return Result<std::unique_ptr<SoundFileWriter>>::failure("this build writes no sound files");
}

Status<> SoundFileWriter::write(const float*, std::size_t) {
  return Status<>::failure("the file is closed");
}
Status<> SoundFileWriter::sync() { return Status<>::failure("the file is closed"); }
Status<> SoundFileWriter::close() { return Done{}; }

#endif

}  // namespace quenlit
