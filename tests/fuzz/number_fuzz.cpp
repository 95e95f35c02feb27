// The field number reader against a recogniser written here from the reading
// rules, and every value it accepts bit for bit against strtod in the C locale.
#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/number.h"

namespace {

// What has been read last; the text is a number when it ends in one of the
// states marked accepting.
enum class State {
  kLeading,       // blanks only                     (rejecting)
  kSign,          // + or -                          (rejecting)
  kPointFirst,    // a point with no digit before it (rejecting)
  kWhole,         // digits, no point yet            (accepting)
  kFraction,      // digits and one point            (accepting)
  kExponentMark,  // e or E                          (rejecting)
  kExponentSign,  // e or E, then + or -             (rejecting)
  kExponent,      // exponent digits                 (accepting)
  kTrailing,      // blanks after a complete number  (accepting)
  kDead,
};

enum class Symbol { kBlank, kSign, kDigit, kPoint, kExponentMark, kOther };

Symbol classify(char c) {
  switch (c) {
    case ' ':
    case '\t':
      return Symbol::kBlank;
    case '+':
    case '-':
      return Symbol::kSign;
    case '.':
      return Symbol::kPoint;
    case 'e':
    case 'E':
      return Symbol::kExponentMark;
    default:
      return c >= '0' && c <= '9' ? Symbol::kDigit : Symbol::kOther;
  }
}

State step(State s, Symbol c) {
  switch (s) {
    case State::kLeading:
      if (c == Symbol::kBlank) return State::kLeading;
      if (c == Symbol::kSign) return State::kSign;
      [[fallthrough]];
    case State::kSign:
      if (c == Symbol::kDigit) return State::kWhole;
      if (c == Symbol::kPoint) return State::kPointFirst;
      return State::kDead;
    case State::kPointFirst:
      return c == Symbol::kDigit ? State::kFraction : State::kDead;
    case State::kWhole:
      if (c == Symbol::kPoint) return State::kFraction;
      [[fallthrough]];
    case State::kFraction:
      if (c == Symbol::kDigit) return s;
      if (c == Symbol::kExponentMark) return State::kExponentMark;
      return c == Symbol::kBlank ? State::kTrailing : State::kDead;
    case State::kExponentMark:
      if (c == Symbol::kSign) return State::kExponentSign;
      [[fallthrough]];
    case State::kExponentSign:
      return c == Symbol::kDigit ? State::kExponent : State::kDead;
    case State::kExponent:
      if (c == Symbol::kDigit) return State::kExponent;
      return c == Symbol::kBlank ? State::kTrailing : State::kDead;
    case State::kTrailing:
      return c == Symbol::kBlank ? State::kTrailing : State::kDead;
    case State::kDead:
      break;
  }
  return State::kDead;
}

bool is_number(std::string_view text) {
  State s = State::kLeading;
  for (char c : text) s = step(s, classify(c));
  return s == State::kWhole || s == State::kFraction || s == State::kExponent ||
         s == State::kTrailing;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && classify(text.front()) == Symbol::kBlank) text.remove_prefix(1);
  while (!text.empty() && classify(text.back()) == Symbol::kBlank) text.remove_suffix(1);
  return text;
}

[[noreturn]] void disagree(std::string_view text, const char* what) {
  std::fprintf(stderr, "number_fuzz: %s for \"", what);
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", c);
    }
  }
  std::fprintf(stderr, "\"\n");
  std::abort();
}

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

// The process runs in the locale of its environment (make fuzz chooses one
// with a decimal comma), which the reader must ignore.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_ALL, "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<double> got = quenlit::read_number(text);

  if (!is_number(text)) {
    if (got) disagree(text, "accepted a text outside the grammar");
    return 0;
  }

  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string number(trimmed(text));
  char* end = nullptr;
  const double expected = strtod_l(number.c_str(), &end, c_locale);
  if (end != number.c_str() + number.size()) disagree(text, "strtod stopped early (fuzzer fault)");

  if (!std::isfinite(expected)) {
    if (got) disagree(text, "accepted a value that is not finite");
    return 0;
  }
  if (!got) disagree(text, "rejected a number");
  if (bits(*got) != bits(expected)) {
    std::fprintf(stderr, "number_fuzz: read %.17g, strtod %.17g\n", *got, expected);
    disagree(text, "value differs from strtod");
  }
  return 0;
}
