/*
 * Compares the CSV export of a trace, alone or beside a reference, and the clipboard and level
 * texts of peaks with exact strings. The helpers build a trace from plain vectors and gather the
 * pieces handed to the sink into one string. The sink's return value steers the export: true asks
 * for more, false ends it and makes the writer return false.
 */
#include "trace/trace_export.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/comma_locale.h"

namespace quenlit {
namespace {

Trace trace(std::vector<double> x, std::vector<double> y, bool rf_mode) {
  Trace t;
  t.x = std::make_shared<const std::vector<double>>(std::move(x));
  t.y = std::make_shared<const std::vector<double>>(std::move(y));
  t.unit = axis_unit(rf_mode);
  return t;
}

// A null reference gives two columns, any other four. The sink accepts each piece, so a false
// result here is a failure of the writer itself.
std::string csv(const Trace& live, const Trace* reference) {
  std::string out;
  EXPECT_TRUE(write_trace_csv(live, reference, [&](std::string_view piece) {
    out += piece;
    return true;
  }));
  return out;
}

TEST(TraceExport, ColumnsOfUnequalTracesAndTheirUnits) {
  // No skip is needed here: the expected text is the same whether or not a comma locale could be
  // set.
  testing::CommaLocale comma;  // numbers keep their '.'
  const Trace live = trace({0.1, 1e-300, 48000}, {-0.0, -123.456789012345, 2.5e-7}, false);
  EXPECT_EQ(csv(live, nullptr),
            "Frequency (Hz),Level (dB)\n0.1,-0\n1e-300,-123.456789012345\n48000,2.5e-07\n");
  const Trace shorter = trace({540.5}, {-20.0}, true);
  // The longer trace sets the number of rows; the one that has run out leaves its two cells empty,
  // so the columns stay aligned.
  EXPECT_EQ(csv(shorter, &live),
            "Frequency (kHz),Level (dB),Reference frequency (Hz),Reference level (dB)\n"
            "540.5,-20,0.1,-0\n,,1e-300,-123.456789012345\n,,48000,2.5e-07\n");
  EXPECT_EQ(csv(live, &shorter),
            "Frequency (Hz),Level (dB),Reference frequency (kHz),Reference level (dB)\n"
            "0.1,-0,540.5,-20\n1e-300,-123.456789012345,,\n48000,2.5e-07,,\n");
}

TEST(TraceExport, LargeTraceGoesInPiecesAndStopsWhenTheSinkFails) {
  std::vector<double> x(200000), y(200000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = 0.183 * static_cast<double>(i);
    y[i] = -100.0 + 1e-3 * static_cast<double>(i % 977);
  }
  const Trace live = trace(x, y, false);
  std::vector<std::size_t> pieces;
  EXPECT_TRUE(write_trace_csv(live, nullptr, [&](std::string_view piece) {
    pieces.push_back(piece.size());
    return true;
  }));
  ASSERT_GT(pieces.size(), 10u);
  for (std::size_t p : pieces) EXPECT_LT(p, 65536u + 64u);

  int calls = 0;
  // Accepts two pieces and refuses the third. A count of exactly 3 shows that nothing more is sent
  // after a refusal, not even a last remainder.
  EXPECT_FALSE(write_trace_csv(live, nullptr, [&](std::string_view) { return ++calls < 3; }));
  EXPECT_EQ(calls, 3);
}

TEST(TraceExport, CopyTextIsAHeaderAndOneTabbedLinePerPeak) {
  const std::vector<Peak> peaks{{990.7449, -20.314}, {968.776, -32.005}};
  EXPECT_EQ(peaks_copy_text({"990.745", "968.776"}, peaks, kAudioHz),
            "Frequency (Hz)\tLevel (dB)\n990.745\t-20.31\n968.776\t-32.01\n");
  EXPECT_EQ(peaks_copy_text({}, {}, kRfKhz), "Frequency (kHz)\tLevel (dB)\n");
  // The uncertainty is held in the axis unit but shown in Hz: 3.14e-6 kHz is 0.0031 Hz. The peak
  // without one shows no u, and the last line has no newline.
  EXPECT_EQ(peaks_level_lines({"540.001200", "539.994600"}, {{540.0012, -192.004}, {539.9946, -3.5, 3.14e-6}},
                              kRfKhz),
            "540.001200 kHz   -192.00 dB\n539.994600 kHz   -3.50 dB   u 0.0031 Hz");
  EXPECT_EQ(peaks_level_lines({}, {}, kAudioHz), "");
}

}  // namespace
}  // namespace quenlit
