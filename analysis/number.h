#pragma once

#include <optional>
#include <string_view>

namespace quenlit {

// Reads a typed field as a decimal number, the same way in every locale:
// optional sign, digits with at most one point (at least one digit), optional
// exponent, blanks around. Anything else, or a value that is not finite, fails.
std::optional<double> read_number(std::string_view text);

// Whether `text` follows that grammar but names a value beyond what a double
// holds ("1e309", "-1e999"): too large, rather than not a number.
bool number_too_large(std::string_view text);

}  // namespace quenlit
