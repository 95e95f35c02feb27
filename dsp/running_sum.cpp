#include "dsp/running_sum.h"

#include <algorithm>

namespace quenlit {

void RunningSum::assign(std::size_t bins) {
  std::vector<double>(bins, 0.0).swap(sum_);
  std::vector<std::uint8_t>(bins, 0).swap(nonzero_);
}

void RunningSum::clear() {
  std::fill(sum_.begin(), sum_.end(), 0.0);
  std::fill(nonzero_.begin(), nonzero_.end(), std::uint8_t{0});
}

void RunningSum::add(const double* m) {
  double* s = sum_.data();
  std::uint8_t* nz = nonzero_.data();
  for (std::size_t k = 0, n = sum_.size(); k < n; ++k) {
    s[k] += m[k];
    nz[k] = static_cast<std::uint8_t>(nz[k] + (m[k] != 0.0));
  }
}

void RunningSum::remove(const double* m) {
  double* s = sum_.data();
  std::uint8_t* nz = nonzero_.data();
  for (std::size_t k = 0, n = sum_.size(); k < n; ++k) {
    nz[k] = static_cast<std::uint8_t>(nz[k] - (m[k] != 0.0));
    // Where every remaining value is zero the sum is exactly zero, whatever
    // rounding the subtractions left behind.
    s[k] = nz[k] != 0 ? s[k] - m[k] : 0.0;
  }
}

}  // namespace quenlit
