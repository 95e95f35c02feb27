#pragma once

#include <cstdint>
#include <string>

namespace quenlit {

// Fixed-point text with `decimals` digits after the point, correctly rounded on
// the exact binary value (ties to even), with '.' whatever the locale.
std::string format_fixed(double value, int decimals);

// format_fixed without the trailing zeros of its decimals, nor a point left
// bare, and "0" for a negative zero: 7040.125 at 6 decimals is "7040.125".
std::string format_trimmed(double value, int decimals);

// A standard uncertainty to two significant digits, without an exponent:
// 0.0012, 1.5, 23. Empty when it is not positive or not finite (not known).
std::string format_uncertainty(double value);

// Decimal integer with ',' between groups of three digits: 262144 -> "262,144".
std::string group_thousands(std::int64_t value);

}  // namespace quenlit
