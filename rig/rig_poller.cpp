#include "rig/rig_poller.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "rig/line_socket.h"

namespace quenlit {

struct RigPoller::Shared {
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> stop{false};
  bool finished = false;
  std::condition_variable finished_cv;
  RigState state;
  std::thread thread;
};

namespace {

using Clock = std::chrono::steady_clock;

// Sleeps until `until` or until stopped; whether stopped.
bool rest(RigPoller::Shared& s, Clock::time_point until) {
  std::unique_lock lock(s.mutex);
  return s.wake.wait_until(lock, until, [&] { return s.stop.load(); });
}

// One request: the dial, then the mode. The reason in words when it failed.
Result<RigReading> ask(LineSocket& socket, const RigEndpoint& to, const RigTiming& timing,
                       const std::atomic<bool>& stop) {
  const std::string where = to.text();
  const auto fail = [&](const std::string& error) {
    // A rig that does not answer in time, or at all, says so in the same words.
    if (error == "timed out" || error == "connection closed" || error == "connection refused" ||
        error == "not connected") {
      return Result<RigReading>::failure("no answer from " + where + " (" + error + ")");
    }
    return Result<RigReading>::failure(where + ": " + error);
  };
  if (!socket.is_open()) {
    if (Status<> c = socket.connect(to, timing.timeout, stop); !c) {
      if (c.error().rfind("cannot find host", 0) == 0)
        return Result<RigReading>::failure(c.error());
      return fail(c.error());
    }
  }
  if (Status<> sent = socket.send("f\n", timing.timeout, stop); !sent) return fail(sent.error());
  const Result<std::string> f_line = socket.read_line(timing.timeout, stop);
  if (!f_line) return fail(f_line.error());
  const Result<double> dial = parse_frequency_reply(*f_line);
  if (!dial) return fail(dial.error());

  RigReading reading{*dial, std::nullopt, Clock::now()};
  if (Status<> sent = socket.send("m\n", timing.timeout, stop); !sent) return fail(sent.error());
  const Result<std::string> m_line = socket.read_line(timing.timeout, stop);
  if (!m_line) return fail(m_line.error());
  // A rig without a mode to report answers with one error line; its dial still stands.
  if (is_error_report(*m_line)) return reading;
  const Result<std::string> mode = parse_mode_reply(*m_line);
  if (!mode) return fail(mode.error());
  const Result<std::string> passband = socket.read_line(timing.timeout, stop);
  if (!passband) return fail(passband.error());
  if (!is_passband_reply(*passband))
    return fail("the answer \"" + *passband + "\" is not a passband");
  reading.mode = *mode;
  return reading;
}

void run(const std::shared_ptr<RigPoller::Shared>& shared, RigEndpoint to, RigTiming timing) {
  RigPoller::Shared& s = *shared;
  LineSocket socket;
  while (!s.stop.load()) {
    const Clock::time_point started = Clock::now();
    const Result<RigReading> reading = ask(socket, to, timing, s.stop);
    if (s.stop.load()) break;
    {
      std::lock_guard lock(s.mutex);
      if (reading) {
        s.state.last = *reading;
        s.state.error.clear();
        ++s.state.readings;
      } else {
        s.state.error = reading.error();
      }
    }
    if (!reading) {
      // The stream may be out of step with the requests now: start afresh.
      socket.close();
      if (rest(s, Clock::now() + timing.retry)) break;
    } else if (rest(s, started + timing.interval)) {
      break;
    }
  }
  socket.close();
  std::lock_guard lock(s.mutex);
  s.finished = true;
  s.finished_cv.notify_all();
}

}  // namespace

RigPoller::RigPoller(RigEndpoint endpoint, RigTiming timing)
    : endpoint_(std::move(endpoint)), shared_(std::make_shared<Shared>()) {
  shared_->thread = std::thread(run, shared_, endpoint_, timing);
}

RigPoller::~RigPoller() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop.store(true);
  }
  shared_->wake.notify_all();
  // Every wait of the thread looks at `stop` within 50 ms; only a name
  // lookup can take longer, and then the thread is left to end by itself.
  std::unique_lock lock(shared_->mutex);
  const bool done = shared_->finished_cv.wait_for(lock, std::chrono::milliseconds(100),
                                                  [&] { return shared_->finished; });
  lock.unlock();
  if (done) {
    shared_->thread.join();
  } else {
    shared_->thread.detach();
  }
}

RigState RigPoller::state() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

}  // namespace quenlit
