/*
 * Follows pinned carriers, at most one reference and up to three unknowns, from one averaged
 * spectrum to the next. TrackSet::update() first brings the tracks onto the current axis, then
 * looks for each carrier's peak around its last frequency and feeds the track's figures and
 * series, and last takes the differences between unknowns and reference. cells(), allan(),
 * tracks_rows() and corrected() read what it left behind. The reference, when there is one, stands
 * first in tracks_, and much of the code relies on that place.
 */
#include "run/tracks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "analysis/estimator.h"
#include "analysis/noise_fit.h"
#include "analysis/number.h"
#include "analysis/text_format.h"
#include "trace/reference.h"

namespace quenlit {

namespace {

// Stands in a series for a mean without a peak, so that later entries keep their places in time.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// The largest strict maximum with its own bin in [lo, hi], placed; the one
// nearer `near` on equal levels.
std::optional<Peak> largest_in(const Trace& t, double lo, double hi, double near, bool exact) {
  if (!t.x || !t.y || !t.maxima || t.x->size() < 3) return std::nullopt;
  const double* x = t.x->data();
  const double* y = t.y->data();
  std::optional<std::size_t> best;
  double best_denom = 0.0;
  for_each_candidate_in_window(x, y, *t.maxima, lo, hi, [&](std::size_t i, double denom) {
    // On equal level and equal distance the bin visited first stays.
    if (!best || y[i] > y[*best] ||
        (y[i] == y[*best] && std::fabs(x[i] - near) < std::fabs(x[*best] - near))) {
      best = i;
      best_denom = denom;
    }
  });
  if (!best) return std::nullopt;
  const std::size_t i = *best;
  // Read as the listed peaks are, uncertainty included.
  std::vector<Peak> read;
  // When the exact method gives no peak, the parabola below takes over.
  if (exact) {
    if (auto p = exact_peak_at(x, y, i, static_cast<std::size_t>(t.fft_len))) {
      read.push_back(*p);
      refine_listed_exact(mean_trace(t), read);
      return read.front();
    }
  }
  // The parabola through the dB levels, as the peak labels place it.
  const double a = y[i - 1], b = y[i], g = y[i + 1];
  // p is the offset from the top bin in bins. Levels a = -3, b = 0, g = -1 with a denominator of
  // -4 give p = 0.25 and a level of 0.125 dB.
  const double p = 0.5 * (a - g) / best_denom;
  read.push_back(Peak{x[i] + p * (x[i] - x[i - 1]), b - 0.25 * (a - g) * p});
  set_uncertainties(mean_trace(t), false, read);
  return read.front();
}

double axis_bin(const Trace& t) {
  const std::vector<double>& x = *t.x;
  return x.size() > 1 ? std::fabs(x[1] - x[0]) : 0.0;
}

// Undoes from_audio_hz() in reverse order: the RF mapping first, then the clock factor. With a
// clock of 1.00001, 1000.01 Hz on an audio axis is 1000 Hz here.
double to_audio_hz(const TrackAxis& a, double f) {
  const double hz = a.unit.is_rf() ? audio_hz_at(a.map, f) : f;
  return hz / a.clock;
}

double from_audio_hz(const TrackAxis& a, double hz) {
  hz *= a.clock;
  if (!a.unit.is_rf()) return hz;
  double khz = 0.0;
  apply_rf_mapping(a.map, &hz, 1, &khz);
  return khz;
}

std::string fixed_or_empty(std::optional<double> v, int decimals) {
  return v ? format_fixed(*v, decimals) : std::string();
}

std::string shortest(double v) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

}  // namespace

std::optional<Peak> follow_peak(const Trace& t, double last, double half_width,
                                std::optional<double> mean_level, bool exact) {
  // Written as a negation so that a NaN width is turned away along with a negative one.
  if (!(half_width >= 0.0)) return std::nullopt;
  std::optional<Peak> p = largest_in(t, last - half_width, last + half_width, last, exact);
  // A peak this far below the track's mean level counts as missing, so noise is not followed while
  // the carrier is faded. Without a mean level, any strength will do.
  if (p && mean_level && p->db < *mean_level - kFadeDb) return std::nullopt;
  return p;
}

// A listed peak within reach goes before a search of the trace, even when an unlisted one is
// closer to x. The search sets no level limit, so a weak carrier can be pinned too.
std::optional<double> pin_target(const Trace& t, const std::vector<Peak>& listed, double x,
                                 double reach, bool exact) {
  const Peak* nearest = nullptr;
  for (const Peak& p : listed) {
    if (std::fabs(p.x - x) <= reach && (!nearest || std::fabs(p.x - x) < std::fabs(nearest->x - x))) {
      nearest = &p;
    }
  }
  if (nearest) return nearest->x;
  if (auto p = follow_peak(t, x, reach, std::nullopt, exact)) return p->x;
  return std::nullopt;
}

// Name, role, frequency and half-width stay, so the track goes on following its carrier.
// read_serial stays as well: a mean read before the reset is not read again after it.
void Track::reset_statistics() {
  reading.reset();
  freq = Figures();
  level = Figures();
  u_squares = 0.0;
  u_count = 0;
  missing = 0;
  spectra = 0;
  diff = Figures();
  last_diff.reset();
  times.clear();
  series.clear();
  diff_series.clear();
}

// The texts must stand in the order of the kCol indices by which cells() fills a row.
const std::array<std::string_view, kTrackColumns>& track_headers() {
  static const std::array<std::string_view, kTrackColumns> headers{
      "Track", "Last",      "Unit",    "Level (dB)", "n",    "Mean",      "SD",
      "u",     "SE",        "Drift/min", "Missing", "Diff",       "Diff mean", "Diff SE",
      "True",  "Corrected", "Half-width (Hz)"};
  return headers;
}

int justified_decimals(std::optional<double> uncertainty, int most) {
  if (!uncertainty || !(*uncertainty > 0.0) || !std::isfinite(*uncertainty)) return most;
  // Leaves about two significant digits of the uncertainty: 0.00045 gives ceil(3.35) + 1 = 5
  // decimals, and 30 gives ceil(-1.48) + 1 = 0.
  const int d = static_cast<int>(std::ceil(-std::log10(*uncertainty))) + 1;
  return std::clamp(d, 0, std::max(0, most));
}

bool TrackSet::can_pin(TrackRole role) const {
  // A new reference replaces the old one, so it needs no free place.
  if (role == TrackRole::kReference) return true;
  const auto unknowns = std::count_if(tracks_.begin(), tracks_.end(),
                                      [](const Track& t) { return t.role == TrackRole::kUnknown; });
  return unknowns < 3 && tracks_.size() < kMaxTracks;
}

// Returns the name given to the track, or nothing when there is no room or x is not finite.
std::optional<std::string> TrackSet::pin(TrackRole role, double x, AxisUnit unit) {
  if (!can_pin(role) || !std::isfinite(x)) return std::nullopt;
  Track track;
  track.role = role;
  track.frequency = x;
  track.unit = unit;
  if (role == TrackRole::kReference) {
    track.name = "Ref";
    if (!tracks_.empty() && tracks_.front().role == TrackRole::kReference) {
      // The old reference goes with its figures and its typed true frequency.
      tracks_.erase(tracks_.begin());
    }
    tracks_.insert(tracks_.begin(), std::move(track));
    // The differences so far were to another reference.
    for (Track& t : tracks_) {
      t.diff = Figures();
      t.last_diff.reset();
      t.diff_series.clear();
    }
    return "Ref";
  }
  for (int k = 1; k <= 3; ++k) {
    const std::string name{'U', static_cast<char>('0' + k)};
    // Finds where the name belongs among the unknowns, which stay sorted by it. With U1 and U3
    // present, k = 1 is taken and k = 2 stops at U3, so U2 goes in between them.
    const auto at = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) {
      return t.role == TrackRole::kUnknown && t.name >= name;
    });
    if (at != tracks_.end() && at->name == name) continue;
    track.name = name;
    tracks_.insert(at, std::move(track));
    return name;
  }
  return std::nullopt;
}

bool TrackSet::remove(const std::string& name) {
  const auto at =
      std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.name == name; });
  if (at == tracks_.end()) return false;
  // Read before the erase, which invalidates `at`.
  const bool reference = at->role == TrackRole::kReference;
  tracks_.erase(at);
  if (reference) {
    for (Track& t : tracks_) {
      t.diff = Figures();
      t.last_diff.reset();
      t.diff_series.clear();
    }
  }
  return true;
}

void TrackSet::reset_statistics() {
  for (Track& t : tracks_) t.reset_statistics();
}

// The width is in Hz whatever the axis unit, so a change of axis leaves it valid; nullopt brings
// back the default width in bins.
void TrackSet::set_half_width_hz(std::size_t i, std::optional<double> hz) {
  if (i < tracks_.size()) tracks_[i].half_width_hz = hz;
}

void TrackSet::set_true_text(std::string text) {
  if (!tracks_.empty() && tracks_.front().role == TrackRole::kReference) {
    tracks_.front().true_text = std::move(text);
  }
}

const Track* TrackSet::reference() const {
  return !tracks_.empty() && tracks_.front().role == TrackRole::kReference ? &tracks_.front()
                                                                           : nullptr;
}

std::optional<double> TrackSet::true_reference() const {
  const Track* ref = reference();
  if (!ref) return std::nullopt;
  return read_number(ref->true_text);
}

std::optional<double> TrackSet::corrected(const Track& unknown) const {
  if (unknown.role != TrackRole::kUnknown || unknown.diff.count() == 0) return std::nullopt;
  const std::optional<double> truth = true_reference();
  if (!truth) return std::nullopt;
  // Uses the mean difference, not the last one: a true 1000 Hz and a mean difference of 0.25 Hz
  // give 1000.25 Hz.
  return *truth + unknown.diff.mean();
}

std::optional<double> TrackSet::reading_audio_hz(const std::string& name) const {
  // No axis is known until update() has taken its first usable trace.
  if (!axis_) return std::nullopt;
  for (const Track& track : tracks_) {
    if (track.name == name && track.reading) return to_audio_hz(*axis_, track.reading->x);
  }
  return std::nullopt;
}

void TrackSet::update(const Trace& t, const TrackAxis& axis, double t_s, bool exact,
                      std::uint64_t serial) {
  if (tracks_.empty() || !t.x || t.x->size() < 3) return;
  if (axis_ && !(*axis_ == axis)) {
    // Another scale: each track moves to where its carrier reads now, and
    // its figures start anew rather than mix two scales.
    for (Track& track : tracks_) {
      // Goes through audio Hz, the scale both axes share: the old axis takes the frequency there,
      // the new one brings it back.
      track.frequency = from_audio_hz(axis, to_audio_hz(*axis_, track.frequency));
      track.unit = axis.unit;
      track.reset_statistics();
    }
  } else {
    // Restored from the settings in the other mode: the calibration in use
    // now is the one they were saved with.
    for (Track& track : tracks_) {
      if (track.unit == axis.unit) continue;
      const TrackAxis was{track.unit, axis.map, axis.clock};
      track.frequency = from_audio_hz(axis, to_audio_hz(was, track.frequency));
      track.unit = axis.unit;
      track.reset_statistics();
    }
  }
  // Stored only now, since the conversion above needs the axis of the previous call.
  axis_ = axis;
  const double bin = axis_bin(t);
  for (Track& track : tracks_) {
    // A track pinned on this mean has read it already.
    track.fresh = serial == 0 || track.read_serial != serial;
    if (!track.fresh) continue;
    track.read_serial = serial;
    const double half = track.half_width_hz ? axis.unit.from_hz(*track.half_width_hz)
                                            : kDefaultHalfWidthBins * bin;
    // Taken before this reading is added, so a fading carrier is judged by its earlier levels; the
    // first reading meets no limit.
    const std::optional<double> mean_level =
        track.level.count() > 0 ? std::optional<double>(track.level.mean()) : std::nullopt;
    track.reading = follow_peak(t, track.frequency, half, mean_level, exact);
    ++track.spectra;
    if (track.reading) {
      // The search window moves along with the carrier. After a miss it stays where the carrier
      // was last found.
      track.frequency = track.reading->x;
      track.freq.add(t_s, track.reading->x);
      track.level.add(t_s, track.reading->db);
      // Readings without an uncertainty are left out of both sum and count, so they do not pull
      // down the figure cells() shows.
      if (track.reading->u > 0.0) {
        track.u_squares += track.reading->u * track.reading->u;
        ++track.u_count;
      }
    } else {
      ++track.missing;
    }
    // Once full, the series stop growing while the figures above go on. times and series grow
    // together and so stay equally long.
    if (track.series.size() < kMaxSeries) {
      track.times.push_back(t_s);
      track.series.push_back(track.reading ? track.reading->x : kMissing);
    }
  }
  const Track* ref = reference();
  if (!ref) return;
  for (Track& track : tracks_) {
    // One fresh side is enough: after a new reference is pinned and read on the same mean,
    // unknowns that have read it already still get their difference to it.
    if (track.role != TrackRole::kUnknown || (!track.fresh && !ref->fresh)) continue;
    track.last_diff.reset();
    if (ref->reading && track.reading) {
      // Unknown minus reference, so a shift common to both cancels out. When either is missing,
      // last_diff stays empty and the series gets a NaN.
      track.last_diff = track.reading->x - ref->reading->x;
      track.diff.add(t_s, *track.last_diff);
    }
    if (track.diff_series.size() < kMaxSeries) {
      track.diff_series.push_back(track.last_diff ? *track.last_diff : kMissing);
    }
  }
}

// Cells without a value stay empty strings, and so does the whole row when `i` is out of range.
std::array<std::string, kTrackColumns> TrackSet::cells(std::size_t i, int precision) const {
  std::array<std::string, kTrackColumns> c;
  if (i >= tracks_.size()) return c;
  const Track& t = tracks_[i];
  // Averaging earns digits below the last one a single reading shows, up to
  // two; the standard error says how many of them mean something.
  const int most = precision + 2;
  c[kColName] = t.name;
  c[kColUnit] = std::string(t.unit.name);
  if (t.reading) {
    c[kColLast] = format_fixed(t.reading->x, precision);
    c[kColLevel] = format_fixed(t.reading->db, 2);
  }
  c[kColCount] = std::to_string(t.freq.count());
  if (t.freq.count() > 0) {
    const std::optional<double> se = t.freq.standard_error();
    // A single reading has no standard error and is shown with the precision of a reading. With
    // precision 3 and an error of 0.00045, the mean gets 5 decimals.
    c[kColMean] = format_fixed(t.freq.mean(), se ? justified_decimals(se, most) : precision);
    c[kColSd] = fixed_or_empty(t.freq.sd(), justified_decimals(t.freq.sd(), most));
    if (t.u_count > 0) {
      // The root mean square of the single readings' uncertainties, to be held against the SD
      // actually seen.
      const double u = std::sqrt(t.u_squares / static_cast<double>(t.u_count));
      c[kColNoise] = format_fixed(u, justified_decimals(u, most + 2));
    }
    c[kColSe] = fixed_or_empty(se, justified_decimals(se, most));
    if (const auto drift = t.freq.drift_per_minute()) {
      // The sign is dropped for the digits only, as justified_decimals() takes a negative value
      // for no uncertainty at all.
      c[kColDrift] = signed_fixed(*drift, justified_decimals(std::fabs(*drift), most));
    }
  }
  c[kColMissing] = std::to_string(t.missing);
  if (t.role == TrackRole::kUnknown && reference()) {
    c[kColDiff] = fixed_or_empty(t.last_diff, precision);
    if (t.diff.count() > 0) {
      const std::optional<double> se = t.diff.standard_error();
      const int decimals = se ? justified_decimals(se, most) : precision;
      c[kColDiffMean] = format_fixed(t.diff.mean(), decimals);
      c[kColDiffSe] = fixed_or_empty(se, justified_decimals(se, most));
      // Shares the decimals of the mean difference, from which it is computed.
      c[kColCorrected] = fixed_or_empty(corrected(t), decimals);
    }
  }
  if (t.role == TrackRole::kReference) c[kColTrue] = t.true_text;
  if (t.half_width_hz) c[kColHalfWidth] = shortest(*t.half_width_hz);
  return c;
}

std::vector<AllanPoint> TrackSet::allan(std::size_t i, bool difference) const {
  if (i >= tracks_.size()) return {};
  const Track& t = tracks_[i];
  const std::vector<double>& y = difference ? t.diff_series : t.series;
  if (t.times.size() < 2 || y.size() < 4 || t.freq.count() == 0) return {};
  // The means come at the capture's own pace: their mean interval is tau 1.
  const std::size_t n = std::min(t.times.size(), y.size());
  const double interval = (t.times[n - 1] - t.times[t.times.size() - n]) / static_cast<double>(n - 1);
  if (!(interval > 0.0)) return {};
  // The third argument is the track's own mean frequency for differences too, not the mean
  // difference, which may lie near zero.
  return allan_curve(y, interval, t.freq.mean());
}

std::string tracks_rows(const std::string& utc, double elapsed_s, const TrackSet& set,
                        int precision) {
  const std::string lead = utc + "," + format_fixed(elapsed_s, 3) + ",";
  const std::optional<double> truth = set.true_reference();
  std::string out;
  // One line per track, with every comma written even where a value is missing: an unknown without
  // a peak ends in its name, an empty field, the unit and three empty fields.
  for (const Track& t : set.tracks()) {
    out += lead + t.name + ",";
    if (t.reading) out += format_fixed(t.reading->x, precision);
    out += ",";
    out.append(t.unit.name);
    out += ",";
    if (t.reading) out += format_fixed(t.reading->db, 2);
    out += ",";
    if (t.last_diff) out += format_fixed(*t.last_diff, precision);
    out += ",";
    // Built on this mean's difference alone, unlike corrected(), which averages.
    if (t.last_diff && truth) out += format_fixed(*truth + *t.last_diff, precision);
    out += "\n";
  }
  return out;
}

std::string allan_table(const std::vector<AllanPoint>& curve) {
  std::string out = "tau_s\tadev\tterms\n";
  char text[40];
  for (const AllanPoint& p : curve) {
    // Scientific form keeps very small deviations readable: 1.23456e-9 becomes 1.2346e-09, where a
    // few fixed decimals would show zero.
    const auto r = std::to_chars(text, text + sizeof text, p.adev, std::chars_format::scientific, 4);
    out += format_fixed(p.tau_s, 3) + "\t" + std::string(text, r.ptr) + "\t" +
           std::to_string(p.terms) + "\n";
  }
  return out;
}

}  // namespace quenlit
