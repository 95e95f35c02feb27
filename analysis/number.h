#pragma once

#include <optional>
#include <string_view>

namespace quenlit {

// Reads a typed field as a decimal number, the same way in every locale:
// optional sign, digits with at most one point (at least one digit), optional
// exponent, blanks around. Anything else, or a value that is not finite, fails.
std::optional<double> read_number(std::string_view text);

}  // namespace quenlit
