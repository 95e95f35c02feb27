#include "trace/waterfall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quenlit {
namespace {

constexpr double kFloor = -100.0;
constexpr double kCarrier = -10.0;

// Bins 1 Hz apart from 0 to 10000 Hz at the floor, one carrier bin.
struct OneCarrier {
  std::vector<double> x, y;
  explicit OneCarrier(std::size_t carrier) {
    for (int k = 0; k <= 10000; ++k) {
      x.push_back(k);
      y.push_back(static_cast<std::size_t>(k) == carrier ? kCarrier : kFloor);
    }
  }
};

struct Widths {
  double lo, hi;
  std::size_t columns;
};

// However many columns share the view, and wherever their edges fall, the
// carrier shows at its full level in the one column that holds it, and no
// column is louder than what its bins hold.
TEST(WaterfallRow, OneBinCarrierSurvivesEveryColumnWidth) {
  const Widths cases[] = {
      {0, 10000, 1},     {0, 10000, 7},      {0, 10000, 999},  {0, 10000, 1000},
      {0, 10000, 1001},  {0, 10000, 1187},   {3000, 5000, 3},  {4320.5, 4321.5, 1},
      {4000, 4600, 599}, {4000, 4600, 601},  {0, 10000, 4096}, {4300, 4340, 1000},
  };
  for (std::size_t carrier : {4321u, 4320u, 4322u}) {
    const OneCarrier t(carrier);
    for (const Widths& w : cases) {
      SCOPED_TRACE(testing::Message() << "carrier " << carrier << ", " << w.columns
                                      << " columns over " << w.lo << " to " << w.hi);
      std::vector<float> row(w.columns);
      reduce_to_columns(t.x, t.y, w.lo, w.hi, w.columns, row.data());
      const double width = (w.hi - w.lo) / static_cast<double>(w.columns);
      const auto holding =
          std::min(w.columns - 1, static_cast<std::size_t>((carrier - w.lo) / width));
      if (carrier < w.lo || carrier > w.hi) continue;
      EXPECT_EQ(row[holding], kCarrier);
      for (std::size_t c = 0; c < w.columns; ++c) {
        EXPECT_FALSE(std::isnan(row[c])) << c;
        EXPECT_GE(row[c], kFloor) << c;
        // Columns wholly more than a bin from the carrier hold only the floor.
        const double start = w.lo + width * static_cast<double>(c), end = start + width;
        const bool apart = end < static_cast<double>(carrier) - 1.0 || start > carrier + 1.0;
        if (apart && c != holding) {
          EXPECT_EQ(row[c], kFloor) << c;
        }
      }
    }
  }
}

// Columns narrower than the bins: each takes the line the plot draws through
// it; beyond the trace's ends nothing is drawn.
TEST(WaterfallRow, NarrowColumnsFollowTheLineAndStopAtTheEnds) {
  const std::vector<double> x{0.0, 1.0, 2.0}, y{-40.0, -20.0, -60.0};
  std::vector<float> row(8);
  // Columns 0.5 wide from -1 to 3: [-1,-0.5) [-0.5,0) [0,0.5) [0.5,1) [1,1.5) [1.5,2) [2,2.5) [2.5,3]
  reduce_to_columns(x, y, -1.0, 3.0, 8, row.data());
  EXPECT_TRUE(std::isnan(row[0]));
  EXPECT_TRUE(std::isnan(row[1]));
  EXPECT_EQ(row[2], -40.0f);
  EXPECT_FLOAT_EQ(row[3], -25.0f);  // the line at 0.75
  EXPECT_EQ(row[4], -20.0f);
  EXPECT_FLOAT_EQ(row[5], -50.0f);  // at 1.75
  EXPECT_EQ(row[6], -60.0f);
  EXPECT_TRUE(std::isnan(row[7]));
}

TEST(WaterfallRow, PointOnTheUpperEdgeAndRangesWithoutColumns) {
  const std::vector<double> x{0.0, 1.0, 2.0}, y{-40.0, -20.0, -60.0};
  std::vector<float> row(2);
  reduce_to_columns(x, y, 0.0, 2.0, 2, row.data());
  EXPECT_EQ(row[0], -40.0f);
  EXPECT_EQ(row[1], -20.0f);  // 1 and 2 both fall in [1, 2]
  // An inverted or empty view, or no trace: nothing drawn.
  for (const auto& [lo, hi] : {std::pair{2.0, 0.0}, std::pair{1.0, 1.0}, std::pair{double(NAN), 1.0}}) {
    reduce_to_columns(x, y, lo, hi, 2, row.data());
    EXPECT_TRUE(std::isnan(row[0]) && std::isnan(row[1])) << lo << " " << hi;
  }
  reduce_to_columns({}, {}, 0.0, 1.0, 2, row.data());
  EXPECT_TRUE(std::isnan(row[0]) && std::isnan(row[1]));
}

std::vector<float> filled(std::size_t columns, float v) { return std::vector<float>(columns, v); }

// A long run keeps the newest rows in the memory it was given at the start.
TEST(WaterfallRows, HundredThousandRowsStayInFixedMemory) {
  constexpr std::size_t kColumns = 64, kCapacity = 300;
  WaterfallRows rows;
  rows.reset(kColumns, kCapacity);
  const std::size_t cells = rows.stored_cells();
  EXPECT_EQ(cells, kColumns * kCapacity);
  for (int i = 0; i < 100000; ++i) {
    rows.push(filled(kColumns, static_cast<float>(i)).data(), 1000LL * i);
    ASSERT_EQ(rows.size(), std::min<std::size_t>(i + 1, kCapacity));
  }
  EXPECT_EQ(rows.stored_cells(), cells);
  for (std::size_t age : {0u, 1u, 150u, 299u}) {
    const float expected = static_cast<float>(99999 - age);
    EXPECT_EQ(rows.row(age)[0], expected) << age;
    EXPECT_EQ(rows.row(age)[kColumns - 1], expected) << age;
    EXPECT_EQ(rows.utc_ms(age), 1000LL * (99999 - static_cast<long long>(age))) << age;
  }
}

TEST(WaterfallRows, NewCapacityKeepsTheNewestInOrder) {
  WaterfallRows rows;
  rows.reset(2, 5);
  for (int i = 0; i < 7; ++i) rows.push(filled(2, static_cast<float>(i)).data(), i);  // 2..6 held
  rows.set_capacity(3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.stored_cells(), 6u);
  for (std::size_t age = 0; age < 3; ++age) EXPECT_EQ(rows.row(age)[1], 6.0f - age);
  rows.set_capacity(6);
  rows.push(filled(2, 7.0f).data(), 7);
  ASSERT_EQ(rows.size(), 4u);
  const float expected[] = {7, 6, 5, 4};
  for (std::size_t age = 0; age < 4; ++age) {
    EXPECT_EQ(rows.row(age)[0], expected[age]);
    EXPECT_EQ(rows.utc_ms(age), static_cast<std::int64_t>(expected[age]));
  }
  rows.set_capacity(0);
  rows.push(filled(2, 8.0f).data(), 8);
  EXPECT_EQ(rows.size(), 0u);
  rows.reset(3, 2);
  EXPECT_EQ(rows.size(), 0u);
  EXPECT_EQ(rows.columns(), 3u);
}

// A resized waterfall: its rows spread over the new columns, a one-column
// carrier kept at full level, going narrower and wider, NaN where nothing was.
TEST(WaterfallRows, NewColumnsKeepNarrowCarriers) {
  WaterfallRows rows;
  rows.reset(1000, 4);
  std::vector<float> row(1000, -100.0f);
  row[617] = -10.0f;
  row[0] = NAN;
  rows.push(row.data(), 1);
  rows.push(row.data(), 2);
  for (std::size_t columns : {999u, 333u, 7u, 1u, 1200u, 4096u}) {
    SCOPED_TRACE(columns);
    rows.set_columns(columns);
    ASSERT_EQ(rows.columns(), columns);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.utc_ms(0), 2);
    EXPECT_EQ(rows.stored_cells(), 4 * columns);
    for (std::size_t age = 0; age < 2; ++age) {
      const float* r = rows.row(age);
      EXPECT_EQ(*std::max_element(r, r + columns, [](float a, float b) {
        return std::isnan(a) || (!std::isnan(b) && a < b);
      }), -10.0f);
      // The column over the carrier's place holds it.
      EXPECT_EQ(r[static_cast<std::size_t>(617.5 / 1000.0 * static_cast<double>(columns))], -10.0f);
    }
  }
}

TEST(MaxHold, KeepsEachBinsLoudestAndRestartsOnAnotherLength) {
  MaxHold hold;
  EXPECT_TRUE(hold.empty());
  hold.add({-50, -10, -80});
  hold.add({-60, -20, -30});
  hold.add({-40, -90, -90});
  EXPECT_EQ(hold.levels(), (std::vector<double>{-40, -10, -30}));
  hold.add({-70, -70});
  EXPECT_EQ(hold.levels(), (std::vector<double>{-70, -70}));
  hold.reset();
  EXPECT_TRUE(hold.empty());
}

double luminance(std::uint32_t argb) {
  return 0.2126 * ((argb >> 16) & 0xFF) + 0.7152 * ((argb >> 8) & 0xFF) + 0.0722 * (argb & 0xFF);
}

// Dark for the lowest level shown, brighter with every step up, held at the
// ends; nothing where there is no level.
TEST(WaterfallColours, DarkToBrightBetweenTheYRange) {
  const ColourScale scale(-120.0, 0.0);
  EXPECT_EQ(scale(NAN), 0u);
  EXPECT_EQ(scale(-200.0f), scale(-120.0f));
  EXPECT_EQ(scale(50.0f), scale(0.0f));
  EXPECT_EQ(scale(-120.0f), level_colour(0.0));
  EXPECT_EQ(scale(0.0f), level_colour(1.0));
  EXPECT_EQ(level_colour(0.0), 0xFF440154u);
  EXPECT_EQ(level_colour(1.0), 0xFFFDE725u);
  double last = -1.0;
  for (int db = -120; db <= 0; db += 4) {
    const std::uint32_t c = scale(static_cast<float>(db));
    EXPECT_EQ(c >> 24, 0xFFu) << db;
    EXPECT_GT(luminance(c), last) << db;
    last = luminance(c);
  }
  // A range of no height still colours.
  EXPECT_EQ(ColourScale(-10.0, -10.0)(-10.0f), level_colour(0.0));
}

TEST(WaterfallTimes, UtcClockTexts) {
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {{0, "00:00:00"},          {999, "00:00:00"},          {86399999, "23:59:59"},
               {86400000, "00:00:00"},   {1700000000123, "22:13:20"}, {-1, "23:59:59"}};
  for (const auto& c : cases) EXPECT_EQ(utc_clock_text(c.ms), c.text) << c.ms;
}

}  // namespace
}  // namespace quenlit
