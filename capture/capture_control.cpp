#include "capture/capture_control.h"

#include <algorithm>
#include <set>
#include <thread>

#include "capture/bounded_call.h"

namespace quenlit {

std::vector<DeviceInfo> input_device_entries(const std::vector<DeviceInfo>& all) {
  std::vector<DeviceInfo> by_index = all;
  std::stable_sort(by_index.begin(), by_index.end(),
                   [](const DeviceInfo& l, const DeviceInfo& r) { return l.index < r.index; });
  std::vector<DeviceInfo> entries;
  std::set<std::string> names;
  for (const auto& d : by_index) {
    if (d.max_input_channels > 0 && names.insert(d.name).second) entries.push_back(d);
  }
  return entries;
}

void CallbackGate::forward(const float* samples, unsigned long frames, void* gate) noexcept {
  auto* g = static_cast<CallbackGate*>(gate);
  // Announce first, then look: close() either sees this call inside or this
  // call sees the gate closed (both sequentially consistent).
  g->blocks_.fetch_add(1, std::memory_order_relaxed);
  g->inside_.fetch_add(1);
  if (g->open_.load()) g->target_->on_block(samples, frames);
  g->inside_.fetch_sub(1);
}

void CallbackGate::close() noexcept {
  open_.store(false);
  while (inside_.load() != 0) std::this_thread::yield();
}

bool CaptureControl::stuck(int device_index) {
  const auto it = stuck_.find(device_index);
  if (it == stuck_.end()) return false;
  if (!it->second.expired()) return true;
  stuck_.erase(it);
  return false;
}

void CaptureControl::left_stuck(const Busy& busy) {
  stuck_[*busy] = busy;
  ++abandoned_;
}

bool CaptureControl::close_stream() {
  watch_.disarm();
  if (!stream_) return true;
  std::shared_ptr<CallbackGate> gate = std::move(gate_);
  const auto busy = std::make_shared<const int>(stream_device_);
  // The call owns the stream and its gate: if the driver hangs, both stay
  // with the hung thread, and go when (if ever) it returns; the device counts
  // as stuck until then.
  const bool stopped =
      call_within(limit_, [stream = std::move(stream_), gate, busy]() mutable {
        stream->stop();
        stream->close();
        stream.reset();
        gate.reset();
      }).has_value();
  if (!stopped) {
    // No block of the abandoned stream may reach the buffers from now on.
    gate->close();
    left_stuck(busy);
  }
  return stopped;
}

void CaptureControl::hold() {
  // Once the gate is closed no callback is inside the accumulator or enters
  // it, so it can be emptied as if no stream ran; the stream itself goes on
  // until the restart, and its blocks still count for the silence watch.
  if (gate_) gate_->close();
  accumulator_.clear();
}

bool CaptureControl::silent(std::chrono::steady_clock::time_point now) {
  return watch_.silent(now, gate_ ? gate_->blocks() : 0);
}

namespace {
// A fault found on the way, beside the library's own StreamError.
struct Fault {
  StreamFault fault;
};
}  // namespace

RestartResult CaptureControl::restart(std::optional<int> device_index, int fft_len) {
  std::optional<StreamFormat> format;
  std::optional<RestartError> error;
  accumulator_.set_updating(true);
  if (!close_stream()) error = RestartError{StreamFault::kNotResponding, {}, std::nullopt};
  // Emptied before the device query as well, so that a failed query never
  // leaves spectra of an earlier stream to be drawn over the error message.
  accumulator_.clear();
  if (device_index) {
    const int index = *device_index;
    try {
      const auto info =
          call_within(limit_, [&backend = backend_, index] { return backend.device(index); });
      if (!info) throw Fault{StreamFault::kNotResponding};
      if (!(info->default_sample_rate >= 1.0 && info->default_sample_rate < 1e9)) {
        throw Fault{StreamFault::kInvalidRate};
      }
      fs_ = static_cast<int>(info->default_sample_rate);  // truncated
      capture_time_ = static_cast<double>(fft_len) / fs_;
      format = StreamFormat{fft_len, fs_};
      // Opening it again would only leave another hung stream behind, and
      // freeze the window for the limit once more.
      if (stuck(index)) throw Fault{StreamFault::kNotResponding};
      accumulator_.prepare(fft_len, fs_);

      struct Opened {
        Busy busy;                           // declared first: outlives the stream
        std::shared_ptr<CallbackGate> gate;  // so does the gate
        std::unique_ptr<AudioStream> stream;
        std::optional<std::string> start_error;
      };
      auto gate = std::make_shared<CallbackGate>(accumulator_);
      const auto busy = std::make_shared<const int>(index);
      const int fs = fs_;
      auto opened = call_within(limit_, [&backend = backend_, index, fs, gate, busy] {
        Opened o;
        o.busy = busy;
        o.gate = gate;
        o.stream = backend.open_input(index, fs, kBlockFrames, &CallbackGate::forward, gate.get());
        try {
          o.stream->start();
        } catch (const StreamError& e) {
          o.start_error = e.what();
        }
        return o;
      });
      if (!opened) {
        // Whatever the call opens later stays with its thread, behind a closed
        // gate, and keeps the device stuck until it is closed there.
        gate->close();
        left_stuck(busy);
        throw Fault{StreamFault::kNotResponding};
      }
      // A stream that opened but failed to start is held, and closed by the next restart.
      stream_ = std::move(opened->stream);
      stream_device_ = index;
      gate_ = std::move(gate);
      if (opened->start_error) throw StreamError(*opened->start_error);
      watch_.arm(std::chrono::steady_clock::now(), gate_->blocks());
    } catch (const Fault& f) {
      error = RestartError{f.fault, {}, std::nullopt};
    } catch (const StreamError& e) {
      error = RestartError{StreamFault::kLibrary, e.what(), std::nullopt};
    } catch (const std::bad_alloc&) {
      error = RestartError{StreamFault::kNoMemory, {}, std::nullopt};
    }
  }
  accumulator_.set_updating(false);
  if (!error) return format;
  error->format = format;
  return RestartResult::failure(std::move(*error));
}

}  // namespace quenlit
