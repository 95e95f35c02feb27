// The window's words for what the layers below return.
#include "app/texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/comma_locale.h"

namespace quenlit {
namespace {

// Bin width is fs / fft_len and capture time its inverse: 48000 / 262144 gives 0.18 Hz, and 262144
// / 48000 gives 5.46 s.
TEST(Readout, ShowsLengthBinWidthAndCaptureTime) {
  struct Case {
    int fft_len, fs;
    const char* text;
  };
  const Case cases[] = {
      {262144, 48000, "FFT: 262,144 (0.18 Hz) [5.46s]"},
      {1024, 48000, "FFT: 1,024 (46.88 Hz) [0.02s]"},
      {2097152, 48000, "FFT: 2,097,152 (0.02 Hz) [43.69s]"},
      {4096, 44100, "FFT: 4,096 (10.77 Hz) [0.09s]"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolution_readout(c.fft_len, c.fs), c.text);
  // The same in a locale that writes "262.144" and "0,18".
  const testing::CommaLocale comma_locale;
  // The plain pass above has already run, so a skip gives up only the locale half.
  if (!comma_locale.active()) GTEST_SKIP() << "no locale with a decimal comma installed";
  for (const auto& c : cases) EXPECT_EQ(resolution_readout(c.fft_len, c.fs), c.text);
}

// The separator stands only between texts, and an empty list leaves the prefix with its trailing
// space.
TEST(PeaksStatusLine, JoinsTheTexts) {
  EXPECT_EQ(peaks_status_line({}), "PEAKS (by Amp): ");
  EXPECT_EQ(peaks_status_line({"500.012"}), "PEAKS (by Amp): 500.012");
  EXPECT_EQ(peaks_status_line({"500.012", "750.025"}), "PEAKS (by Amp): 500.012 | 750.025");
}

}  // namespace
}  // namespace quenlit
