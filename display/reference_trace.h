#pragma once

#include <qcustomplot.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/peaks.h"
#include "display/peak_search.h"
#include "trace/refresh.h"

namespace quenlit {

// The frozen reference: a trace kept on its own curve, and the delta line of
// the live peaks against its peaks in the same window. GUI thread.
class ReferenceTrace {
 public:
  explicit ReferenceTrace(QCPGraph* curve) : curve_(curve) {}

  // Keeps `trace`, drawn as `points` (never changed once built: shared, not
  // copied), as the reference.
  void freeze(const Trace& trace, QSharedPointer<QCPGraphDataContainer> points);
  // Empties the curve; the caller replots.
  void clear();
  // Puts a new reference on its curve; true when the curve changed.
  bool draw();

  // The delta line of `live`'s peaks `shown`, `prec` decimals in `unit`;
  // nothing without a reference, or when memory ran out (the line then keeps
  // its text).
  std::optional<std::string> delta(const std::vector<Peak>& shown, const Trace& live,
                                   const Window& window, int prec, AxisUnit unit, int count,
                                   const PeakEstimator& estimator);

  const std::optional<Trace>& trace() const { return trace_; }

 private:
  QCPGraph* curve_;
  std::optional<Trace> trace_;
  QSharedPointer<QCPGraphDataContainer> points_;
  bool drawn_ = true;
  std::uint64_t generation_ = 0;
  // The partners of the last delta, and what they were searched for.
  std::optional<SearchKey> searched_;
  std::vector<Peak> partners_;
};

}  // namespace quenlit
