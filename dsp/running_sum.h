#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenlit {

// The bin-wise sum of a set of spectra, for their mean in O(bins). Beside it,
// how many of them are non-zero in each bin: where none is, the sum is exactly
// zero, so silence after a tone returns to the exact floor instead of leaving
// rounding residues that would show as peaks just above it. At most 255
// spectra may be summed at once.
class RunningSum {
 public:
  void assign(std::size_t bins);  // may throw std::bad_alloc
  void clear();
  void add(const double* spectrum);
  void remove(const double* spectrum);
  std::size_t size() const { return sum_.size(); }
  const double* data() const { return sum_.data(); }

 private:
  std::vector<double> sum_;
  std::vector<std::uint8_t> nonzero_;
};

}  // namespace quenlit
