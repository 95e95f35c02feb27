#include "display/step_ticker.h"

#include <algorithm>
#include <cmath>

#include "analysis/text_format.h"

namespace quenlit {

StepTicker::Step StepTicker::step_for(double span, int count) {
  if (!(span > 0.0) || !std::isfinite(span) || count < 1) return {};
  const double wanted = span / count;
  const int exponent = static_cast<int>(std::floor(std::log10(wanted)));
  const double unit = std::pow(10.0, exponent);
  const double mantissa = wanted / unit;  // in [1, 10)
  // The nearest of 1, 2, 5 and 10 on a log scale.
  int m = 10;
  if (mantissa < std::sqrt(2.0)) {
    m = 1;
  } else if (mantissa < std::sqrt(10.0)) {
    m = 2;
  } else if (mantissa < std::sqrt(50.0)) {
    m = 5;
  }
  const int e = m == 10 ? exponent + 1 : exponent;
  // A step of m * 10^e ends in the e-th decimal when e < 0; the step written
  // from its integer parts avoids the error that pow() leaves in the unit.
  const double size = e >= 0 ? (m == 10 ? 1 : m) * std::pow(10.0, e)
                             : (m == 10 ? 1 : m) / std::pow(10.0, -e);
  return {size, std::max(0, -e)};
}

double StepTicker::getTickStep(const QCPRange& range) {
  const Step s = step_for(range.size(), tickCount());
  decimals_ = s.decimals;
  return s.size;
}

QString StepTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
  return QString::fromStdString(format_fixed(tick, decimals_));
}

}  // namespace quenlit
