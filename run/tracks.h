#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/axis_unit.h"
#include "analysis/peaks.h"
#include "analysis/rf_axis.h"
#include "run/allan.h"
#include "run/track_stats.h"
#include "trace/refresh.h"

namespace quenlit {

// Carriers pinned on the spectrum and followed from mean to mean: at most one
// reference ("Ref") and three unknowns ("U1".."U3"), their statistics, each
// unknown's difference to the reference, and what the table and the run's
// tracks file show of them. No Qt; single-threaded (the GUI's).

enum class TrackRole { kReference, kUnknown };

// How far a track looks for its carrier when no half-width is set, in bins.
inline constexpr double kDefaultHalfWidthBins = 5.0;
// A maximum this far below the track's mean level is not its carrier.
inline constexpr double kFadeDb = 20.0;
// Readings kept for the Allan deviation: 14 hours at 20 means a second.
inline constexpr std::size_t kMaxSeries = std::size_t{1} << 20;

// The following rule: the largest strict maximum of `t` whose own bin lies
// within `half_width` (axis unit) of `last`, placed by the parabola or, with
// `exact`, the exact estimator. Nothing when there is none, or when it reads
// more than kFadeDb below `mean_level`: a faded carrier is missing, never
// replaced by whatever else is near.
std::optional<Peak> follow_peak(const Trace& t, double last, double half_width,
                                std::optional<double> mean_level, bool exact);

// Where a track pinned at `x` starts: the listed peak nearest `x` within
// `reach` (axis unit), or else the largest maximum within `reach` of it,
// placed as follow_peak places it. Nothing when neither is there.
std::optional<double> pin_target(const Trace& t, const std::vector<Peak>& listed, double x,
                                 double reach, bool exact);

// The axis a track's frequencies are read on: when it changes, a track's
// readings so far are of another scale and its statistics start anew.
struct TrackAxis {
  AxisUnit unit = kAudioHz;
  RfMapping map;
  double clock = 1.0;
  bool operator==(const TrackAxis& o) const {
    return unit == o.unit && clock == o.clock && map.base_khz == o.map.base_khz &&
           map.flipped == o.map.flipped && map.fallback == o.map.fallback;
  }
};

struct Track {
  TrackRole role = TrackRole::kUnknown;
  std::string name;
  double frequency = 0.0;  // where it was last read, in `unit`
  AxisUnit unit = kAudioHz;
  std::optional<double> half_width_hz;  // nothing: kDefaultHalfWidthBins
  std::string true_text;                // the reference's true frequency as typed, in `unit`

  // Since it was pinned or its statistics were reset.
  std::optional<Peak> reading;  // of the last mean; nothing when missing there
  Figures freq, level;
  // The readings' own uncertainties from the noise (Peak::u), for their rms:
  // what the sd would be if noise alone moved the carrier.
  double u_squares = 0.0;
  std::size_t u_count = 0;
  std::size_t missing = 0;
  std::size_t spectra = 0;  // means it was looked for in
  // Unknowns while a reference is pinned: unknown minus reference, from the
  // means where both were read.
  Figures diff;
  std::optional<double> last_diff;
  // For the Allan deviation, one entry per mean, NaN where missing.
  std::vector<double> times, series, diff_series;
  std::uint64_t read_serial = 0;  // of the mean read last
  bool fresh = false;             // read by the last update

  void reset_statistics();
};

// The columns of the tracks table, and of its copy.
enum TrackColumn {
  kColName,
  kColLast,
  kColUnit,
  kColLevel,
  kColCount,
  kColMean,
  kColSd,
  kColNoise,
  kColSe,
  kColDrift,
  kColMissing,
  kColDiff,
  kColDiffMean,
  kColDiffSe,
  kColTrue,
  kColCorrected,
  kColHalfWidth,
  kTrackColumns
};
const std::array<std::string_view, kTrackColumns>& track_headers();

// Decimals that show `uncertainty` to two significant digits, never more than
// `most`; `most` when there is no uncertainty to go by.
int justified_decimals(std::optional<double> uncertainty, int most);

class TrackSet {
 public:
  static constexpr std::size_t kMaxTracks = 4;

  // Whether a track of `role` can be pinned now (a reference always can: it
  // takes the place of the one pinned).
  bool can_pin(TrackRole role) const;
  // Pins a track at `x` in `unit`; its name, or nothing when all is taken.
  // The tracks stay in the order Ref, U1, U2, U3.
  std::optional<std::string> pin(TrackRole role, double x, AxisUnit unit);
  bool remove(const std::string& name);
  void clear() { tracks_.clear(); }
  // Starts every track's statistics anew; the tracks stay pinned.
  void reset_statistics();
  // Nothing: kDefaultHalfWidthBins.
  void set_half_width_hz(std::size_t i, std::optional<double> hz);
  void set_true_text(std::string text);

  // One new mean at `t_s` seconds: every track reads its carrier in `t` by
  // the following rule, on `axis` (the trace's own). A track that has read
  // the mean of `serial` already (pinned on it) does not read it again; 0
  // reads every time.
  void update(const Trace& t, const TrackAxis& axis, double t_s, bool exact,
              std::uint64_t serial = 0);

  const std::vector<Track>& tracks() const { return tracks_; }
  bool empty() const { return tracks_.empty(); }
  // Where the track named `name` read the last mean, as an audio frequency in
  // Hz before the clock correction; nothing when it is not pinned or missed it.
  std::optional<double> reading_audio_hz(const std::string& name) const;
  const Track* reference() const;
  // The reference's true frequency, when one is pinned and it reads as a number.
  std::optional<double> true_reference() const;
  // The corrected unknown: true reference + mean difference.
  std::optional<double> corrected(const Track& unknown) const;

  // The table's cells of track i; `precision` is the peak labels' decimals.
  std::array<std::string, kTrackColumns> cells(std::size_t i, int precision) const;
  // The Allan deviation of track i's fractional frequency, or of its
  // difference to the reference (scaled by its own mean) with `difference`.
  std::vector<AllanPoint> allan(std::size_t i, bool difference) const;

 private:
  std::vector<Track> tracks_;
  std::optional<TrackAxis> axis_;
};

// The header row of a run's tracks file.
inline constexpr const char* kTracksColumns =
    "utc,elapsed_s,track,frequency,unit,level_db,difference,corrected";

// One row per track for the mean just read: frequency and difference with
// `precision` decimals (as the table's last values), level with two,
// corrected as true reference + this mean's difference; empty cells where a
// value does not exist, and a missing reading as a row with empty frequency.
std::string tracks_rows(const std::string& utc, double elapsed_s, const TrackSet& set,
                        int precision);

// The Allan curve as text: a header row and one row per tau, tab-separated.
std::string allan_table(const std::vector<AllanPoint>& curve);

}  // namespace quenlit
