// The live trace fed from the capture worker: whichever thread built it, a
// mean is drawn only on an axis of its own rate and length, and on the axis
// asked for.

#include <qcustomplot.h>

#include <QtTest>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "display/trace_feed.h"

using quenlit::AxisChoice;
using quenlit::DisplaySpectrum;
using quenlit::TraceFeed;

namespace {

// A mean of `fft_len` whose levels tell it apart: -serial dB in every bin.
std::shared_ptr<const DisplaySpectrum> mean(int fs, int fft_len, std::uint64_t serial) {
  auto s = std::make_shared<DisplaySpectrum>();
  s->fs = fs;
  s->fft_len = fft_len;
  s->serial = serial;
  s->db.assign(static_cast<std::size_t>(fft_len / 2 + 1), -static_cast<double>(serial));
  return s;
}

const AxisChoice kAudio{};
const AxisChoice kRf{quenlit::kRfKhz, quenlit::RfMapping{1000.0, false, false}, 1.0};

}  // namespace

class TraceFeedTest : public QObject {
  Q_OBJECT

 private slots:
  void drawsAPreparedMeanOnlyOnItsOwnAxis_data();
  void drawsAPreparedMeanOnlyOnItsOwnAxis();
  void neverPairsAMeanWithAnotherLengthUnderAWorker();
};

// What the worker prepared (a mean of `prepared_len`, serial 5, on the axis
// the GUI drew before) against what the GUI thread then draws.
void TraceFeedTest::drawsAPreparedMeanOnlyOnItsOwnAxis_data() {
  QTest::addColumn<int>("prepared_len");
  QTest::addColumn<bool>("draw_rf");
  QTest::addColumn<int>("drawn_serial");  // of the mean given to draw: 3 or 7
  QTest::addColumn<int>("shown_serial");

  QTest::newRow("newer prepared, same axis") << 1024 << false << 3 << 5;
  QTest::newRow("older prepared") << 1024 << false << 7 << 7;
  QTest::newRow("newer prepared, other length") << 2048 << false << 3 << 3;
  QTest::newRow("newer prepared, other unit") << 1024 << true << 3 << 3;
}

void TraceFeedTest::drawsAPreparedMeanOnlyOnItsOwnAxis() {
  QFETCH(int, prepared_len);
  QFETCH(bool, draw_rf);
  QFETCH(int, drawn_serial);
  QFETCH(int, shown_serial);
  constexpr int kFs = 48000;
  constexpr int kLen = 1024;

  QCustomPlot plot;
  TraceFeed feed(plot.addGraph(), [](std::shared_ptr<const void>) {});
  QVERIFY(feed.draw(mean(kFs, kLen, 1), kAudio));
  feed.prepare(mean(kFs, prepared_len, 5));
  const AxisChoice& axis = draw_rf ? kRf : kAudio;
  QVERIFY(feed.draw(mean(kFs, kLen, static_cast<std::uint64_t>(drawn_serial)), axis));

  QCOMPARE(feed.serial(), static_cast<std::uint64_t>(shown_serial));
  const quenlit::Trace& t = feed.trace();
  const int len = shown_serial == 5 ? prepared_len : kLen;
  QCOMPARE(t.fft_len, len);
  QCOMPARE(t.x->size(), static_cast<std::size_t>(len / 2 + 1));
  QCOMPARE(t.y->size(), t.x->size());
  QCOMPARE(t.y->front(), -static_cast<double>(shown_serial));
  QVERIFY(t.unit == axis.unit);
  // The last bin on this axis: 24000 Hz, or 1024 kHz on the RF one.
  QCOMPARE(t.x->back(), draw_rf ? 1024.0 : 24000.0);
  QCOMPARE(plot.graph(0)->dataCount(), static_cast<int>(t.x->size()));
  QVERIFY(feed.axis()->unit == axis.unit);
}

// The worker publishes means whose length changes every few, while the GUI
// thread draws the latest it was handed, switching the axis unit as it goes.
void TraceFeedTest::neverPairsAMeanWithAnotherLengthUnderAWorker() {
  constexpr int kFs = 48000;
  constexpr std::uint64_t kMeans = 400;
  QCustomPlot plot;
  TraceFeed feed(plot.addGraph(), [](std::shared_ptr<const void>) {});

  std::mutex mutex;
  std::shared_ptr<const DisplaySpectrum> latest = mean(kFs, 256, 1);
  std::atomic<bool> done{false};
  std::jthread worker([&] {
    for (std::uint64_t serial = 2; serial <= kMeans; ++serial) {
      const auto s = mean(kFs, serial % 6 < 3 ? 256 : 512, serial);
      {
        std::lock_guard lock(mutex);
        latest = s;
      }
      feed.prepare(s);
    }
    done = true;
  });

  int draws = 0;
  bool finished = false;
  while (!finished) {
    finished = done;  // one more draw after the last mean
    std::shared_ptr<const DisplaySpectrum> s;
    {
      std::lock_guard lock(mutex);
      s = latest;
    }
    const bool rf = (draws / 7) % 2 == 1;
    feed.draw(s, rf ? kRf : kAudio);
    ++draws;
    const quenlit::Trace& t = feed.trace();
    const std::size_t bins = static_cast<std::size_t>(t.fft_len / 2 + 1);
    QCOMPARE(t.x->size(), bins);
    QCOMPARE(t.y->size(), bins);
    QVERIFY(t.unit == (rf ? kRf : kAudio).unit);
    const double top_hz = kFs / 2.0;
    QCOMPARE(t.x->back(), rf ? 1000.0 + top_hz / 1000.0 : top_hz);
    QVERIFY(feed.serial() >= s->serial);
  }
  worker.join();
  QCOMPARE(feed.serial(), kMeans);
}

QTEST_MAIN(TraceFeedTest)

#include "trace_feed_test.moc"
