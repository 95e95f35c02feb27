#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quenlit {

// The text side of Hamlib's rigctld protocol, as far as the dial is concerned:
// "f\n" is answered by the frequency in Hz on one line, "m\n" by the mode and
// the passband on two lines, and a failed command by "RPRT <negative code>".
// Everything here is pure and strict, since the replies come from outside:
// any thread.

// No reply line of rigctld comes near this; a longer one is not rigctld.
inline constexpr std::size_t kRigLineLimit = 64;

// Where rigctld listens, as typed in the "host:port" field.
struct RigEndpoint {
  std::string host;  // a name or an IPv4 address, or an IPv6 address without brackets
  int port = 0;      // 1 to 65535

  // "host:port", with brackets around an IPv6 address.
  std::string text() const;
  bool operator==(const RigEndpoint&) const = default;
};

// Reads "host:port" (blanks around allowed): a host name of letters, digits,
// dots and hyphens, an IPv4 address or a bracketed IPv6 address, a colon and a
// port of 1 to 65535 in decimal digits. Otherwise why not, in words.
Result<RigEndpoint> parse_endpoint(std::string_view text);

// The dial frequency in Hz from the reply line of "f" (without its newline):
// decimal digits with an optional fraction, above 0 and below 1 THz. "RPRT -n"
// is the rig's own refusal; anything else is not a frequency.
Result<double> parse_frequency_reply(std::string_view line);

// The mode from the first reply line of "m": a word of capitals and digits
// ("USB", "PKTLSB"). Nothing, with the reason, for "RPRT -n" or anything else.
Result<std::string> parse_mode_reply(std::string_view line);

// The second reply line of "m": the passband in Hz, whole and not negative.
bool is_passband_reply(std::string_view line);

// Whether a reply line is rigctld's error report rather than an answer.
bool is_error_report(std::string_view line);

// "USB" or "LSB" for the rig's modes that receive on that sideband (the data
// modes PKTUSB and PKTLSB included); nothing for every other mode.
std::optional<std::string> sideband_of(std::string_view mode);

// The "Current (kHz):" text that puts the dial where the receiver has it: the
// centre audio frequency is the dial plus the centre in USB and the dial minus
// the centre in LSB. Up to six decimals, without trailing zeros.
std::string current_khz_for_dial(double dial_hz, double center_hz, bool usb);

// "7,040,000" for a dial in Hz: whole Hz grouped by thousands, or with its
// fraction to the millihertz when it has one.
std::string dial_text(double dial_hz);

// The dial as a CSV cell: plain digits, up to three decimals, no grouping.
std::string dial_cell(double dial_hz);

// Splits a byte stream into lines. A line longer than kRigLineLimit is an
// error, and so is a NUL byte: neither comes from rigctld.
class LineSplitter {
 public:
  // Takes bytes received. False once the data cannot be rigctld's.
  bool feed(std::string_view bytes);
  // The next whole line, without "\n" (and a "\r" before it), if one is there.
  std::optional<std::string> next();
  void clear() { pending_.clear(); }

 private:
  std::string pending_;
};

}  // namespace quenlit
