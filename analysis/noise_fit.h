#pragma once

#include <optional>
#include <vector>

#include "analysis/neighbours.h"
#include "analysis/peaks.h"

namespace quenlit {

// Noise in the mean spectrum. Each bin holds the mean of `frames` magnitudes
// |S + n|, S the tones' share and n complex Gaussian noise of power s2 per
// bin: a Rician mean, which lifts a weak bin more than a strong one. The
// one-tone estimator's two-bin ratio then reads a tone too far from its
// bin's centre (+0.025 bin at 10 dB per bin with Avg 10), and it leaves out
// what the bins beyond tell. So a peak that stands less than kNoiseFitBelowDb over the
// noise is fitted again over its five central bins: each bin's mean turned
// back into the tone's share (the Rician mean undone), then a weighted least
// squares fit of the window's response, weighted by each bin's scatter and
// the correlation that the window gives neighbouring bins' noise. A peak
// further above the noise keeps the one-tone reading, which is then exact; so
// does one whose signal-to-noise ratio per bin times the spectra averaged is
// under kNoiseFitFromDb, where the fit of single noisy bins reads worse.
inline constexpr double kNoiseFitBelowDb = 60.0;
inline constexpr double kNoiseFitFromDb = 15.0;
inline constexpr double kPhaseFitFromDb = 5.0;

// Where every frame of the mean kept its complex bins around such a peak
// (MeanTrace::bins), the offset comes from them instead: each frame's seven
// central bins as one complex amplitude times the window's response, in the
// window's correlated noise, the amplitude free from frame to frame and the
// offset common, fitted by maximum likelihood; the level is then the
// magnitudes' fit at that offset. The magnitudes lose the part of the noise
// that is out of phase with the tone, and with it most of what the bins
// beside a weak tone tell; the phases keep it, and read well down to
// kPhaseFitFromDb (signal-to-noise ratio per bin times the spectra averaged),
// where the level stays the one-tone reading's.

// E|S + n| for an amplitude S and noise of power s2, and its inverse: the
// amplitude whose mean is `mean`, 0 for a mean at or under the noise's own.
double rician_mean(double amplitude, double s2);
double rician_amplitude(double mean, double s2);

// The noise power per bin, s2, near trace index i: from the median of the
// mean's magnitudes 8 to 23 bins away on both sides (clear of the peak's main
// lobe, and robust to a few other peaks there). Nothing with fewer than 8
// such bins in the trace.
std::optional<double> noise_power_near(const MeanTrace& t, std::size_t i);

// Refits the peaks of `peaks` (exact peaks of `t`) that are not `skip`ped
// (parallel to `peaks`; empty skips none) and stand within kNoiseFitBelowDb
// of the noise, in place, and sorts the list again highest first when any
// moved. A fit that fails or lands more than half a bin from the one-tone
// reading leaves the peak as it was.
void refine_in_noise(const MeanTrace& t, std::vector<Peak>& peaks, const std::vector<bool>& skip);

// Sets each peak's standard uncertainty u from its signal-to-noise ratio per
// bin and the spectra in the mean: u = kappa / (pi sqrt(snr frames)) bins,
// the Cramer-Rao bound of one frame's frequency (1/(pi sqrt(snr)) bins with
// snr per bin as here) over sqrt(frames), times kappa, the estimator's own
// spread over that bound as measured (noise_kappa). The parabola's own bias
// (up to 0.016 bin, as a rectangular spread) adds to its u.
void set_uncertainties(const MeanTrace& t, bool exact, std::vector<Peak>& peaks);

// What the exact estimator does to the peaks it listed, one by one: those with
// strong neighbours fitted with them, the others that stand in noise fitted
// with it, and every uncertainty set.
void refine_listed_exact(const MeanTrace& t, std::vector<Peak>& peaks);

// The estimator's spread over the bound at `snr_db` per bin: the noise fit's
// (exact, under kNoiseFitBelowDb), the one-tone estimator's above that, or
// the parabola's.
double noise_kappa(double snr_db, bool exact);
// The same for offsets read from the frames' phases, by the signal-to-noise
// ratio per bin times the spectra averaged, in dB.
double phase_kappa(double total_db);

// The correlation of the window's noise in two bins d apart, as the frames'
// kept bins hold it (real once the window's linear phase is out): about
// 2/3 one bin apart and 1/6 two apart, for frames of n points.
double window_noise_correlation(int d, std::size_t n);

}  // namespace quenlit
