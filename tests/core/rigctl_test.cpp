/*
 * Checks the text side of talking to a rig: endpoint strings become a host and port, reply lines
 * become a frequency, mode or passband, and numbers are formatted for display. Received bytes go
 * through a splitter that holds an unfinished line between feeds and hands out complete lines one
 * at a time. The parsers return a result that holds either a value or an error text, so the tables
 * check acceptance first and the value after it.
 */
#include "rig/rigctl.h"

#include <gtest/gtest.h>

#include <string>

namespace quenlit {
namespace {

// Ports run from 1 to 65535 and are bare digits, so "+4532" fails. An IPv6 host needs brackets: in
// "::1:4532" the port's colon looks like one of the address's own.
TEST(RigEndpoint, ReadsHostAndPortStrictly) {
  const struct {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  } cases[] = {
      {"localhost:4532", "localhost", 4532},
      {"  192.168.1.20:4532 ", "192.168.1.20", 4532},
      {"rig-shack.lan:1", "rig-shack.lan", 1},
      {"[::1]:4532", "::1", 4532},
      {"[fe80::1:2]:65535", "fe80::1:2", 65535},
      {"localhost", nullptr, 0},
      {"localhost:", nullptr, 0},
      {":4532", nullptr, 0},
      {"localhost:0", nullptr, 0},
      {"localhost:65536", nullptr, 0},
      {"localhost:+4532", nullptr, 0},
      {"localhost:4532 x", nullptr, 0},
      {"local host:4532", nullptr, 0},
      {"host;rm -rf:4532", nullptr, 0},
      {"-x:4532", nullptr, 0},
      {"::1:4532", nullptr, 0},
      {"[::1:4532", nullptr, 0},
      {"[zz::1]:4532", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<RigEndpoint> e = parse_endpoint(c.text);
    // Fatal on purpose: if a row marked as refused were accepted, the comparison below would build
    // a string from a null c.host.
    ASSERT_EQ(e.ok(), c.host != nullptr);
    if (!e) {
      EXPECT_FALSE(e.error().empty());
      continue;
    }
    EXPECT_EQ(e->host, c.host);
    EXPECT_EQ(e->port, c.port);
  }
  // The host is held without brackets, so text() has to put them back for the result to parse
  // again.
  EXPECT_EQ(parse_endpoint("[::1]:4532")->text(), "[::1]:4532");
  EXPECT_EQ(parse_endpoint(" localhost:4532")->text(), "localhost:4532");
}

TEST(RigEndpoint, QuotesWhatWasTypedSafely) {
  // The input is 84 characters long, so the limit of 100 below leaves hardly any room for a
  // message that quotes it whole.
  const Result<RigEndpoint> e = parse_endpoint(std::string("a\x01\nb") + std::string(80, 'x'));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().find('\n'), std::string::npos);
  EXPECT_EQ(e.error().find('\x01'), std::string::npos);
  EXPECT_LT(e.error().size(), 100u);
}

TEST(RigctlReplies, FrequencyLines) {
  const struct {
    const char* line;
    double hz;  // 0: refused
  } cases[] = {
      {"7040000", 7040000.0},
      {"145000000", 145e6},
      {"14074000.5", 14074000.5},
      {"3615000.000000", 3615e3},
      {"0", 0},
      {"-7040000", 0},
      {"+7040000", 0},
      {"7.04e6", 0},
      {" 7040000", 0},
      {"7040000 ", 0},
      {"7040000Hz", 0},
      {"", 0},
      {"nan", 0},
      {"1.2.3", 0},
      {"99999999999999", 0},
      {"FM", 0},
      {".", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Result<double> f = parse_frequency_reply(c.line);
    // Zero can serve as the mark for a refused row because "0" is itself refused as a frequency.
    ASSERT_EQ(f.ok(), c.hz > 0.0);
    if (f) {
      EXPECT_EQ(*f, c.hz);
    }
  }
  // An error report gets its own message with the rig's code, not the general one about a line
  // that is no frequency.
  const Result<double> refused = parse_frequency_reply("RPRT -11");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the rig reports error -11");
  EXPECT_EQ(parse_frequency_reply("hello").error(), "the answer \"hello\" is not a frequency");
}

TEST(RigctlReplies, ModeAndPassbandLines) {
  EXPECT_EQ(*parse_mode_reply("USB"), "USB");
  EXPECT_EQ(*parse_mode_reply("PKTLSB"), "PKTLSB");
  // "2400" is a good passband line, so the two kinds of reply cannot be confused. The last entry
  // is 18 plain capitals, which leaves its length as the ground for refusal.
  for (const char* bad :
       {"usb", "", " USB", "USB\t", "U$B", "RPRT -1", "2400", "VERYLONGMODENAMEXX"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_mode_reply(bad));
  }
  EXPECT_TRUE(is_passband_reply("2400"));
  // Zero is a valid passband, unlike a zero frequency.
  EXPECT_TRUE(is_passband_reply("0"));
  EXPECT_FALSE(is_passband_reply("-1"));
  EXPECT_FALSE(is_passband_reply("2.4k"));
  EXPECT_TRUE(is_error_report("RPRT -1"));
  // The shape of the line decides, not the code: zero counts as a report too.
  EXPECT_TRUE(is_error_report("RPRT 0"));
  EXPECT_FALSE(is_error_report("RPRT"));
  EXPECT_FALSE(is_error_report("RPRT -x"));

  EXPECT_EQ(sideband_of("USB"), "USB");
  EXPECT_EQ(sideband_of("PKTUSB"), "USB");
  EXPECT_EQ(sideband_of("LSB"), "LSB");
  EXPECT_EQ(sideband_of("PKTLSB"), "LSB");
  for (const char* other : {"CW", "CWR", "AM", "FM", "RTTY", "usb", ""}) {
    EXPECT_EQ(sideband_of(other), std::nullopt) << other;
  }
}

// In USB the centre of the audio is the dial plus the centre, in LSB minus.
TEST(RigctlReplies, CurrentFieldFollowsTheDial) {
  EXPECT_EQ(current_khz_for_dial(7040000.0, 500.0, true), "7040.5");
  EXPECT_EQ(current_khz_for_dial(7040000.0, 500.0, false), "7039.5");
  EXPECT_EQ(current_khz_for_dial(10000000.0, 1000.0, true), "10001");
  // 14074000.5 - 1234.25 = 14072766.25 Hz, which is 14072.76625 kHz: no digit is rounded away and
  // no trailing zero added.
  EXPECT_EQ(current_khz_for_dial(14074000.5, 1234.25, false), "14072.76625");
  EXPECT_EQ(dial_text(7040000.0), "7,040,000");
  EXPECT_EQ(dial_text(14074000.5), "14,074,000.5");
  EXPECT_EQ(dial_cell(14074000.5), "14074000.5");
  EXPECT_EQ(dial_cell(145000000.0), "145000000");
}

TEST(LineSplitter, SplitsBoundsAndRefuses) {
  LineSplitter s;
  EXPECT_TRUE(s.feed("7040"));
  EXPECT_EQ(s.next(), std::nullopt);
  // Completes the "7040" held from the first feed, drops the carriage return, and leaves "24"
  // waiting for its newline.
  EXPECT_TRUE(s.feed("000\r\nUSB\n24"));
  EXPECT_EQ(s.next(), "7040000");
  EXPECT_EQ(s.next(), "USB");
  EXPECT_EQ(s.next(), std::nullopt);
  EXPECT_TRUE(s.feed("00\n"));
  EXPECT_EQ(s.next(), "2400");

  LineSplitter endless;
  EXPECT_TRUE(endless.feed(std::string(kRigLineLimit, '7')));
  EXPECT_FALSE(endless.feed("7"));  // one past the limit, with no newline yet
  LineSplitter long_line;
  // The bound holds for a finished line as well; a newline in the same feed does not rescue it.
  EXPECT_FALSE(long_line.feed(std::string(kRigLineLimit + 1, 'x') + "\n"));
  LineSplitter nul;
  // The explicit length is needed because a string built from a bare pointer would end at the NUL.
  // The literal is in two pieces because "\040" would be read as one octal escape.
  EXPECT_FALSE(
      nul.feed(std::string("70\0"
                           "40\n",
                           5)));
}

}  // namespace
}  // namespace quenlit
