/*
 * Turns a published mean spectrum into the trace that is drawn, and works out the view around it.
 * bin_frequencies gives the bins in Hz, plot_axis maps them to the axis unit and reverses a
 * descending axis, and build_trace pairs that axis with the levels, so the flipped flag passed to
 * it must match the axis. watch_bins goes the other way, from peaks on a trace back to frame bins,
 * undoing the same mirroring.
 */
#include "trace/refresh.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "analysis/number.h"

namespace quenlit {

int progress_percent(std::optional<double> capture_time, std::int64_t samples_collected,
                     int fft_len) {
  // A frame length of zero or less leaves here too, before it becomes the divisor.
  if (!capture_time || *capture_time < 1.5 || fft_len <= 0) return 100;
  const double pct = static_cast<double>(samples_collected) / fft_len * 100.0;
  // Samples beyond one frame would pass 100, hence the cap; fractions are cut off, so 6000 of 8192
  // samples (73.24) give 73.
  return std::min(100, static_cast<int>(pct));
}

std::optional<Window> visible_window(AxisUnit unit, std::string_view center, std::string_view span,
                                     std::string_view current_khz) {
  const auto c = read_number(center.empty() ? "0" : center);
  const auto s = read_number(span.empty() ? "100" : span);
  if (!c || !s) return std::nullopt;
  // The span reaches to each side, so the window is twice as wide: centre 1000 and span 200 give
  // 800 to 1200.
  if (!unit.is_rf()) return Window{*c - *s, *c + *s};
  const auto ref = read_number(current_khz.empty() ? "0" : current_khz);
  if (!ref) return std::nullopt;
  // The centre field plays no part in this window, though an unreadable one has already given
  // nothing. A span of 500 Hz around 7000 kHz gives 6999.5 to 7000.5.
  return Window{*ref - unit.from_hz(*s), *ref + unit.from_hz(*s)};
}

std::vector<double> bin_frequencies(int fs, int fft_len, double clock) {
  // Both 0 Hz and half the rate have a bin: a length of 8 gives 5.
  const std::size_t m = static_cast<std::size_t>(fft_len) / 2 + 1;
  std::vector<double> f(m);
  // k*fs is an exact integer in a double, and dividing by a power of two is
  // exact: the correction is the only rounding, and none at all at 1.
  for (std::size_t k = 0; k < m; ++k) f[k] = static_cast<double>(k) * fs / fft_len * clock;
  return f;
}

std::vector<double> plot_axis(const std::vector<double>& freqs, AxisUnit unit,
                              const RfMapping& map) {
  if (!unit.is_rf()) return freqs;
  std::vector<double> khz(freqs.size());
  apply_rf_mapping(map, freqs.data(), freqs.size(), khz.data());
  // Later lookups such as reduce_to_columns search x by halves, which needs it ascending.
  if (map.flipped) std::reverse(khz.begin(), khz.end());
  return khz;
}

Trace build_trace(const std::shared_ptr<const DisplaySpectrum>& spectrum,
                  std::shared_ptr<const std::vector<double>> axis, AxisUnit unit, bool flipped) {
  Trace t;
  t.unit = unit;
  // Divided as doubles: 48000 over 16384 gives 2.93, where integers would give 2.
  t.bin_res = static_cast<double>(spectrum->fs) / spectrum->fft_len;
  t.fft_len = spectrum->fft_len;
  t.frames = std::max<std::size_t>(spectrum->count, 1);
  t.x = std::move(axis);
  t.flipped = flipped;
  if (!flipped) {
    // Shared with the published spectrum: no copy of a million levels.
    t.y = std::shared_ptr<const std::vector<double>>(spectrum, &spectrum->db);
    // These pointers aim at members but own the whole spectrum, which lives as long as a trace
    // holds one of them.
    t.maxima = std::shared_ptr<const std::vector<std::uint32_t>>(spectrum, &spectrum->maxima);
    if (!spectrum->bins.centres.empty())
      t.bins = std::shared_ptr<const MeanBins>(spectrum, &spectrum->bins);
    return t;
  }
  const std::vector<double>& db = spectrum->db;
  t.y = std::make_shared<const std::vector<double>>(db.rbegin(), db.rend());
  // A strict maximum stays one when the sequence is reversed; only its index mirrors.
  const std::uint32_t last = static_cast<std::uint32_t>(db.size() - 1);
  // Read from the back so that the mirrored indices ascend again: among 8 levels, maxima 1 and 4
  // become 3 and 6.
  auto mirrored = std::make_shared<std::vector<std::uint32_t>>(spectrum->maxima.size());
  std::transform(spectrum->maxima.rbegin(), spectrum->maxima.rend(), mirrored->begin(),
                 [last](std::uint32_t i) { return last - i; });
  t.maxima = std::move(mirrored);
  if (!spectrum->bins.centres.empty()) {
    // Each window mirrored in place: the window's response is even, so its
    // model holds with the offset's sign turned, as the levels' index does.
    const MeanBins& in = spectrum->bins;
    auto out = std::make_shared<MeanBins>();
    out->frames = in.frames;
    // The values lie window after window, and within a window frame after frame.
    const std::size_t per_window = in.frames * kBinWindowWidth;
    for (std::size_t w = in.centres.size(); w-- > 0;) {
      out->centres.push_back(last - in.centres[w]);
      for (std::size_t f = 0; f < in.frames; ++f) {
        const auto first = in.values.begin() + static_cast<long>(w * per_window + f * kBinWindowWidth);
        const auto end = first + static_cast<long>(kBinWindowWidth);
        // Only the bins inside a frame are turned round; the frames keep their order within the
        // window.
        out->values.insert(out->values.end(), std::make_reverse_iterator(end),
                           std::make_reverse_iterator(first));
      }
    }
    t.bins = std::move(out);
  }
  return t;
}

void watch_bins(const Trace& t, const std::vector<Peak>& peaks, std::vector<std::uint32_t>& centres) {
  centres.clear();
  // mean_trace reads through the trace's pointers, so a trace without an axis must leave first,
  // with centres already emptied.
  const std::size_t size = t.x ? t.x->size() : 0;
  if (size < 2) return;
  const MeanTrace m = mean_trace(t);
  for (const Peak& p : peaks) {
    const double pos = std::round(index_of(m, p.x));
    // Written so that NaN fails as well: casting it, or a position off the trace, to an unsigned
    // index would be undefined.
    if (!(pos >= 0.0 && pos < static_cast<double>(size))) continue;
    const auto i = static_cast<std::uint32_t>(pos);
    // Back to the frame's own order: in a flipped trace of 9 points, index 2 is bin 6.
    centres.push_back(t.flipped ? static_cast<std::uint32_t>(size - 1) - i : i);
  }
  // unique drops only neighbouring duplicates, so the sort comes first; two peaks that round to
  // one bin leave one entry.
  std::sort(centres.begin(), centres.end());
  centres.erase(std::unique(centres.begin(), centres.end()), centres.end());
}

}  // namespace quenlit
