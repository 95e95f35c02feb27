#pragma once

#include <cstdint>
#include <string>

namespace quenlit {

// Fixed-point text with `decimals` digits after the point, correctly rounded on
// the exact binary value (ties to even), with '.' whatever the locale.
std::string format_fixed(double value, int decimals);

// Decimal integer with ',' between groups of three digits: 262144 -> "262,144".
std::string group_thousands(std::int64_t value);

}  // namespace quenlit
