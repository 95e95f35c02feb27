/*
 * Turns text typed by the user or sent by rigctld into checked values, and dial frequencies back
 * into text. Received bytes go to LineSplitter::feed, and once it has returned true, next() hands
 * out the lines for the parser that fits the command sent. The frequency and mode parsers test
 * is_error_report first, so that a refusal by the rig is told apart from an answer that makes no
 * sense. The splitter's pending bytes are the one state kept between calls.
 */
#include "rig/rigctl.h"

#include <cmath>
#include <cstdio>

#include "analysis/number.h"
#include "analysis/text_format.h"

namespace quenlit {

namespace {

// Plain ASCII ranges: the result does not depend on the locale, and a negative char is simply no
// match.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_alpha(char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// What a user typed, quoted in a message: printable ASCII only, and short.
std::string echo(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 40)) out += (c >= ' ' && c <= '~') ? c : '?';
  if (s.size() > 40) out += "...";
  return out;
}

// An IPv4 address passes here as well, being digits and dots. 253 is the longest host name DNS can
// carry.
bool host_name_ok(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    if (!is_alpha(c) && !is_digit(c) && c != '.' && c != '-') return false;
  }
  return host.front() != '-' && host.front() != '.';
}

bool ipv6_ok(std::string_view host) {
  if (host.size() < 2 || host.size() > 45) return false;
  for (char c : host) {
    const bool hex = is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ':' && c != '.') return false;
  }
  return host.find(':') != std::string_view::npos;
}

}  // namespace

std::string RigEndpoint::text() const {
  // A colon is enough to tell, because parse_endpoint accepts one in a host only between brackets.
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Result<RigEndpoint> parse_endpoint(std::string_view text) {
  const std::string_view t = trim(text);
  const auto bad = [&](const std::string& why) {
    std::string text = echo(t);
    text.insert(0, 1, '"');
    text.append("\" is not host:port (").append(why).append(")");
    return Result<RigEndpoint>::failure(text);
  };
  if (t.empty()) return Result<RigEndpoint>::failure("no host:port given");
  std::string_view host, port;
  if (t.front() == '[') {
    const std::size_t close = t.find(']');
    // The size test must come before t[close + 1] is read. For "[::1]:4532", close is 4, the host
    // is the 3 characters from 1, and the port starts at 6.
    if (close == std::string_view::npos || close + 1 >= t.size() || t[close + 1] != ':')
      return bad("an IPv6 address is written [address]:port");
    host = t.substr(1, close - 1);
    port = t.substr(close + 2);
    if (!ipv6_ok(host)) return bad("not an IPv6 address");
  } else {
    // The last colon splits, so an unbracketed "::1:4532" gives the host "::1", which host_name_ok
    // then refuses for its colons.
    const std::size_t colon = t.rfind(':');
    if (colon == std::string_view::npos) return bad("no port");
    host = t.substr(0, colon);
    port = t.substr(colon + 1);
    if (!host_name_ok(host)) return bad("not a host name");
  }
  // Five digits at most keep value at or below 99999, so the sum below cannot overflow. Leading
  // zeros count as digits: "00080" is port 80.
  if (port.empty() || port.size() > 5) return bad("the port is 1 to 65535");
  int value = 0;
  for (char c : port) {
    if (!is_digit(c)) return bad("the port is 1 to 65535");
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return bad("the port is 1 to 65535");
  return RigEndpoint{std::string(host), value};
}

bool is_error_report(std::string_view line) {
  // The minus sign is optional: "RPRT 0" and "RPRT -11" are both reports, while "RPRT -" has no
  // code and is not.
  if (line.substr(0, 5) != "RPRT ") return false;
  std::string_view code = line.substr(5);
  if (!code.empty() && code.front() == '-') code.remove_prefix(1);
  if (code.empty() || code.size() > 4) return false;
  for (char c : code) {
    if (!is_digit(c)) return false;
  }
  return true;
}

Result<double> parse_frequency_reply(std::string_view line) {
  if (is_error_report(line)) {
    return Result<double>::failure("the rig reports error " + std::string(line.substr(5)));
  }
  // Digits, an optional fraction; no sign, exponent or blanks.
  std::size_t digits = 0, points = 0;
  for (char c : line) {
    if (is_digit(c)) {
      ++digits;
    } else if (c == '.' && points == 0) {
      ++points;
    } else {
      // Zero digits marks the whole line as refused, however many were counted before the bad
      // character. A lone "." ends at zero too.
      digits = 0;
      break;
    }
  }
  const std::optional<double> hz = digits > 0 ? read_number(line) : std::nullopt;
  // Written as a negated comparison so that a NaN would be refused as well.
  if (!hz || !(*hz > 0.0) || *hz >= 1e12) {
    return Result<double>::failure("the answer \"" + echo(line) + "\" is not a frequency");
  }
  return *hz;
}

Result<std::string> parse_mode_reply(std::string_view line) {
  if (is_error_report(line)) {
    return Result<std::string>::failure("the rig reports error " + std::string(line.substr(5)));
  }
  // The first character must be a capital, so a passband line such as "2400" is not taken for a
  // mode.
  bool ok = !line.empty() && line.size() <= 16 && is_upper(line.front());
  for (char c : line) ok = ok && (is_upper(c) || is_digit(c));
  if (!ok) return Result<std::string>::failure("the answer \"" + echo(line) + "\" is not a mode");
  return std::string(line);
}

bool is_passband_reply(std::string_view line) {
  if (line.empty() || line.size() > 9) return false;
  for (char c : line) {
    if (!is_digit(c)) return false;
  }
  return true;
}

std::optional<std::string> sideband_of(std::string_view mode) {
  if (mode == "USB" || mode == "PKTUSB") return std::string("USB");
  if (mode == "LSB" || mode == "PKTLSB") return std::string("LSB");
  return std::nullopt;
}

// With a dial of 7040000 Hz and a centre of 1500 Hz, USB gives 7041.5 and LSB 7038.5.
std::string current_khz_for_dial(double dial_hz, double center_hz, bool usb) {
  return format_trimmed((usb ? dial_hz + center_hz : dial_hz - center_hz) / 1000.0, 6);
}

std::string dial_text(double dial_hz) {
  // Rounding to whole millihertz comes before the split, so that it carries: 7039999.9996 becomes
  // 7040000000 mHz and reads "7,040,000".
  const long long mhz = std::llround(dial_hz * 1000.0);
  std::string text = group_thousands(mhz / 1000);
  // A remainder of 250 prints as ".250" and is cut to ".25". The trimming stops before the point,
  // because a remainder other than 0 has a digit other than 0.
  if (mhz % 1000 != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03lld", mhz % 1000);
    std::string f = fraction;
    while (f.back() == '0') f.pop_back();
    text += f;
  }
  return text;
}

std::string dial_cell(double dial_hz) { return format_trimmed(dial_hz, 3); }

bool LineSplitter::feed(std::string_view bytes) {
  // Tested before the append, so a refused chunk leaves pending_ as it was. A line that is too
  // long is found after the append and stays there until clear().
  if (bytes.find('\0') != std::string_view::npos) return false;
  pending_.append(bytes);
  // Every line held, and the unfinished one, within the limit.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = pending_.find('\n', start);
    const std::size_t length = (end == std::string::npos ? pending_.size() : end) - start;
    // An unfinished line counts too, so a stream without newlines is refused at its 65th byte
    // instead of growing pending_ without end. A "\r" counts towards the length.
    if (length > kRigLineLimit) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// An empty line comes back as an empty string, which is not the same as nothing: a caller that
// drains the splitter goes on until it gets nullopt.
std::optional<std::string> LineSplitter::next() {
  const std::size_t end = pending_.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace quenlit
