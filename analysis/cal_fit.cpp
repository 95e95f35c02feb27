/*
 * Fits a receiver's frequency error as a straight line over known carriers and turns the fit into
 * texts for the calibration fields. fit_calibration checks the points, chooses between a line with
 * offset and one through 0 Hz, then takes residuals and standard errors from that choice.
 * fit_fields expects the same points that gave the fit, since it takes the mean frequency from
 * them again.
 */
#include "analysis/cal_fit.h"

#include <cmath>

#include "analysis/text_format.h"

namespace quenlit {

std::string khz_text(double hz) { return format_trimmed(hz / 1000.0, 6); }

std::optional<CalFit> fit_calibration(const std::vector<CalPoint>& points) {
  if (points.empty()) return std::nullopt;
  for (const CalPoint& p : points) {
    if (!std::isfinite(p.true_hz) || !std::isfinite(p.read_hz) || !(p.true_hz > 0.0)) {
      return std::nullopt;
    }
  }
  const double n = static_cast<double>(points.size());
  // Centred sums: the frequencies are millions of Hz, the errors a few.
  double mean_x = 0.0, mean_e = 0.0;
  for (const CalPoint& p : points) {
    mean_x += p.true_hz / n;
    mean_e += (p.read_hz - p.true_hz) / n;
  }
  double sxx = 0.0, sxe = 0.0;
  for (const CalPoint& p : points) {
    const double dx = p.true_hz - mean_x;
    sxx += dx * dx;
    sxe += dx * ((p.read_hz - p.true_hz) - mean_e);
  }

  CalFit fit;
  fit.points = points.size();
  // Two frequencies apart by less than a millionth of their size are one.
  fit.has_offset = points.size() >= 2 && std::sqrt(sxx / n) > 1e-6 * mean_x;
  // The slope comes from the centred sums; the line passes through the mean point, which gives the
  // offset.
  if (fit.has_offset) {
    fit.scale = sxe / sxx;
    fit.offset_hz = mean_e - fit.scale * mean_x;
  } else {
    // Least squares through 0 Hz needs uncentred sums: 10,000,000 Hz read as 10,000,020 Hz gives a
    // scale of 2e-6, or 2 ppm.
    double sx2 = 0.0, sx_e = 0.0;
    for (const CalPoint& p : points) {
      sx2 += p.true_hz * p.true_hz;
      sx_e += p.true_hz * (p.read_hz - p.true_hz);
    }
    fit.scale = sx_e / sx2;
  }
  double rss = 0.0;
  for (const CalPoint& p : points) {
    const double r = (p.read_hz - p.true_hz) - fit.error_at(p.true_hz);
    fit.residuals_hz.push_back(r);
    rss += r * r;
  }
  if (fit.has_offset && points.size() >= 3) {
    const double s2 = rss / (n - 2.0);
    fit.scale_se = std::sqrt(s2 / sxx);
    // The offset is the line extended to 0 Hz, so its error grows as the carriers crowd together
    // far from zero.
    fit.offset_se_hz = std::sqrt(s2 * (1.0 / n + mean_x * mean_x / sxx));
  } else if (!fit.has_offset && points.size() >= 2) {
    double sx2 = 0.0;
    for (const CalPoint& p : points) sx2 += p.true_hz * p.true_hz;
    fit.scale_se = std::sqrt(rss / (n - 1.0) / sx2);
  }
  return fit;
}

CalFields fit_fields(const CalFit& fit, const std::vector<CalPoint>& points) {
  if (points.size() == 1) {
    return {khz_text(points[0].true_hz), khz_text(points[0].read_hz), "0"};
  }
  double mean = 0.0;
  for (const CalPoint& p : points) mean += p.true_hz / static_cast<double>(points.size());
  // Whole kHz for the nominal keeps its text short; the ratio is what counts.
  const double nominal = std::round(mean / 1000.0) * 1000.0;
  // A mean below 500 Hz rounds to 0, which could carry no ratio, so the mean itself is used.
  const double base = nominal > 0.0 ? nominal : mean;
  return {khz_text(base), format_trimmed(base * (1.0 + fit.scale) / 1000.0, 9), format_trimmed(fit.offset_hz, 3)};
}

}  // namespace quenlit
