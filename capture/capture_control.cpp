#include "capture/capture_control.h"

#include <algorithm>
#include <set>

#include "analysis/text_format.h"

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

void CaptureControl::close_stream() {
  if (stream_) {
    stream_->stop();
    stream_->close();
    stream_.reset();
  }
}

CaptureControl::Outcome CaptureControl::restart(std::optional<int> device_index, int fft_len) {
  Outcome outcome;
  accumulator_.set_updating(true);
  close_stream();
  // Emptied before the device query as well, so that a failed query never
  // leaves spectra of an earlier stream to be drawn over the error message.
  accumulator_.clear();
  if (device_index) {
    try {
      const DeviceInfo info = backend_.device(*device_index);
      if (!(info.default_sample_rate >= 1.0 && info.default_sample_rate < 1e9)) {
        throw StreamError("Invalid sample rate");
      }
      fs_ = static_cast<int>(info.default_sample_rate);  // truncated
      capture_time_ = static_cast<double>(fft_len) / fs_;
      outcome.readout = resolution_readout(fft_len, fs_);
      accumulator_.prepare(fft_len, fs_);
      stream_ = backend_.open_input(*device_index, fs_, kBlockFrames,
                                    &SpectrumAccumulator::block_callback, &accumulator_);
      stream_->start();
    } catch (const StreamError& e) {
      outcome.error = e.what();
    } catch (const std::bad_alloc&) {
      outcome.error = "Insufficient memory";
    }
  }
  accumulator_.set_updating(false);
  return outcome;
}

}  // namespace quenlit
