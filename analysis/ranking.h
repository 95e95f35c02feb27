#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/peaks.h"

namespace quenlit {

// Keeps the k best of the peaks offered to it in a small heap: one pass over
// hundreds of thousands of maxima instead of sorting them all. The best has
// the highest level; equal levels rank by the order in which they were
// offered, as a stable sort would leave them. Single-threaded.
class LoudestKeeper {
 public:
  explicit LoudestKeeper(int k) : keep_(k > 0 ? static_cast<std::size_t>(k) : 0) {
    best_.reserve(keep_);
  }

  bool full() const { return best_.size() == keep_; }
  // The level of the last of the kept peaks; only when full() and k > 0.
  double last_level() const { return best_.front().peak.db; }

  // `order` must grow from one offer to the next.
  void offer(const Peak& peak, std::size_t order) {
    if (keep_ == 0) return;
    const Ranked r{peak, order};
    if (best_.size() < keep_) {
      best_.push_back(r);
      std::push_heap(best_.begin(), best_.end(), RanksBefore{});
    } else if (RanksBefore{}(r, best_.front())) {
      std::pop_heap(best_.begin(), best_.end(), RanksBefore{});
      best_.back() = r;
      std::push_heap(best_.begin(), best_.end(), RanksBefore{});
    }
  }

  // The kept peaks, best first; leaves the keeper empty.
  std::vector<Peak> take() {
    std::sort_heap(best_.begin(), best_.end(), RanksBefore{});
    std::vector<Peak> loudest;
    loudest.reserve(best_.size());
    for (const Ranked& r : best_) loudest.push_back(r.peak);
    best_.clear();
    return loudest;
  }

 private:
  struct Ranked {
    Peak peak;
    std::size_t order;
  };
  // A function object, not a function pointer, so that the heap operations
  // inline it in every translation unit that ranks.
  struct RanksBefore {
    bool operator()(const Ranked& l, const Ranked& r) const {
      if (l.peak.db != r.peak.db) return l.peak.db > r.peak.db;
      return l.order < r.order;
    }
  };

  std::size_t keep_;
  std::vector<Ranked> best_;  // a heap whose front ranks last
};

// How a peak is placed between bins. Every estimator takes the same
// candidates (for_each_candidate_in_window: a strict maximum i of the levels
// y, x ascending, with its parabola denominator denom, never 0):
//   refine(x, y, i, denom)    the peak's position in the axis unit and its
//                             level in dB.
// To be ranked it also gives
//   level_bound(y, i, denom)  a level that refine(...).db never exceeds, from
//                             the three levels alone and with room for
//                             rounding, so that ranking passes over maxima far
//                             below the k-th peak without refining them.
// Called for every maximum in view: define both in the header or translation
// unit that ranks with them, so that they inline (static dispatch, no virtual
// call per maximum).
template <class E>
concept PeakRefiner = requires(const E& e, const double* v, std::size_t i, double denom) {
  { e.refine(v, v, i, denom) } -> std::same_as<Peak>;
};
template <class E>
concept BoundedPeakRefiner = PeakRefiner<E> && requires(const E& e, const double* v,
                                                        std::size_t i, double denom) {
  { e.level_bound(v, i, denom) } -> std::same_as<double>;
};

// Every candidate whose own x lies in [v_min, v_max], refined, in ascending
// order, into `found`.
template <PeakRefiner E>
void refine_in_window(const E& estimator, const double* x, const double* y,
                      const std::vector<std::uint32_t>& candidates, double v_min, double v_max,
                      std::vector<Peak>& found) {
  found.clear();
  for_each_candidate_in_window(x, y, candidates, v_min, v_max, [&](std::size_t i, double denom) {
    found.push_back(estimator.refine(x, y, i, denom));
  });
}

// The first k of refine_in_window by level, highest first (equal levels keep
// their order). A candidate is refined only if its bound reaches the k-th
// level kept so far: in noise, hundreds of thousands of maxima cost a bound
// each and no refinement. `any` tells whether the window holds a peak at all.
template <BoundedPeakRefiner E>
LoudestInWindow rank_in_window(const E& estimator, const double* x, const double* y,
                               const std::vector<std::uint32_t>& candidates, double v_min,
                               double v_max, int k) {
  LoudestInWindow result;
  LoudestKeeper keeper(k);
  std::size_t order = 0;
  for_each_candidate_in_window(x, y, candidates, v_min, v_max, [&](std::size_t i, double denom) {
    result.any = true;
    const std::size_t this_order = order++;
    if (k <= 0) return;
    // Below the last kept level, this peak can neither beat nor tie it.
    if (keeper.full() && estimator.level_bound(y, i, denom) < keeper.last_level()) return;
    keeper.offer(estimator.refine(x, y, i, denom), this_order);
  });
  result.loudest = keeper.take();
  return result;
}

}  // namespace quenlit
