#include "analysis/text_format.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace quenlit {

std::string format_fixed(double value, int decimals) {
  decimals = std::max(decimals, 0);
  // Largest finite double has 309 integer digits; add sign, point and decimals.
  std::string out(static_cast<std::size_t>(decimals) + 320, '\0');
  const auto [ptr, ec] =
      std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, decimals);
  if (ec != std::errc{}) return {};
  out.resize(static_cast<std::size_t>(ptr - out.data()));
  return out;
}

std::string group_thousands(std::int64_t value) {
  // Work on the unsigned magnitude so that the most negative value is fine too.
  const bool negative = value < 0;
  std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string reversed;
  int in_group = 0;
  do {
    if (in_group == 3) {
      reversed.push_back(',');
      in_group = 0;
    }
    reversed.push_back(static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
    ++in_group;
  } while (magnitude != 0);
  if (negative) reversed.push_back('-');
  return {reversed.rbegin(), reversed.rend()};
}

std::string resolution_readout(int fft_len, int fs) {
  const double res = static_cast<double>(fs) / fft_len;
  const double seconds = static_cast<double>(fft_len) / fs;
  return "FFT: " + group_thousands(fft_len) + " (" + format_fixed(res, 2) + " Hz) [" +
         format_fixed(seconds, 2) + "s]";
}

std::vector<std::string> common_resolution_readouts() {
  static constexpr int kRates[] = {8000,  11025, 16000,  22050,  32000,  44100,
                                   48000, 88200, 96000, 176400, 192000, 384000};
  std::vector<std::string> out;
  for (int e = 10; e <= 21; ++e) {
    for (int fs : kRates) out.push_back(resolution_readout(1 << e, fs));
  }
  return out;
}

}  // namespace quenlit
