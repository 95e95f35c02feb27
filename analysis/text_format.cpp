/*
 * Turns numbers into text without consulting the locale. format_fixed converts through
 * std::to_chars, and the trimmed and uncertainty forms build on it, so its empty string on failure
 * passes through them. Thousands grouping works on integers alone.
 */
#include "analysis/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

std::string format_trimmed(double value, int decimals) {
  std::string text = format_fixed(value, decimals);
  // Without a point the zeros belong to the integer: 100 at 0 decimals must stay "100".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

std::string format_uncertainty(double value) {
  if (!(value > 0.0) || !std::isfinite(value)) return {};
  // For 0.0012 the floored log10 is -3, giving 4 decimals; for 250 it is 2, and -1 is clamped to
  // 0.
  const int decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(value))), 0, 15);
  return format_fixed(value, decimals);
}

std::string group_thousands(std::int64_t value) {
  // Work on the unsigned magnitude so that the most negative value is fine too.
  const bool negative = value < 0;
  std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string reversed;
  int in_group = 0;
  // Runs at least once, so that 0 gives "0"; the comma waits for a fourth digit, so none ever
  // leads.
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

}  // namespace quenlit
