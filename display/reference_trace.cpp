/*
 * Keeps a frozen trace with its plot points, and the peaks found in it for the delta line.
 * freeze() marks the curve undrawn, and the next draw() hands it the points once. delta() searches
 * the trace again only when its key changes.
 */
#include "display/reference_trace.h"

#include <new>

#include "trace/reference.h"

namespace quenlit {

void ReferenceTrace::freeze(const Trace& trace, QSharedPointer<QCPGraphDataContainer> points) {
  trace_ = trace;
  points_ = std::move(points);
  drawn_ = false;
  // Makes the next delta() search again even if window and count stayed the same.
  ++generation_;
}

void ReferenceTrace::clear() {
  trace_.reset();
  points_.reset();
  drawn_ = true;
  curve_->setData(QSharedPointer<QCPGraphDataContainer>::create());
}

bool ReferenceTrace::draw() {
  if (!trace_ || drawn_) return false;
  curve_->setData(points_);
  drawn_ = true;
  return true;
}

std::optional<std::string> ReferenceTrace::delta(const std::vector<Peak>& shown, const Trace& live,
                                                 const Window& window, int prec, AxisUnit unit,
                                                 int count, const PeakEstimator& estimator) {
  if (!trace_) return std::nullopt;
  // Parabola partners count as 0 for any count, so going from 3 to 5 peaks reuses them; the exact
  // estimator searches again.
  const SearchKey key{generation_, window.v_min, window.v_max, estimator.partners_count(count),
                      &estimator};
  if (searched_ != key) {
    try {
      estimator.partners(*trace_, window, count, partners_);
    } catch (const std::bad_alloc&) {
      searched_.reset();  // what the list holds now belongs to no search
      return std::nullopt;  // the delta line keeps its text until memory allows more
    }
    searched_ = key;
  }
  const DeltaInput in{&shown, &partners_, trace_->unit, unit, prec};
  return estimator.delta(in, live, *trace_);
}

}  // namespace quenlit
