#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/peaks.h"
#include "trace/reference.h"
#include "trace/refresh.h"

namespace quenlit {

// How a refresh places peaks between bins and pairs the live peaks with the
// reference's: by the parabola, or by the exact estimator. The view picks one
// per refresh (peak_estimator) and hands it to whatever searches or pairs.
// Any thread; the two are constants.
class PeakEstimator {
 public:
  virtual ~PeakEstimator() = default;
  // The first k peaks of `t` in the window by level, highest first.
  virtual LoudestInWindow loudest(const Trace& t, const Window& window, int k) const = 0;
  // The reference's peaks that the live ones are paired with, for `k` live
  // peaks, into `found`. Throws std::bad_alloc.
  virtual void partners(const Trace& reference, const Window& window, int k,
                        std::vector<Peak>& found) const = 0;
  // What of `k` the partners depend on: equal values give equal partners.
  virtual int partners_count(int k) const = 0;
  // The delta line of the live peaks against the partners.
  virtual std::string delta(const DeltaInput& in, const Trace& live,
                            const Trace& reference) const = 0;
};

// Every peak by the exact estimator, at its true level, and the delta paired
// like with like; otherwise the parabola and the nearest reference peak.
const PeakEstimator& peak_estimator(bool exact);

// What a peak search was made from: when none of it changes, its peaks stand.
struct SearchKey {
  std::uint64_t generation = 0;  // of the trace searched
  double v_min = 0.0, v_max = 0.0;
  int count = 0;  // peaks kept
  const PeakEstimator* estimator = nullptr;
  bool operator==(const SearchKey&) const = default;
  bool same_points(const SearchKey& o) const {
    return generation == o.generation && v_min == o.v_min && v_max == o.v_max;
  }
};

// The loudest peaks of the live trace in the window, and the Auto Y range of
// the same points, each found again only when what it depends on changed:
// most refreshes bring nothing new. GUI thread.
class PeakSearch {
 public:
  // The trace of `generation` searched in the window for `count` peaks.
  void search(const Trace& t, std::uint64_t generation, const Window& window, int count,
              const PeakEstimator& estimator);

  const LoudestInWindow& peaks() const { return peaks_; }
  // Forgets the last search, as for a trace never searched.
  void reset() {
    key_.reset();
    peaks_ = LoudestInWindow{};
    auto_range_.reset();
  }
  // Of the last search; a default key before the first.
  SearchKey key() const { return key_.value_or(SearchKey{}); }
  // Auto Y over the points of the last search (`t` is the trace searched).
  const std::optional<YRange>& auto_y(const Trace& t);

 private:
  std::optional<SearchKey> key_;
  LoudestInWindow peaks_;
  std::optional<std::optional<YRange>> auto_range_;  // outer: not yet computed
};

}  // namespace quenlit
