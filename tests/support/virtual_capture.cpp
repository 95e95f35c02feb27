#include "support/virtual_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace quenlit::testing {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "VirtualCapture: " + what);
}

// Large writes keep the pipe full with few system calls.
constexpr std::size_t kMinWriteBytes = 64 * 1024;

}  // namespace

VirtualCapture::VirtualCapture(std::vector<float> period, bool with_silent_device) {
  if (period.empty()) throw std::invalid_argument("VirtualCapture: empty period");
  const std::size_t period_bytes = period.size() * sizeof(float);
  const std::size_t repeats = (kMinWriteBytes + period_bytes - 1) / period_bytes;
  bytes_.resize(repeats * period_bytes);
  for (std::size_t r = 0; r < repeats; ++r) {
    std::memcpy(bytes_.data() + r * period_bytes, period.data(), period_bytes);
  }

  std::string templ = (std::filesystem::temp_directory_path() / "quenlit-e2e-XXXXXX").string();
  if (!::mkdtemp(templ.data())) fail("mkdtemp");
  root_ = templ;

  try {
    const std::filesystem::path home = root_ / "home";
    const std::filesystem::path config = root_ / "config";
    std::filesystem::create_directory(home);
    std::filesystem::create_directory(config);

    // ALSA finds ~/.asoundrc through HOME; Qt puts its settings under
    // XDG_CONFIG_HOME. PortAudio's JACK host would otherwise try to start a
    // JACK server.
    const std::pair<const char*, std::string> env[] = {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", config.string()},
        {"JACK_NO_START_SERVER", "1"},
    };
    for (const auto& [name, value] : env) {
      const char* old = std::getenv(name);
      saved_env_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      ::setenv(name, value.c_str(), 1);
    }

    fifo_ = root_ / "capture.f32";
    if (::mkfifo(fifo_.c_str(), 0600) != 0) fail("mkfifo");
    // Opened for reading and writing, the pipe lives as long as this object:
    // ALSA opens the infile (blocking) at every device probe and every
    // stream, and each open finds a writer at once and the samples already
    // queued, so no open or read ever waits for this thread to catch up. No
    // write can fail for want of a reader either, so there is no reconnecting
    // and no SIGPIPE. The writer writes whole pages and ALSA reads whole
    // blocks (1024 samples, 4 KiB), so what a closed stream left unread is
    // whole blocks and the next stream starts on a block boundary of the
    // endless sequence.
    fifo_fd_ = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo_fd_ < 0) fail("open " + fifo_.string());

    std::filesystem::path silent_fifo;
    if (with_silent_device) {
      silent_fifo = root_ / "silent.f32";
      if (::mkfifo(silent_fifo.c_str(), 0600) != 0) fail("mkfifo");
      // Held open for writing and never written: every read blocks.
      silent_fd_ = ::open(silent_fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (silent_fd_ < 0) fail("open " + silent_fifo.string());
    }

    {
      std::ofstream rc(home / ".asoundrc");
      // The inner PCM is inline so that PortAudio lists only the outer one;
      // plug converts the raw floats to whatever sample format the stream asks for.
      const auto pcm = [&rc](const std::string& name, const std::filesystem::path& infile) {
        rc << "pcm." << name << " {\n"
           << "  type plug\n"
           << "  slave {\n"
           << "    pcm { type file; slave.pcm \"null\"; file \"/dev/null\"; infile \""
           << infile.string() << "\"; format \"raw\" }\n"
           << "    format FLOAT_LE\n"
           << "  }\n"
           << "}\n";
      };
      pcm(name_, fifo_);
      if (with_silent_device) pcm(silent_name_, silent_fifo);
      if (!rc) throw std::runtime_error("VirtualCapture: cannot write .asoundrc");
    }

    if (::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe2");
    writer_ = std::thread([this] { run_writer(); });
  } catch (...) {
    release();
    throw;
  }
}

VirtualCapture::~VirtualCapture() {
  stopping_.store(true);
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(wake_fds_[1], &byte, 1);
  writer_.join();
  // A stream still reading after this gets end-of-file (silence), never a hang.
  release();
}

void VirtualCapture::release_silent_device() {
  if (silent_fd_ >= 0) ::close(silent_fd_);
  silent_fd_ = -1;
}

void VirtualCapture::release() {
  release_silent_device();
  for (int fd : {fifo_fd_, wake_fds_[0], wake_fds_[1]}) {
    if (fd >= 0) ::close(fd);
  }
  for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
    if (it->value) {
      ::setenv(it->name, it->value->c_str(), 1);
    } else {
      ::unsetenv(it->name);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void VirtualCapture::run_writer() {
  std::size_t pos = 0;
  pollfd fds[2] = {{fifo_fd_, POLLOUT, 0}, {wake_fds_[0], POLLIN, 0}};
  while (!stopping_.load()) {
    // Non-blocking: a write takes whatever room there is, in whole pages, and
    // the position carries on from there, so the sequence never skips.
    const ssize_t n = ::write(fifo_fd_, bytes_.data() + pos, bytes_.size() - pos);
    if (n > 0) {
      pos = (pos + static_cast<std::size_t>(n)) % bytes_.size();
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    // The pipe is full: wait for a reader to make room, or for the destructor.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
  }
}

}  // namespace quenlit::testing
