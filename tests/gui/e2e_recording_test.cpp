// A run recorded through the real PortAudio from the virtual capture device,
// then measured again from its file: the same peaks, the same CSV rows.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QtTest>
#include <cmath>
#include <vector>

#include "capture/sound_file.h"
#include "run/measurement_run.h"
#include "support/e2e_fixture.h"
#include "support/gui_helpers.h"

using quenlit::AudioAnalyzer;
using quenlit::testing::control;
using quenlit::testing::kSettleMs;

namespace {

// Two tones between bins, of floats finer than 24 bits: the recording is a
// float WAV.
std::vector<float> period() {
  return quenlit::testing::tone_samples({{75.7, 0.5, 0.4}, {120.3, 0.05, 1.0}});
}

// The rows of a run's file without their times: rank, frequency, unit, level.
QSet<QString> peaks_of(const QString& path, int* spectra, QStringList* comments) {
  QSet<QString> peaks;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return peaks;
  bool columns_seen = false;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw);
    if (line.isEmpty()) continue;
    if (line.startsWith(QLatin1Char('#'))) {
      *comments << line;
    } else if (!columns_seen) {
      columns_seen = true;
    } else {
      const QStringList cells = line.split(QLatin1Char(','));
      if (cells.value(2) == QStringLiteral("1")) ++*spectra;
      peaks << cells.mid(2).join(QLatin1Char(','));
    }
  }
  return peaks;
}

}  // namespace

class RecordingEndToEndTest : public quenlit::testing::EndToEndTest {
  Q_OBJECT

 public:
  using EndToEndTest::EndToEndTest;

 private slots:
  void cleanupTestCase() {
    if (window_) window_->stop_stream();
    window_.reset();
  }

  void aRecordedRunMeasuresAgainToTheSameRows() {
    if (!quenlit::sound_files_supported()) QSKIP("built without libsndfile");
    QElapsedTimer age;
    age.start();
    OPEN_WINDOW();
    AudioAnalyzer& w = *window_;
    control<QSlider>(w, "num_peaks_slider")->setValue(2);
    control<QSlider>(w, "avg_slider")->setValue(1);
    set_text("center_input", QStringLiteral("4000"));
    set_text("span_input", QStringLiteral("2000"));
    control<QCheckBox>(w, "record_cb")->setChecked(true);
    auto* status = control<QLabel>(w, "peak_label");
    // Past the window's first restart, half a second after it opened.
    QTRY_VERIFY_WITH_TIMEOUT(age.elapsed() > 700 && quenlit::testing::status_entries(w).size() == 2,
                             kSettleMs);

    // Live, with its recording.
    auto* log = control<QPushButton>(w, "log_btn");
    auto* track = control<QLabel>(w, "track_label");
    log->click();
    const QString live_csv = QDir(quenlit::default_run_folder())
                                 .filePath(track->text().section(QStringLiteral(" | "), -1));
    // The device delivers as fast as it is read, far above any sound card's
    // rate, and the recording may end early saying that the disk did not keep
    // up; what it wrote until then is whole and starts on a frame. The run
    // goes on until it holds a spectrum: a fast machine can fill the
    // recording before the first tick.
    QTRY_VERIFY_WITH_TIMEOUT((w.recorder().samples_written() >= 64 * 1024 ||
                              track->text().contains(QStringLiteral("Record:"))) &&
                                 !track->text().startsWith(QStringLiteral("Track: n=0 ")),
                             kSettleMs);
    const QStringList live_status = quenlit::testing::status_entries(w);
    log->click();
    const QString recorded = QFileInfo(live_csv).path() + QLatin1Char('/') +
                         QFileInfo(live_csv).completeBaseName() + QStringLiteral(".wav");
    QCOMPARE(QString::fromStdString(w.recorder().path()), recorded);
    QVERIFY2(!track->text().contains(QStringLiteral("Record:")) ||
                 track->text().endsWith(QStringLiteral(": the disk did not keep up with the samples")),
             qPrintable(track->text()));
    QTRY_VERIFY(quenlit::SoundFileReader::open(QFile::encodeName(recorded).toStdString()));
    const std::int64_t frames =
        (*quenlit::SoundFileReader::open(QFile::encodeName(recorded).toStdString()))->info().frames;
    QVERIFY2(frames >= 16 * 1024, qPrintable(QString::number(frames)));

    // The file again, in real time, logged as a run of its own.
    control<QComboBox>(w, "speed_box")->setCurrentIndex(1);
    QVERIFY(w.open_recording(recorded));
    QVERIFY(!w.has_stream());
    QTRY_VERIFY_WITH_TIMEOUT(quenlit::testing::status_entries(w).size() == 2, kSettleMs);
    QCOMPARE(quenlit::testing::status_entries(w).join(' '), live_status.join(' '));
    log->click();
    const QString replay_csv = QDir(quenlit::default_run_folder())
                                   .filePath(track->text().section(QStringLiteral(" | "), -1));
    QVERIFY(replay_csv != live_csv);
    QTRY_VERIFY_WITH_TIMEOUT(track->text().startsWith(QStringLiteral("Track: n=5 ")), kSettleMs);
    log->click();
    // The rest as fast as it goes, from where the replay stands.
    control<QComboBox>(w, "speed_box")->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(
        control<QLabel>(w, "file_label")->text().endsWith(QStringLiteral("End of recording")),
        kSettleMs);
    QCOMPARE(quenlit::testing::status_entries(w), live_status);

    int live_spectra = 0, replay_spectra = 0;
    QStringList live_comments, replay_comments;
    const QSet<QString> live = peaks_of(live_csv, &live_spectra, &live_comments);
    const QSet<QString> replay = peaks_of(replay_csv, &replay_spectra, &replay_comments);
    QVERIFY(live_spectra >= 1);
    QVERIFY(replay_spectra >= 3);
    // Every spectrum of the steady tones lists the same two rows, live and from the file.
    QCOMPARE(live.size(), 2);
    QCOMPARE(replay, live);
    QVERIFY(replay_comments.contains(QStringLiteral("# device: file ") + QFileInfo(recorded).fileName()));
    QVERIFY(replay_comments.contains(QStringLiteral("# sample rate: %1 Hz").arg(int(fs_))));
    // Its times are the recording's: the live run's start, the place in the file.
    const QString live_start = live_comments.filter(QStringLiteral("# start: ")).value(0);
    QVERIFY(!live_start.isEmpty());
    QVERIFY2(replay_comments.contains(live_start), qPrintable(replay_comments.join('\n')));
    QVERIFY(replay_comments.contains(QStringLiteral("# times: from the recording ") +
                                     QFileInfo(recorded).fileName() +
                                     QStringLiteral(": start from its metadata, elapsed_s its "
                                                    "place in the file")));

    w.close_recording();
    QTRY_VERIFY(w.has_stream());
    Q_UNUSED(status);
  }
};

int main(int argc, char** argv) {
  return quenlit::testing::run_end_to_end<RecordingEndToEndTest>(argc, argv, period());
}

#include "e2e_recording_test.moc"
