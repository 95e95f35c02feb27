#include "capture/averager.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "analysis/level.h"

namespace quenlit {

namespace {
// Subtracting old spectra from the running sum lets rounding drift; rebuild it
// from the buffer after this many removals.
constexpr int kRecomputeEvery = 100;
}  // namespace

void Averager::resize(std::size_t bins) {
  buffer_.clear();
  frame_bins_.clear();
  removals_since_recompute_ = 0;
  try {
    sum_.assign(bins);
  } catch (...) {
    sum_.assign(0);
    throw;
  }
}

void Averager::clear() {
  buffer_.clear();
  frame_bins_.clear();
  sum_.clear();
  removals_since_recompute_ = 0;
}

bool Averager::add(const double* m, std::size_t count) {
  FrameBins none;
  return add(m, count, none);
}

bool Averager::add(const double* m, std::size_t count, FrameBins& kept) {
  const std::size_t bins = sum_.size();
  if (!buffer_.empty() && buffer_.size() >= count) {
    // The oldest spectrum leaves as this one arrives: its storage takes the
    // new one, so a full buffer never holds one spectrum more than it shows.
    sum_.add(m);
    sum_.remove(buffer_.front().data());
    std::vector<double> storage = std::move(buffer_.front());
    buffer_.pop_front();
    std::copy(m, m + bins, storage.begin());
    buffer_.push_back(std::move(storage));  // reuses the block pop_front left
    frame_bins_.splice(frame_bins_.end(), frame_bins_, frame_bins_.begin());
    std::swap(frame_bins_.back(), kept);
    ++removals_since_recompute_;
  } else {
    try {
      frame_bins_.emplace_back();
      try {
        buffer_.emplace_back(m, m + bins);
      } catch (const std::bad_alloc&) {
        frame_bins_.pop_back();
        throw;
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    std::swap(frame_bins_.back(), kept);
    sum_.add(m);
  }
  trim(count);
  return true;
}

bool Averager::trim(std::size_t count) {
  bool any = false;
  while (buffer_.size() > count) {
    remove_oldest();
    any = true;
  }
  if (removals_since_recompute_ >= kRecomputeEvery) {
    sum_.clear();
    for (const auto& spectrum : buffer_) sum_.add(spectrum.data());
    removals_since_recompute_ = 0;
  }
  return any;
}

void Averager::remove_oldest() {
  sum_.remove(buffer_.front().data());
  buffer_.pop_front();
  frame_bins_.pop_front();
  ++removals_since_recompute_;
}

void Averager::mean_db(double* db) const {
  const double inv = 1.0 / static_cast<double>(buffer_.size());
  const double* s = sum_.data();
  for (std::size_t k = 0, n = sum_.size(); k < n; ++k) {
    // Rounding of the running sum must never make a mean negative.
    const double mean = std::max(s[k] * inv, 0.0);
    db[k] = level_db(mean);
  }
}

MeanBins Averager::mean_bins() const {
  MeanBins out;
  if (frame_bins_.empty()) return out;
  // The centres every frame kept: few, so the intersections cost nothing.
  out.centres = frame_bins_.back().centres;
  std::vector<std::uint32_t> common;
  for (const FrameBins& f : frame_bins_) {
    if (out.centres.empty()) return out;
    common.clear();
    std::set_intersection(out.centres.begin(), out.centres.end(), f.centres.begin(),
                          f.centres.end(), std::back_inserter(common));
    out.centres.swap(common);
  }
  out.frames = frame_bins_.size();
  out.values.reserve(out.centres.size() * out.frames * kBinWindowWidth);
  for (const std::uint32_t c : out.centres) {
    for (const FrameBins& f : frame_bins_) {
      const auto at = std::lower_bound(f.centres.begin(), f.centres.end(), c) - f.centres.begin();
      const auto first = f.values.begin() + at * static_cast<long>(kBinWindowWidth);
      out.values.insert(out.values.end(), first, first + static_cast<long>(kBinWindowWidth));
    }
  }
  return out;
}

namespace {

// A non-finite sample from a broken device would poison the running sum and
// put nan on screen: such a frame is dropped like one the worker missed.
bool finite(const double* m, std::size_t bins) {
  double check = 0.0;
  for (std::size_t k = 0; k < bins; ++k) check += m[k] * 0.0;
  return check == 0.0;
}

}  // namespace

FrameOutcome average_frame(FrameTransform& transform, Averager& averager, const float* frame,
                           std::size_t count) {
  const double* m = transform.magnitude_in_place(frame);
  if (!finite(m, transform.bins())) return FrameOutcome::kNotFinite;
  return averager.add(m, count) ? FrameOutcome::kAdded : FrameOutcome::kNoMemory;
}

FrameOutcome average_frame(FrameTransform& transform, Averager& averager, const float* frame,
                           std::size_t count, const std::vector<std::uint32_t>& centres,
                           FrameBins& scratch) {
  const double* m = nullptr;
  try {
    m = transform.magnitude_in_place(frame, centres, scratch);
  } catch (const std::bad_alloc&) {
    // Without room for the windows the frame still counts, with none kept.
    scratch.centres.clear();
    scratch.values.clear();
    m = transform.magnitude_in_place(frame);
  }
  if (!finite(m, transform.bins())) return FrameOutcome::kNotFinite;
  return averager.add(m, count, scratch) ? FrameOutcome::kAdded : FrameOutcome::kNoMemory;
}

}  // namespace quenlit
