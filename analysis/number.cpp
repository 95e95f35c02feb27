#include "analysis/number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace quenlit {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A reading, or why there is none: `too_large` when the text follows the
// grammar but its value lies beyond a double.
struct Reading {
  std::optional<double> value;
  bool too_large = false;
};

Reading parse(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;

  // The grammar is checked here rather than left to from_chars, which would also
  // take "inf", "nan" and the like, and which refuses a leading '+'.
  std::size_t i = begin;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t number_begin = i;

  // Decimal exponent of the leading non-zero digit, so that an out-of-range
  // result can be told apart: overflow fails, underflow is just zero.
  std::int64_t int_digits = 0;
  std::int64_t frac_digits = 0;
  std::int64_t lead_int_position = -1;   // 1-based, among the integer digits
  std::int64_t lead_frac_position = -1;  // 1-based, among the fraction digits
  bool seen_point = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      if (seen_point) {
        ++frac_digits;
        if (c != '0' && lead_int_position < 0 && lead_frac_position < 0)
          lead_frac_position = frac_digits;
      } else {
        ++int_digits;
        if (c != '0' && lead_int_position < 0) lead_int_position = int_digits;
      }
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (int_digits + frac_digits == 0) return {};

  std::int64_t exponent = 0;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    const std::size_t exponent_digits = i;
    for (; i < end && is_digit(text[i]); ++i) {
      // Saturates: past this only the sign of the total exponent matters.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (i == exponent_digits) return {};
    if (exponent_negative) exponent = -exponent;
  }
  if (i != end) return {};

  const char* first = text.data() + number_begin;
  const char* last = text.data() + end;
  double magnitude = 0.0;
  const auto [ptr, ec] = std::from_chars(first, last, magnitude, std::chars_format::general);
  if (ptr != last) return {};
  if (ec == std::errc::result_out_of_range) {
    std::int64_t lead_exponent = 0;
    if (lead_int_position >= 0) {
      lead_exponent = int_digits - lead_int_position;
    } else if (lead_frac_position >= 0) {
      lead_exponent = -lead_frac_position;
    } else {
      return {};  // all zeros never leave the range; be safe anyway
    }
    if (lead_exponent + exponent >= 0) return {std::nullopt, true};
    magnitude = 0.0;
  } else if (ec != std::errc{}) {
    return {};
  }
  if (!std::isfinite(magnitude)) return {std::nullopt, true};
  return {negative ? -magnitude : magnitude};
}

}  // namespace

std::optional<double> read_number(std::string_view text) { return parse(text).value; }

bool number_too_large(std::string_view text) { return parse(text).too_large; }

}  // namespace quenlit
