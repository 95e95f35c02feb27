#include "analysis/neighbours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

#include "analysis/estimator.h"
#include "analysis/level.h"

namespace quenlit {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kMaxTones = 1 + kMaxNeighbours;
constexpr int kMaxParams = 3 * kMaxTones - 1;

double linear(double db) { return std::max(magnitude_of_level(db), 0.0); }

// A tone of the fit: position in trace indices and centred level (linear).
struct Tone {
  double pos = 0.0;
  double amp = 0.0;
};

// Parameters: positions, then levels, then the phases of tones 1.. (tone 0's
// is the reference).
struct Params {
  int tones = 0;
  std::array<double, kMaxParams> v{};
  int count() const { return 3 * tones - 1; }
  double pos(int j) const { return v[j]; }
  double amp(int j) const { return v[tones + j]; }
  double phase(int j) const { return j == 0 ? 0.0 : v[2 * tones + j - 1]; }
};

class Fit {
 public:
  // y: the trace's levels in dB, of which only the fitted bins are read.
  Fit(const double* y, std::size_t size, std::size_t n, std::size_t frames,
      const std::vector<Tone>& start)
      : n_(n), frames_(std::max<std::size_t>(frames, 1)) {
    tones_ = static_cast<int>(start.size());
    // Each tone's main lobe, weighted by the inverse of its level, so that a
    // weak tone's bins count as much as a strong one's.
    for (int j = 0; j < tones_; ++j) {
      const long centre = std::lround(start[j].pos);
      for (long k = centre - 2; k <= centre + 2; ++k) {
        if (k < 0 || k >= static_cast<long>(size)) continue;
        const double w = 1.0 / std::max(start[j].amp, 1e-300);
        auto it = std::find_if(bins_.begin(), bins_.end(),
                               [k](const Bin& b) { return b.k == k; });
        if (it == bins_.end()) {
          bins_.push_back({k, w, linear(y[k])});
        } else {
          it->weight = std::max(it->weight, w);
        }
      }
    }
  }

  std::size_t bins() const { return bins_.size(); }

  // Weighted residuals of the model against the data, and their sum of squares.
  double residuals(const Params& p, std::vector<double>& r) const {
    r.resize(bins_.size());
    double sum = 0.0;
    for (std::size_t b = 0; b < bins_.size(); ++b) {
      const double model = model_at(static_cast<double>(bins_[b].k), p);
      r[b] = (model - bins_[b].magnitude) * bins_[b].weight;
      sum += r[b] * r[b];
    }
    return sum;
  }

  double model_at(double k, const Params& p) const {
    std::array<std::complex<double>, kMaxTones> z{};
    std::array<std::complex<double>, kMaxTones> turn{};
    for (int j = 0; j < p.tones; ++j) {
      const double a = p.amp(j) * hann_response(k - p.pos(j), n_);
      z[j] = std::polar(a, p.phase(j));
      // Tone j's phase against tone 0's turns by 2 pi (p_j - p_0) a frame.
      turn[j] = std::polar(1.0, 2.0 * kPi * (p.pos(j) - p.pos(0)));
    }
    double sum = 0.0;
    for (std::size_t t = 0; t < frames_; ++t) {
      std::complex<double> s = 0.0;
      for (int j = 0; j < p.tones; ++j) {
        s += z[j];
        z[j] *= turn[j];
      }
      sum += std::abs(s);
    }
    return sum / static_cast<double>(frames_);
  }

  // Levenberg-Marquardt from `p`; false when it does not settle.
  bool solve(Params& p, double& cost) const {
    const int np = p.count();
    std::vector<double> r, r2;
    std::vector<std::array<double, kMaxParams>> jac(bins_.size());
    cost = residuals(p, r);
    double lambda = 1e-3;
    for (int iter = 0; iter < 60; ++iter) {
      for (int q = 0; q < np; ++q) {
        Params moved = p;
        const double h = q < p.tones ? 1e-7 : q < 2 * p.tones ? 1e-7 * std::max(p.v[q], 1e-300) : 1e-7;
        moved.v[q] += h;
        residuals(moved, r2);
        for (std::size_t b = 0; b < bins_.size(); ++b) jac[b][q] = (r2[b] - r[b]) / h;
      }
      std::array<std::array<double, kMaxParams>, kMaxParams> a{};
      std::array<double, kMaxParams> g{};
      for (std::size_t b = 0; b < bins_.size(); ++b) {
        for (int q = 0; q < np; ++q) {
          g[q] += jac[b][q] * r[b];
          for (int s = 0; s < np; ++s) a[q][s] += jac[b][q] * jac[b][s];
        }
      }
      bool improved = false;
      for (int tries = 0; tries < 12 && !improved; ++tries) {
        auto m = a;
        std::array<double, kMaxParams> step{};
        for (int q = 0; q < np; ++q) {
          m[q][q] += lambda * std::max(a[q][q], 1e-300);
          step[q] = -g[q];
        }
        if (!solve_linear(m, step, np)) {
          lambda *= 10.0;
          continue;
        }
        Params next = p;
        for (int q = 0; q < np; ++q) next.v[q] += step[q];
        const double next_cost = residuals(next, r2);
        if (std::isfinite(next_cost) && next_cost <= cost) {
          double moved = 0.0;
          for (int j = 0; j < p.tones; ++j) moved = std::max(moved, std::fabs(step[j]));
          p = next;
          r.swap(r2);
          const bool settled = moved < 1e-12 || cost - next_cost <= 1e-30 + 1e-15 * cost;
          cost = next_cost;
          lambda = std::max(lambda / 10.0, 1e-12);
          improved = true;
          if (settled) return true;
        } else {
          lambda *= 10.0;
        }
      }
      if (!improved) return cost <= 1e-20;
    }
    return true;
  }

 private:
  struct Bin {
    long k;
    double weight;
    double magnitude;  // linear, the data
  };

  static bool solve_linear(std::array<std::array<double, kMaxParams>, kMaxParams>& a,
                           std::array<double, kMaxParams>& b, int n) {
    for (int c = 0; c < n; ++c) {
      int pivot = c;
      for (int r = c + 1; r < n; ++r)
        if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
      if (!(std::fabs(a[pivot][c]) > 0.0)) return false;
      std::swap(a[pivot], a[c]);
      std::swap(b[pivot], b[c]);
      for (int r = c + 1; r < n; ++r) {
        const double f = a[r][c] / a[c][c];
        for (int s = c; s < n; ++s) a[r][s] -= f * a[c][s];
        b[r] -= f * b[c];
      }
    }
    for (int c = n - 1; c >= 0; --c) {
      double s = b[c];
      for (int k = c + 1; k < n; ++k) s -= a[c][k] * b[k];
      b[c] = s / a[c][c];
    }
    return true;
  }

  std::size_t n_;
  std::size_t frames_;
  int tones_ = 0;
  std::vector<Bin> bins_;
};

// The one-tone exact estimate of the maximum at index i.
std::optional<Tone> one_tone(const double* y, std::size_t size, std::size_t i, std::size_t n) {
  if (i == 0 || i + 1 >= size) return std::nullopt;
  const auto e = exact_peak(y[i - 1], y[i], y[i + 1], n);
  if (!e) return std::nullopt;
  return Tone{static_cast<double>(i) + e->offset_bins, std::pow(10.0, e->level_db / 20.0)};
}

// How much of tone `t` reaches the bins around position `at` (linear), at
// most: the response's largest value within half a bin of each bin's offset.
double leakage(const Tone& t, double at, std::size_t n) {
  double most = 0.0;
  for (int b = -1; b <= 1; ++b) {
    const double d = std::round(at) + b - t.pos;
    for (double e : {-0.5, 0.0, 0.5}) most = std::max(most, std::fabs(hann_response(d + e, n)));
  }
  return t.amp * most;
}

// Whether the maximum at i stands out of what surrounds it as a tone does:
// kToneAboveDb over the median level within kNeighbourBins. Noise maxima and
// the sidelobes of a far tone do not, and a fit among them would only cost.
constexpr double kToneAboveDb = 12.0;
bool stands_out(const double* y, std::size_t size, long i, std::vector<double>& scratch) {
  const long lo = std::max<long>(i - kNeighbourBins, 0);
  const long hi = std::min<long>(i + kNeighbourBins, static_cast<long>(size) - 1);
  scratch.assign(y + lo, y + hi + 1);
  auto mid = scratch.begin() + static_cast<long>(scratch.size() / 2);
  std::nth_element(scratch.begin(), mid, scratch.end());
  return y[i] >= *mid + kToneAboveDb;
}

// The peak at `pos` fitted with its neighbours, or nothing when it has none
// or the fit fails.
std::optional<Peak> refit(const MeanTrace& t, const Peak& peak) {
  const std::size_t n = t.fft_len;
  const double pos = index_of(t, peak.x);
  const Tone self{pos, std::pow(10.0, peak.db / 20.0)};
  const long own = std::lround(pos);
  std::vector<double> scratch;
  if (own < 0 || own >= static_cast<long>(t.size) || !stands_out(t.y, t.size, own, scratch))
    return std::nullopt;

  // Candidates by level, strongest first.
  struct Candidate {
    Tone tone;
    double level;
  };
  std::vector<Candidate> found;
  const std::vector<std::uint32_t>& maxima = *t.maxima;
  auto first = std::lower_bound(maxima.begin(), maxima.end(),
                                static_cast<std::uint32_t>(std::max<long>(own - kNeighbourBins, 0)));
  for (auto it = first; it != maxima.end() && static_cast<long>(*it) <= own + kNeighbourBins; ++it) {
    const long c = static_cast<long>(*it);
    if (std::labs(c - own) <= 1) continue;
    if (t.y[c] < peak.db - kNeighbourBelowDb) continue;
    const auto tone = one_tone(t.y, t.size, static_cast<std::size_t>(c), n);
    if (!tone || !stands_out(t.y, t.size, c, scratch)) continue;
    if (20.0 * std::log10(leakage(*tone, pos, n) / self.amp) < -kLeakageDb) continue;
    found.push_back({*tone, t.y[c]});
  }
  if (found.empty()) return std::nullopt;
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.level > b.level; });

  // A maximum that the stronger tones' sidelobes explain is not a tone of its
  // own; nor is the peak itself, which then stays as it was.
  std::vector<Tone> tones{self};
  std::vector<Tone> neighbours;
  auto explained = [&](long at, double magnitude) {
    double leak = 0.0;
    for (const Tone& o : neighbours) leak += o.amp * std::fabs(hann_response(static_cast<double>(at) - o.pos, n));
    return magnitude < 2.0 * leak;
  };
  for (const Candidate& c : found) {
    if (static_cast<int>(neighbours.size()) == kMaxNeighbours) break;
    const long at = std::lround(c.tone.pos);
    bool near_other = false;
    for (const Tone& o : neighbours) near_other |= std::fabs(o.pos - c.tone.pos) < 1.5;
    if (near_other || explained(at, linear(t.y[at]))) continue;
    neighbours.push_back(c.tone);
  }
  if (neighbours.empty() || explained(own, linear(t.y[own]))) return std::nullopt;
  tones.insert(tones.end(), neighbours.begin(), neighbours.end());

  const Fit fit(t.y, t.size, n, t.frames, tones);
  const int count = static_cast<int>(tones.size());
  Params start;
  start.tones = count;
  for (int j = 0; j < count; ++j) {
    start.v[j] = tones[j].pos;
    start.v[count + j] = tones[j].amp;
  }
  // The relative phases are unknown: the fit starts from every eighth turn of
  // a pair's phase (fewer starts missed the best fit where the last digits of
  // the sines differ, as under another maths library), and from the best
  // eight of a grid for three tones.
  const int per_tone = 8;
  const int kStarts = count == 2 ? per_tone : 8;
  const int grid = count == 2 ? per_tone : per_tone * per_tone;
  std::vector<std::pair<double, Params>> tried;
  std::vector<double> r;
  for (int g = 0; g < grid; ++g) {
    Params p = start;
    for (int j = 1; j < count; ++j) {
      const int step = j == 1 ? g % per_tone : g / per_tone;
      p.v[2 * count + j - 1] = 2.0 * kPi * step / per_tone;
    }
    tried.emplace_back(fit.residuals(p, r), p);
  }
  std::partial_sort(tried.begin(), tried.begin() + kStarts, tried.end(),
                    [](const auto& a, const auto& b) { return a.first < b.first; });
  Params best;
  double best_cost = std::numeric_limits<double>::infinity();
  for (int s = 0; s < kStarts; ++s) {
    Params p = tried[s].second;
    double cost = 0.0;
    if (!fit.solve(p, cost) || !(cost < best_cost)) continue;
    best = p;
    best_cost = cost;
  }
  if (!std::isfinite(best_cost) || !(best.amp(0) > 0.0) || std::fabs(best.pos(0) - pos) > 0.5 ||
      best.pos(0) < 0.0 || best.pos(0) > static_cast<double>(t.size - 1))
    return std::nullopt;
  return Peak{axis_at(t, best.pos(0)), 20.0 * std::log10(best.amp(0))};
}

}  // namespace

double mean_magnitude_model(double k, const std::vector<double>& p, const std::vector<double>& a,
                            const std::vector<double>& phi, std::size_t frames, std::size_t n) {
  double sum = 0.0;
  for (std::size_t t = 0; t < std::max<std::size_t>(frames, 1); ++t) {
    std::complex<double> s = 0.0;
    for (std::size_t j = 0; j < p.size(); ++j)
      s += std::polar(a[j] * hann_response(k - p[j], n),
                      phi[j] + 2.0 * kPi * (p[j] - p[0]) * static_cast<double>(t));
    sum += std::abs(s);
  }
  return sum / static_cast<double>(std::max<std::size_t>(frames, 1));
}

void refine_with_neighbours(const MeanTrace& t, std::vector<Peak>& peaks,
                            std::vector<bool>* fitted) {
  if (fitted) fitted->assign(peaks.size(), false);
  if (peaks.empty() || t.size < 3 || t.fft_len < 4 || !t.maxima) return;
  std::vector<std::pair<Peak, bool>> out;
  out.reserve(peaks.size());
  bool changed = false;
  for (const Peak& p : peaks) {
    const auto refitted = refit(t, p);
    out.emplace_back(refitted.value_or(p), refitted.has_value());
    changed |= refitted.has_value();
  }
  if (!changed) return;
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.first.db > b.first.db || (a.first.db == b.first.db && a.first.x < b.first.x);
  });
  for (std::size_t i = 0; i < out.size(); ++i) {
    peaks[i] = out[i].first;
    if (fitted) (*fitted)[i] = out[i].second;
  }
}

}  // namespace quenlit
