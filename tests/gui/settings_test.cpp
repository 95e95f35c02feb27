// The window's stored settings and its Y range fields, against the real INI
// file in a private config folder.
#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>

#include "app/audio_analyzer.h"
#include "app/settings_table.h"
#include "support/isolated_gui_test.h"
#include "support/fake_backend.h"
#include "support/gui_helpers.h"
#include "support/modal_script.h"

using quenlit::AudioAnalyzer;
using quenlit::testing::control;

using quenlit::testing::FakeBackend;

namespace {

// The stored keys, in the order the window writes them, and the controls they belong to.
using quenlit::SettingKind;
using Kind = SettingKind;
const auto& kControls = quenlit::kSettings;

// Used to pick the stored keys out of a written file that may also hold stray ones.
QStringList key_order() {
  QStringList keys;
  for (const quenlit::SettingSpec& c : kControls) keys << QString::fromLatin1(c.key);
  return keys;
}

// The type of each value matters, because differences() compares variants: int for the sliders,
// bool for the check boxes, and text for the fields and the mode box, even where the text is a
// number.
QVariantMap first_run() {
  return {{"fft_val", 18},   {"center_hz", "500"}, {"span_hz", "10"}, {"rf_cal", false},
          {"nrf", "5000"},   {"drf", "5000"},      {"crf", "540"},    {"mode", "LSB"},
          {"num_peaks", 10}, {"avg_val", 10},      {"auto_y", false}, {"vert_labels", false},
          {"exact_peaks", false}, {"clock_ppm", "0"}};
}

// Takes `base` by value, so the caller's map stays as it was. A key in both maps ends up with the
// value from `changes`.
QVariantMap with(QVariantMap base, const QVariantMap& changes) {
  for (auto it = changes.begin(); it != changes.end(); ++it) base[it.key()] = it.value();
  return base;
}

// Reads the controls themselves, not the file, through the same table that names the stored keys.
// The variant types match those in first_run(), so the two maps can be compared directly.
QVariantMap state_of(const AudioAnalyzer& w) {
  QVariantMap state;
  for (const quenlit::SettingSpec& c : kControls) {
    const QString key = QString::fromLatin1(c.key);
    switch (c.kind) {
      case Kind::kSlider:
        state[key] = control<QSlider>(w, c.control)->value();
        break;
      case Kind::kText:
        state[key] = control<QLineEdit>(w, c.control)->text();
        break;
      case Kind::kFlag:
        state[key] = control<QCheckBox>(w, c.control)->isChecked();
        break;
      case Kind::kChoice:
        state[key] = control<QComboBox>(w, c.control)->currentText();
        break;
    }
  }
  return state;
}

// Sets the controls in table order, whatever the order in `values`. It does not check that a
// control took the value: a slider clamps to its range, for example, so a caller that cares
// compares with state_of() afterwards.
void set_state(AudioAnalyzer& w, const QVariantMap& values) {
  for (const quenlit::SettingSpec& c : kControls) {
    const QVariant v = values.value(QString::fromLatin1(c.key));
    // A key missing from `values` gives an invalid variant and leaves its control alone, so a
    // partial map will do. An empty string is valid and does clear a text field.
    if (!v.isValid()) continue;
    switch (c.kind) {
      case Kind::kSlider:
        control<QSlider>(w, c.control)->setValue(v.toInt());
        break;
      case Kind::kText:
        control<QLineEdit>(w, c.control)->setText(v.toString());
        break;
      case Kind::kFlag:
        control<QCheckBox>(w, c.control)->setChecked(v.toBool());
        break;
      case Kind::kChoice:
        control<QComboBox>(w, c.control)->setCurrentText(v.toString());
        break;
    }
  }
}

// Every difference between the controls and `expected`, plus whatever the
// restored values must have set in motion; empty when all agree.
QString differences(AudioAnalyzer& w, const QVariantMap& expected) {
  QStringList out;
  const QVariantMap actual = state_of(w);
  for (const quenlit::SettingSpec& c : kControls) {
    const QString key = QString::fromLatin1(c.key);
    // A key missing from `expected` reads as an invalid variant and is reported as a difference,
    // so `expected` has to name every key of the table.
    if (actual[key] != expected[key]) {
      out << QStringLiteral("%1: '%2', expected '%3'")
                 .arg(key, actual[key].toString(), expected[key].toString());
    }
  }
  // From here on the checks start from the actual control values, not from `expected`. Passing a
  // window's own state_of() therefore tests just the effects of the settings.
  const int fft = actual[QStringLiteral("fft_val")].toInt();
  // The slider holds the power of two: 12 must give a frame length of 1 << 12 = 4096.
  if (w.fft_len() != (1 << fft))
    out << QStringLiteral("frame length %1 for slider %2").arg(w.fft_len()).arg(fft);
  const int avg = actual[QStringLiteral("avg_val")].toInt();
  if (w.accumulator().average_count() != avg)
    out << QStringLiteral("capture averages %1 for Avg %2")
               .arg(w.accumulator().average_count())
               .arg(avg);
  const bool rf = actual[QStringLiteral("rf_cal")].toBool();
  // Most tests never show the window, and isVisible() is false for every child of a hidden window.
  // isVisibleTo() tells whether the frame would appear if the window were shown.
  if (control<QFrame>(w, "cal_frame")->isVisibleTo(&w) != rf)
    out << QStringLiteral("calibration fields shown: %1").arg(!rf);
  const QString label = w.plot()->xAxis->label();
  if (label != (rf ? QStringLiteral("RF (kHz)") : QStringLiteral("Audio (Hz)")))
    out << QStringLiteral("x label '%1'").arg(label);
  return out.join(QStringLiteral("; "));
}

// The [General] entries of a written file, in file order.
QList<QPair<QString, QString>> general_entries(const QByteArray& text) {
  // A list and not a map, so that a key written twice shows up as two entries.
  QList<QPair<QString, QString>> entries;
  QString section;
  for (const QByteArray& raw : text.split('\n')) {
    // Trimming also drops the carriage return of a Windows line ending.
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty()) continue;
    if (line.startsWith(u'[')) {
      section = line;
      continue;
    }
    // Lines before the first header are skipped too, since `section` is still empty there.
    if (section != QStringLiteral("[General]")) continue;
    // Only the first equals sign separates: "nrf=a=b" gives "nrf" and "a=b". Without one, left(-1)
    // returns the whole line as the key and the value is empty.
    const qsizetype eq = line.indexOf(u'=');
    entries.append({line.left(eq), eq < 0 ? QString() : line.mid(eq + 1)});
  }
  return entries;
}

std::shared_ptr<FakeBackend> no_devices() { return std::make_shared<FakeBackend>(); }

// One 48 kHz input playing a 1 kHz tone.
std::shared_ptr<FakeBackend> tone_device() {
  auto fake = std::make_shared<FakeBackend>();
  fake->device_list = {{0, "Fake input", 1, 48000.0}};
  // The time comes from the stream position plus the index in the block, so the sine carries on
  // across block borders without a jump. One cycle takes 48 frames: frame 12 is the peak at 0.5,
  // frame 24 is back at zero.
  fake->source = [](std::int64_t position, float* block, unsigned long frames) {
    for (unsigned long i = 0; i < frames; ++i) {
      const double t = static_cast<double>(position + static_cast<std::int64_t>(i)) / 48000.0;
      block[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * t));
    }
  };
  return fake;
}

QLineEdit* field(const AudioAnalyzer& w, const char* name) { return control<QLineEdit>(w, name); }

}  // namespace

// QTest runs each private slot as a test, calls init() before each one and before each data row,
// and takes the rows from the slot with the same name plus "_data". Tests put a file in place,
// build a window on it, and look at the controls or at the file after closing. `config_` must be
// the folder where QSettings keeps its user INI files, as ini() builds the path from it.
class SettingsTest : public QObject {
  Q_OBJECT

 public:
  explicit SettingsTest(QString config) : config_(std::move(config)) {}

 private slots:
  void init();

  void firstRunUsesDefaultsAndCloseWritesThem();
  void loadsStoredValues_data();
  void loadsStoredValues();
  void storedFrameLengthDecidesFirstStream();
  void damagedFileStartsSensiblyAndIsRewrittenClean_data();
  void damagedFileStartsSensiblyAndIsRewrittenClean();
  void everyValueSurvivesARestart_data();
  void everyValueSurvivesARestart();
  void unwritableFolderLeavesStoredFileIntact();
  void unsavableSettingsAreSaidOnceAtClose_data();
  void unsavableSettingsAreSaidOnceAtClose();

  void yRangeFollowsFields_data();
  void yRangeFollowsFields();
  void yFieldsWaitWhileAutoIsOn();
  void userZoomStaysUntilNextEdit();

 private:
  QString ini() const { return config_ + QStringLiteral("/Quenlit.ini"); }
  // Replaces the whole file. The inner scope closes it before the time stamp is set; bytes flushed
  // at a later close would give the file the current time again.
  void write_ini(const QByteArray& bytes) const {
    {
      QFile f(ini());
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      QCOMPARE(f.write(bytes), bytes.size());
    }
    make_next_window_read_file();
  }
  // QSettings shares one parsed copy of a file within the process and parses
  // it again only when its size or time stamp changed: a new time stamp makes
  // the next window read what is really on disk, as a restarted program would.
  void make_next_window_read_file() const {
    // Counts over the whole process, so no two calls set the same stamp: the first gives 00:00:01,
    // the second 00:00:02. Two files of equal size are thus still told apart.
    static int n = 0;
    QFile f(ini());
    // The file must be open for its time to be set. ReadWrite keeps the contents, where WriteOnly
    // alone would truncate them.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)).addSecs(++n),
                          QFileDevice::FileModificationTime));
  }
  // A file that cannot be opened reads as empty, so a missing file shows up in the callers'
  // comparisons and not as an error here.
  QByteArray read_ini() const {
    QFile f(ini());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QString config_;
};

void SettingsTest::init() {
  // The result is ignored because remove() also fails when there is no file, which is fine. What
  // counts is that none is left, and the next line checks that.
  QFile::remove(ini());
  QVERIFY(!QFile::exists(ini()));
}

void SettingsTest::firstRunUsesDefaultsAndCloseWritesThem() {
  AudioAnalyzer w(no_devices());
  const QString diff = differences(w, first_run());
  QVERIFY2(diff.isEmpty(), qPrintable(diff));

  w.close();
  // On disk as soon as close returns, not only when the window goes away.
  const QByteArray text = read_ini();
  QVERIFY2(text.startsWith("[General]"), text.constData());
  const auto entries = general_entries(text);
  // The map is compared without regard to order, but it would merge a key written twice. The count
  // of `entries` below catches that case.
  QMap<QString, QString> written;
  for (const auto& e : entries) written.insert(e.first, e.second);
  const QMap<QString, QString> expected = {
      {"fft_val", "18"},   {"center_hz", "500"}, {"span_hz", "10"},   {"rf_cal", "false"},
      {"nrf", "5000"},     {"drf", "5000"},      {"crf", "540"},      {"mode", "LSB"},
      {"num_peaks", "10"}, {"avg_val", "10"},    {"auto_y", "false"}, {"vert_labels", "false"},
      {"exact_peaks", "false"}, {"clock_ppm", "0"}};
  QCOMPARE(written, expected);
  // The order of the keys in the file is QSettings' own (sorted by name).
  QCOMPARE(entries.size(), 14);
}

void SettingsTest::loadsStoredValues_data() {
  QTest::addColumn<QByteArray>("file");      // null: no file at all
  QTest::addColumn<QVariantMap>("changes");  // against the first-run values

  // The null array makes the test skip write_ini(), which is not the same as writing an empty
  // file.
  QTest::newRow("missing file") << QByteArray() << QVariantMap{};
  // A file written before the "Exact" box and the clock field existed loads as it did then.
  QTest::newRow("every key of the older versions")
      << QByteArray(
             "[General]\nfft_val=12\ncenter_hz=7000\nspan_hz=250\nrf_cal=true\nnrf=7100\n"
             "drf=7100.5\ncrf=7050\nmode=USB\nnum_peaks=3\navg_val=42\nauto_y=true\n"
             "vert_labels=true\n")
      << QVariantMap{{"fft_val", 12},  {"center_hz", "7000"}, {"span_hz", "250"},
                     {"rf_cal", true}, {"nrf", "7100"},       {"drf", "7100.5"},
                     {"crf", "7050"},  {"mode", "USB"},       {"num_peaks", 3},
                     {"avg_val", 42},  {"auto_y", true},      {"vert_labels", true}};
  QTest::newRow("exact on") << QByteArray("[General]\nexact_peaks=true\n")
                            << QVariantMap{{"exact_peaks", true}};
  // Stored as typed, whether the field can use it or not.
  QTest::newRow("clock as typed") << QByteArray("[General]\nclock_ppm=-12.5000\n")
                                  << QVariantMap{{"clock_ppm", "-12.5000"}};
  QTest::newRow("clock beyond its range") << QByteArray("[General]\nclock_ppm=5000\n")
                                          << QVariantMap{{"clock_ppm", "5000"}};
  // Numbers out of range go to the nearest end and not back to the default: 25 becomes 21, 31
  // becomes 30 and 1000 becomes 100.
  QTest::newRow("integers above range")
      << QByteArray("[General]\nfft_val=25\nnum_peaks=31\navg_val=1000\n")
      << QVariantMap{{"fft_val", 21}, {"num_peaks", 30}, {"avg_val", 100}};
  QTest::newRow("integers below range")
      << QByteArray("[General]\nfft_val=9\nnum_peaks=0\navg_val=-5\n")
      << QVariantMap{{"fft_val", 10}, {"num_peaks", 1}, {"avg_val", 1}};
  // Too long for any integer type, yet still numbers: the sign decides which end they go to. A
  // plain failed conversion would give the defaults 18 and 10 instead.
  QTest::newRow("integers beyond 64 bits")
      << QByteArray("[General]\nfft_val=99999999999999999999\nnum_peaks=-99999999999999999999\n")
      << QVariantMap{{"fft_val", 21}, {"num_peaks", 1}};
  // These give the defaults 18, 10 and 10. In particular 12.5 is not cut down to 12, and an empty
  // value does not count as zero.
  QTest::newRow("integers not whole numbers")
      << QByteArray("[General]\nfft_val=abc\nnum_peaks=12.5\navg_val=\n") << QVariantMap{};
  QTest::newRow("flags in any case")
      << QByteArray("[General]\nrf_cal=TRUE\nauto_y=True\nvert_labels=tRuE\nexact_peaks=TRUE\n")
      << QVariantMap{
             {"rf_cal", true}, {"auto_y", true}, {"vert_labels", true}, {"exact_peaks", true}};
  QTest::newRow("flags other than true")
      << QByteArray("[General]\nrf_cal=1\nauto_y=yes\nvert_labels=on\nexact_peaks=1\n")
      << QVariantMap{};
  // The mode must match exactly, unlike the flags, so "usb" leaves the default LSB.
  QTest::newRow("mode in other case") << QByteArray("[General]\nmode=usb\n") << QVariantMap{};
  // Text fields keep whatever is stored. An empty value that is present gives an empty field, not
  // the default "10".
  QTest::newRow("texts that are not numbers")
      << QByteArray("[General]\ncenter_hz=abc\nspan_hz=\nnrf=x y\ndrf=-\ncrf=1.2.3\n")
      << QVariantMap{
             {"center_hz", "abc"}, {"span_hz", ""}, {"nrf", "x y"}, {"drf", "-"}, {"crf", "1.2.3"}};
  // The INI reader splits an unquoted value at commas; the text must come back whole.
  QTest::newRow("commas written by hand") << QByteArray("[General]\ncenter_hz=7,050\nnrf=a,,b\n")
                                          << QVariantMap{{"center_hz", "7,050"}, {"nrf", "a,,b"}};
  // What the file cannot hold is not kept, so that the text reads back the same
  // after the next save: byte-order marks anywhere, and half a surrogate pair.
  QTest::newRow("byte-order marks")
      << QByteArray("[General]\ncenter_hz=\xef\xbb\xbf" "7000\nnrf=\\x1\xef\xbb\xbfx\xef\xbb\xbfy\n")
      << QVariantMap{{"center_hz", "7000"}, {"nrf", QStringLiteral("\x01xy")}};
  // A surrogate without its partner comes back as U+FFFD. The four raw bytes at the end of nrf are
  // a complete emoji in UTF-8 and must survive next to the broken half.
  QTest::newRow("half surrogate pairs")
      << QByteArray("[General]\ncenter_hz=\\xdb68\\v3\nnrf=a\\xdc00\xf0\x9f\x98\x80\n")
      << QVariantMap{{"center_hz", QStringLiteral("\uFFFD\v3")},
                     {"nrf", QStringLiteral("a\uFFFD\U0001F600")}};
  // Sliders, flags and the mode fall back to their defaults, so only the five text fields appear
  // as changes. The last character of avg_val is the letter O, which makes it no number.
  QTest::newRow("garbage in every key")
      << QByteArray(
             "[General]\nfft_val=zz\ncenter_hz=??\nspan_hz=~~\nrf_cal=maybe\nnrf=%%\n"
             "drf=!\ncrf=0x1F\nmode=AM\nnum_peaks=--5\navg_val=1O\nauto_y=truth\n"
             "vert_labels=\n")
      << QVariantMap{
             {"center_hz", "??"}, {"span_hz", "~~"}, {"nrf", "%%"}, {"drf", "!"}, {"crf", "0x1F"}};
  // Keys ahead of any section header count as belonging to [General].
  QTest::newRow("no section header")
      << QByteArray("fft_val=12\nmode=USB\nrf_cal=true\n")
      << QVariantMap{{"fft_val", 12}, {"mode", "USB"}, {"rf_cal", true}};
  QTest::newRow("keys in another section")
      << QByteArray("[Quenlit]\nfft_val=12\nmode=USB\nrf_cal=true\n") << QVariantMap{};
}

void SettingsTest::loadsStoredValues() {
  QFETCH(QByteArray, file);
  QFETCH(QVariantMap, changes);
  // Tests for null and not for empty: an empty array would still be written, as a file of no
  // bytes.
  if (!file.isNull()) write_ini(file);

  AudioAnalyzer w(no_devices());
  const QString diff = differences(w, with(first_run(), changes));
  QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void SettingsTest::storedFrameLengthDecidesFirstStream() {
  write_ini("[General]\nfft_val=12\n");
  const auto fake = tone_device();
  AudioAnalyzer w(fake);
  QCOMPARE(w.fft_len(), 4096);
  QCOMPARE(fake->opened, 0);  // the stream is opened a moment after the window

  // Runs the event loop until the stream opens, up to QTest's time limit. Without it the delayed
  // opening would never get its turn.
  QTRY_COMPARE(fake->opened, 1);
  QTRY_VERIFY(w.accumulator().buffered() > 0);
  const auto spectrum = w.accumulator().latest();
  QVERIFY(spectrum);
  QCOMPARE(spectrum->fft_len, 4096);
  // A real transform of 4096 samples has 4096 / 2 + 1 = 2049 bins, counting both zero and half the
  // sample rate.
  QCOMPARE(spectrum->db.size(), std::size_t{2049});
  // Not a stream at the default length that was then replaced.
  QCOMPARE(fake->opened, 1);
}

// The rows give no expected values. The test only asks that the window starts in a consistent
// state, saves it in clean form and loads the same state again.
void SettingsTest::damagedFileStartsSensiblyAndIsRewrittenClean_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::newRow("empty file") << QByteArray("");
  QTest::newRow("junk lines and stray values") << QByteArray(
      "[General\nno equals sign\n=7\n[[]]\n[General]\nfft_val==12\ncenter_hz=\"unclosed\n"
      "span_hz=a\\\nmode=\\x\nnum_peaks=1 2\n");
  // Which of the repeated values wins is left open; the rewritten file must hold each key just
  // once.
  QTest::newRow("duplicate keys and sections") << QByteArray(
      "[General]\nfft_val=12\nfft_val=14\nmode=USB\nmode=usb\n[Other]\nx=1\n"
      "[General]\nfft_val=16\nrf_cal=true\nrf_cal=false\n");
  // QSettings uses the @ forms to store values that are not strings, so the reader may be handed a
  // byte array, a rectangle or an invalid variant where it looks for text or a number.
  QTest::newRow("typed values of Qt's own syntax") << QByteArray(
      "[General]\nfft_val=@Invalid()\ncenter_hz=@ByteArray(\\0\\x1\\xff)\n"
      "rf_cal=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5\\xff)\nnum_peaks=@Variant(junk)\n"
      "avg_val=@Rect(1 2 3 4)\nmode=@Size(1 2)\n");
  QByteArray binary("[General]\n");
  // Every byte value once, which includes line breaks, brackets and the equals sign, so the reader
  // sees broken lines as well as odd characters.
  for (int i = 0; i < 256; ++i) binary.append(static_cast<char>(i));
  // The length is given because the bytes contain zeros, and appending a plain C string would stop
  // at the first one.
  binary.append("\nfft_val=\x01\x02\ncenter_hz=\xc3\x28\xff\xfe\nnrf=\0\0\0", 33);
  binary.append("\nspan_hz=\x80\x81\n");
  QTest::newRow("binary bytes") << binary;
}

void SettingsTest::damagedFileStartsSensiblyAndIsRewrittenClean() {
  QFETCH(QByteArray, file);
  write_ini(file);

  QVariantMap at_close;
  {
    // The window lives in its own scope, so it is gone before the file is read and before the
    // second window starts.
    AudioAnalyzer w(no_devices());
    const QVariantMap state = state_of(w);
    // Whatever was understood must also have been applied.
    const QString applied = differences(w, state);
    QVERIFY2(applied.isEmpty(), qPrintable(applied));
    QVERIFY(QStringList({"LSB", "USB"}).contains(state[QStringLiteral("mode")].toString()));
    at_close = state;
    w.close();
  }

  // Each key once, in a form that reads back without help.
  const QByteArray text = read_ini();
  const auto entries = general_entries(text);
  QMap<QString, QString> written;
  for (const auto& e : entries) {
    // Stray keys of the damaged file may still be there after the save; only those in the table
    // are checked.
    if (key_order().contains(e.first)) {
      QVERIFY2(!written.contains(e.first), qPrintable(e.first));
      written.insert(e.first, e.second);
    }
  }
  QCOMPARE(written.size(), 14);
  // Digits alone are enough for the three sliders, whose smallest values are 10, 1 and 1, so no
  // sign can occur.
  const QRegularExpression whole(QStringLiteral("^\\d+$"));
  const QRegularExpression flag(QStringLiteral("^(true|false)$"));
  for (const char* k : {"fft_val", "num_peaks", "avg_val"})
    QVERIFY2(whole.match(written[QString::fromLatin1(k)]).hasMatch(), k);
  for (const char* k : {"rf_cal", "auto_y", "vert_labels", "exact_peaks"})
    QVERIFY2(flag.match(written[QString::fromLatin1(k)]).hasMatch(), k);
  QVERIFY(QStringList({"LSB", "USB"}).contains(written[QStringLiteral("mode")]));

  // Makes the second window parse the file, so that it cannot simply be handed the values
  // QSettings still has in memory.
  make_next_window_read_file();
  AudioAnalyzer again(no_devices());
  const QString diff = differences(again, at_close);
  QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void SettingsTest::everyValueSurvivesARestart_data() {
  QTest::addColumn<QVariantMap>("values");
  // The texts use what has a meaning in an INI file: commas, quotes, backslashes, semicolons,
  // brackets, outer blanks and characters beyond ASCII. Each must come back exactly as typed, so
  // every row names all the keys.
  QTest::newRow("odd values") << QVariantMap{{"fft_val", 21},
                                             {"center_hz", "1,5 kHz"},
                                             {"span_hz", "  wide  "},
                                             {"rf_cal", true},
                                             {"nrf", "a=b; c"},
                                             {"drf", "\"q\" \\ [x] #1"},
                                             {"crf", QString::fromUtf8("Ω540 µ")},
                                             {"mode", "USB"},
                                             {"num_peaks", 1},
                                             {"avg_val", 100},
                                             {"auto_y", true},
                                             {"vert_labels", true},
                                             {"exact_peaks", true}, {"clock_ppm", " 1e1 "}};
  // Texts that could be taken for something else: "@Invalid()" for a typed value, "true" for a
  // flag, and an empty field for a missing key, which would bring back the default "500".
  QTest::newRow("other ends") << QVariantMap{
      {"fft_val", 10},       {"center_hz", ""}, {"span_hz", "-0"}, {"rf_cal", false},
      {"nrf", "@Invalid()"}, {"drf", "true"},   {"crf", "=\t;"},   {"mode", "LSB"},
      {"num_peaks", 30},     {"avg_val", 1},    {"auto_y", false}, {"vert_labels", false},
      {"exact_peaks", false}, {"clock_ppm", ""}};
}

void SettingsTest::everyValueSurvivesARestart() {
  QFETCH(QVariantMap, values);
  {
    AudioAnalyzer w(no_devices());
    set_state(w, values);
    QCOMPARE(state_of(w), values);  // the table itself is settable
    w.close();
  }
  make_next_window_read_file();
  AudioAnalyzer again(no_devices());
  const QString diff = differences(again, values);
  QVERIFY2(diff.isEmpty(),
           qPrintable(diff + QStringLiteral("\nfile:\n") + QString::fromUtf8(read_ini())));
}

void SettingsTest::unwritableFolderLeavesStoredFileIntact() {
  write_ini("[General]\nfft_val=12\ncenter_hz=7000\nmode=USB\nnum_peaks=4\n");
  // Taken from the disk before the window exists, as the bytes that must still be there at the
  // end.
  const QByteArray stored = read_ini();

  // Undone however the test ends, or every later test would fail to save. The
  // process keeps the unsaved values in QSettings' shared cache and would hand
  // them to the next window; writing them out empties that cache.
  struct Restore {
    QString dir;
    ~Restore() {
      // The folder has to be writable again before the sync below, or the cached values could not
      // be written out.
      QFile::setPermissions(
          dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quenlit"), QString())
          .sync();
    }
  } restore{config_};

  // Built while the folder is still writable. It is held by pointer so that it can be destroyed in
  // mid-test, before the file is compared. As it is declared after `restore`, it also goes first
  // when the test ends early.
  auto w = std::make_unique<AudioAnalyzer>(no_devices());
  set_state(*w, {{"center_hz", "1234"}, {"num_peaks", 20}, {"rf_cal", true}});
  QVERIFY(QFile::setPermissions(config_, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                             QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                             QFileDevice::ReadOther | QFileDevice::ExeOther));
  {
    QFile probe(config_ + QStringLiteral("/probe"));
    // Root may write whatever the permission bits say, and then there is no failure to test. QSKIP
    // returns from the function, so `restore` still gives the permissions back.
    if (probe.open(QIODevice::WriteOnly)) {
      probe.remove();
      QSKIP("permission bits do not stop this user (root) from writing; run as another user");
    }
  }

  // The failure is said in a message box, which is closed.
  quenlit::testing::answer_modals([&] { w->close(); });
  // A failed save must not touch the controls: the window still shows what was set.
  QCOMPARE(state_of(*w)[QStringLiteral("center_hz")].toString(), QStringLiteral("1234"));
  w.reset();  // the settings object syncs once more on the way out

  QCOMPARE(read_ini(), stored);
  // Hidden files are listed too, so a temporary or lock file left over from the failed save would
  // be found.
  QCOMPARE(QDir(config_).entryList(QDir::Files | QDir::Hidden), QStringList{"Quenlit.ini"});
}

namespace {

// A Qt message handler is a plain function and can carry no data of its own, so the list to fill
// is reached through this pointer. While it is null, nothing is collected.
QStringList* warnings = nullptr;
QtMessageHandler earlier_handler = nullptr;

// Passes every message on to the handler that was installed before, so the usual test output and
// checks still see it.
void keep_warnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (warnings && type == QtWarningMsg) *warnings << text;
  earlier_handler(type, context, text);
}

}  // namespace

void SettingsTest::unsavableSettingsAreSaidOnceAtClose_data() {
  QTest::addColumn<bool>("file_is_a_folder");  // otherwise its folder's parent is a file
  QTest::newRow("the file is a folder") << true;
  QTest::newRow("the folder is under a file") << false;
}

// Both fail for root too. The window still closes, and the user learns that
// the values set are not kept: once, however often the settings sync after.
void SettingsTest::unsavableSettingsAreSaidOnceAtClose() {
  QFETCH(bool, file_is_a_folder);
  const QString blocker = config_ + QStringLiteral("/blocker");
  // Declared first and so destroyed last, after the window and the warning list. The order inside
  // matters as well: the path is set back and both obstacles are removed before the sync, which
  // could not write otherwise.
  struct Restore {
    QString config, ini, blocker;
    ~Restore() {
      qInstallMessageHandler(earlier_handler);
      warnings = nullptr;
      QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
      QDir(ini).removeRecursively();
      QFile::remove(blocker);
      // Writes out what the shared cache kept, as in the test above.
      QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quenlit"), QString())
          .sync();
    }
  } restore{config_, ini(), blocker};

  QString path = ini();
  // The system's words: opening a folder as a file is refused as such on
  // Windows.
#ifdef Q_OS_WIN
  QString reason = QStringLiteral("Access denied.");
#else
  QString reason = QStringLiteral("Is a directory");
#endif
  if (file_is_a_folder) {
    // Creates a folder under the very name of the settings file, so it can be neither read nor
    // replaced as a file.
    QVERIFY(QDir().mkpath(ini()));
  } else {
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The path applies to QSettings objects created later, so it has to be set before the window
    // is built. As `blocker` is a file, the folder "inner" cannot be made beneath it.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       blocker + QStringLiteral("/inner"));
    path = blocker + QStringLiteral("/inner/Quenlit.ini");
    reason = QStringLiteral("Not a directory");
  }
  QStringList seen_warnings;
  warnings = &seen_warnings;
  earlier_handler = qInstallMessageHandler(keep_warnings);

  auto w = std::make_unique<AudioAnalyzer>(no_devices());
  w->show();
  set_state(*w, {{"center_hz", "1234"}});
  // The window is closed and destroyed inside the call, so a second message box from the sync at
  // destruction would be counted too.
  const auto seen = quenlit::testing::answer_modals([&] {
    w->close();
    w.reset();
  });
  const QString text = QStringLiteral("Could not save the settings to %1: %2")
                           .arg(QDir::toNativeSeparators(path), reason);
  QCOMPARE(seen.size(), std::size_t{1});
  QCOMPARE(seen[0].title, QStringLiteral("Settings"));
  QCOMPARE(seen[0].label, text);
  // Other warnings from Qt are filtered out. Exactly one about the settings may remain, with the
  // same words as the message box.
  QCOMPARE(seen_warnings.filter(QStringLiteral("settings")), QStringList{text});
}

void SettingsTest::yRangeFollowsFields_data() {
  QTest::addColumn<QString>("min");  // null: left alone
  QTest::addColumn<QString>("max");
  QTest::addColumn<bool>("typed");  // keystrokes into an emptied field, else setText
  QTest::addColumn<double>("lower");
  QTest::addColumn<double>("upper");

  // A null string, which the test tells apart from "": null skips the field, while "" empties it.
  const QString keep;
  QTest::newRow("min set") << "-90" << keep << false << -90.0 << 0.0;
  QTest::newRow("max set") << keep << "-10" << false << -120.0 << -10.0;
  QTest::newRow("min typed") << "-75" << keep << true << -75.0 << 0.0;
  // The steps on the way include "1e", which is no number. Only the end of the typing is checked,
  // where "1e1" gives 10.
  QTest::newRow("max typed with exponent") << keep << "1e1" << true << -120.0 << 10.0;
  QTest::newRow("blanks around") << " -60 " << keep << false << -60.0 << 0.0;
  QTest::newRow("min not a number") << "abc" << keep << false << -120.0 << 0.0;
  QTest::newRow("max emptied") << keep << "" << false << -120.0 << 0.0;
  // A range needs its lower end strictly below its upper one, so 0 to 0 is refused and -120 to 0
  // stays.
  QTest::newRow("min equals max") << "0" << keep << false << -120.0 << 0.0;
  QTest::newRow("min above max") << "5" << keep << false << -120.0 << 0.0;
  QTest::newRow("decimal comma") << "-50,5" << keep << false << -120.0 << 0.0;
  // Reads as a number but is too large for a double, so it is refused like the infinity in the
  // next row.
  QTest::newRow("overflowing") << "-1e999" << keep << false << -120.0 << 0.0;
  QTest::newRow("not a finite number") << "-inf" << keep << false << -120.0 << 0.0;
  // The second edit crosses the first: the range stays where the first left it.
  QTest::newRow("max below new min") << "-200"
                                     << "-300" << false << -200.0 << 0.0;
  QTest::newRow("both typed") << "-140"
                              << "-20" << true << -140.0 << -20.0;
}

void SettingsTest::yRangeFollowsFields() {
  QFETCH(QString, min);
  QFETCH(QString, max);
  QFETCH(bool, typed);
  QFETCH(double, lower);
  QFETCH(double, upper);

  AudioAnalyzer w(no_devices());
  QCOMPARE(w.plot()->yAxis->range().lower, -120.0);
  QCOMPARE(w.plot()->yAxis->range().upper, 0.0);

  // Key clicks are added to the text already there, so the typed variant clears the field first.
  // It then passes through each partial text, such as "-" and "-7" on the way to "-75", while
  // setText() changes the field in one step.
  const auto edit = [&](const char* name, const QString& text) {
    if (text.isNull()) return;
    QLineEdit* f = field(w, name);
    if (typed) {
      f->clear();
      QTest::keyClicks(f, text);
    } else {
      f->setText(text);
    }
  };
  // The minimum always comes first. The row with -200 and -300 relies on this: -200 is accepted
  // against the old maximum 0, and then -300 is refused for lying below it.
  edit("y_min_input", min);
  edit("y_max_input", max);
  QCOMPARE(w.plot()->yAxis->range().lower, lower);
  QCOMPARE(w.plot()->yAxis->range().upper, upper);
}

void SettingsTest::yFieldsWaitWhileAutoIsOn() {
  AudioAnalyzer w(no_devices());
  auto* autoy = control<QCheckBox>(w, "auto_y_cb");
  autoy->setChecked(true);
  w.plot()->yAxis->setRange(-33.0, -3.0);  // as an automatic range would leave it

  // Both fields change while Auto is on. The range must ignore them now, but they must count once
  // Auto is switched off.
  field(w, "y_min_input")->setText(QStringLiteral("-80"));
  QTest::keyClicks(field(w, "y_max_input"), QStringLiteral("5"));  // "05"
  QCOMPARE(w.plot()->yAxis->range().lower, -33.0);
  QCOMPARE(w.plot()->yAxis->range().upper, -3.0);

  autoy->setChecked(false);  // the fields take over again
  QCOMPARE(w.plot()->yAxis->range().lower, -80.0);
  QCOMPARE(w.plot()->yAxis->range().upper, 5.0);

  // Switching off with fields that cannot be used leaves the range alone.
  autoy->setChecked(true);
  // One unusable field is enough: the maximum still reads as 5, yet the range is not changed by
  // half.
  field(w, "y_min_input")->setText(QStringLiteral("x"));
  w.plot()->yAxis->setRange(-33.0, -3.0);
  autoy->setChecked(false);
  QCOMPARE(w.plot()->yAxis->range().lower, -33.0);
  QCOMPARE(w.plot()->yAxis->range().upper, -3.0);
}

void SettingsTest::userZoomStaysUntilNextEdit() {
  // The shortest frame, 1 << 10 = 1024 samples or about 21 ms at 48 kHz, so that new spectra
  // arrive quickly.
  write_ini("[General]\nfft_val=10\ncenter_hz=1000\nspan_hz=500\n");
  AudioAnalyzer w(tone_device());
  QTRY_VERIFY(w.accumulator().buffered() > 0);
  w.update_ui();
  QCOMPARE(w.plot()->yAxis->range().lower, -120.0);
  QCOMPARE(w.plot()->yAxis->range().upper, 0.0);

  w.plot()->yAxis->setRange(-80.0, -20.0);  // a wheel zoom
  const std::uint64_t seen = w.accumulator().latest()->serial;
  // Waits until the serial has gone up by at least three, so the update below has new data to draw
  // and is not a repeat of the last one.
  QTRY_VERIFY(w.accumulator().latest()->serial > seen + 2);
  w.update_ui();
  QCOMPARE(w.plot()->yAxis->range().lower, -80.0);
  QCOMPARE(w.plot()->yAxis->range().upper, -20.0);

  // An edit applies both fields, not just the one touched: the lower end goes from the zoomed -80
  // back to the -120 still in its field.
  field(w, "y_max_input")->setText(QStringLiteral("-10"));
  QCOMPARE(w.plot()->yAxis->range().lower, -120.0);
  QCOMPARE(w.plot()->yAxis->range().upper, -10.0);
}

// The type is handed over instead of an object, because a SettingsTest can only be built once its
// config folder is known.
int main(int argc, char** argv) { return quenlit::testing::run_isolated<SettingsTest>(argc, argv); }

#include "settings_test.moc"
