#include "display/peak_search.h"

#include <algorithm>

#include "analysis/estimator.h"
#include "analysis/neighbours.h"
#include "analysis/noise_fit.h"

namespace quenlit {

namespace {

// One bin in the trace's axis unit.
double axis_bin(const Trace& t) {
  const std::vector<double>& x = *t.x;
  return x.size() > 1 ? x[1] - x[0] : 0.0;
}

class ParabolaEstimator final : public PeakEstimator {
 public:
  LoudestInWindow loudest(const Trace& t, const Window& window, int k) const override {
    LoudestInWindow found =
        loudest_in_window(t.x->data(), t.y->data(), *t.maxima, window.v_min, window.v_max, k);
    set_uncertainties(mean_trace(t), false, found.loudest);
    return found;
  }
  // Every peak of the reference in the window, whatever the live count.
  void partners(const Trace& reference, const Window& window, int,
                std::vector<Peak>& found) const override {
    refine_peaks(reference.x->data(), reference.y->data(), *reference.maxima, window.v_min,
                 window.v_max, found);
  }
  int partners_count(int) const override { return 0; }
  std::string delta(const DeltaInput& in, const Trace&, const Trace&) const override {
    return delta_readout(in);
  }
};

class ExactEstimator final : public PeakEstimator {
 public:
  // Each peak by itself first, then those with strong neighbours fitted
  // together with them, and the others that stand in noise fitted with it.
  LoudestInWindow loudest(const Trace& t, const Window& window, int k) const override {
    const auto n = static_cast<std::size_t>(t.fft_len);
    LoudestInWindow found = loudest_in_window_exact(t.x->data(), t.y->data(), *t.maxima,
                                                    window.v_min, window.v_max, k, n);
    refine_listed_exact(mean_trace(t), found.loudest);
    return found;
  }
  // The live peaks pair only with the reference's own loudest, found the same
  // way, so a noise maximum of the reference is never the partner.
  void partners(const Trace& reference, const Window& window, int k,
                std::vector<Peak>& found) const override {
    found = loudest(reference, window, k).loudest;
  }
  int partners_count(int k) const override { return k; }
  // Within 2 bins of the coarser of the two traces.
  std::string delta(const DeltaInput& in, const Trace& live,
                    const Trace& reference) const override {
    return delta_readout(in, 2.0 * std::max(axis_bin(live), axis_bin(reference)));
  }
};

const ParabolaEstimator kParabola{};
const ExactEstimator kExact{};

}  // namespace

const PeakEstimator& peak_estimator(bool exact) {
  if (exact) return kExact;
  return kParabola;
}

void PeakSearch::search(const Trace& t, std::uint64_t generation, const Window& window, int count,
                        const PeakEstimator& estimator) {
  const SearchKey key{generation, window.v_min, window.v_max, count, &estimator};
  if (key_ == key) return;
  peaks_ = estimator.loudest(t, window, count);
  if (!key_ || !key_->same_points(key)) auto_range_.reset();
  key_ = key;
}

const std::optional<YRange>& PeakSearch::auto_y(const Trace& t) {
  if (!auto_range_) {
    const std::vector<double>& x = *t.x;
    auto_range_ = auto_y_range(x.data(), t.y->data(), x.size(), key_->v_min, key_->v_max);
  }
  return *auto_range_;
}

}  // namespace quenlit
