// What a row's tooltip tells of its file: the probe, the movie size estimated from the
// duration the file claims, and the reading of the file on a thread other than the window's.
#include "ui/input_info.h"

#include <sys/stat.h>

#include <QHelpEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>
#include <atomic>
#include <limits>
#include <thread>

#include "ui/main_window.h"
#include "ui/queue_model.h"

class InputInfoTest : public QObject {
  Q_OBJECT

  QTemporaryDir settingsDir_;

 private slots:
  void initTestCase() {
    qputenv("QUILLMARSH_SETTINGS", settingsDir_.filePath("settings.ini").toLocal8Bit());
  }

  void estimateGrowsWithTheDurationAndSurvivesAbsurdOnes() {
    const qm::ConversionSettings settings;
    constexpr int64_t kSecond = 10000000;
    const int64_t oneSecond = qm::EstimatedMovieBytes(settings, kSecond);
    QVERIFY(oneSecond > 0);
    QCOMPARE(qm::EstimatedMovieBytes(settings, 90 * kSecond), 90 * oneSecond);
    QCOMPARE(qm::EstimatedMovieBytes(settings, kSecond + kSecond / 2), oneSecond * 3 / 2);
    QCOMPARE(qm::EstimatedMovieBytes(settings, 0), int64_t{0});
    QCOMPARE(qm::EstimatedMovieBytes(settings, -kSecond), int64_t{0});
    // A damaged header can claim any duration; the estimate stays a large positive number
    // instead of overflowing.
    const int64_t longest = std::numeric_limits<int64_t>::max();
    const int64_t huge = qm::EstimatedMovieBytes(settings, longest);
    QCOMPARE(huge, oneSecond * (longest / kSecond) + oneSecond * (longest % kSecond) / kSecond);
    QVERIFY(huge > qm::EstimatedMovieBytes(settings, longest / 2));
  }

  void probeRefusesWhatIsNoPlainFileAtOnce() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Opening a pipe nobody writes to would hold up the reader for good, and the process at
    // its end.
    const QByteArray pipe = dir.filePath("waiting.avi").toLocal8Bit();
    QCOMPARE(mkfifo(pipe.constData(), 0600), 0);
    for (const std::string& path :
         {pipe.toStdString(), dir.path().toStdString(), dir.filePath("absent.avi").toStdString()}) {
      const qm::InputInfo info = qm::ProbeInput(path);
      QVERIFY2(!info.readable, path.c_str());
      QVERIFY2(!info.problem.empty(), path.c_str());
    }
  }

  // A file that takes long to read (a slow disk, played by a probe that waits until told)
  // is read off the window's thread: meanwhile the window handles its events and the row's
  // tooltip says the details are coming; then the tooltip up shows them.
  void detailsAreReadOffTheWindowThread() {
    std::atomic<bool> release{false};
    std::atomic<int> probes{0};
    std::atomic<bool> probedOnTheWindowThread{false};
    qm::InputInfo slowInfo;
    slowInfo.readable = true;
    slowInfo.durationHns = 90 * int64_t{10000000};
    slowInfo.width = 320;
    slowInfo.height = 240;
    slowInfo.framesPerSecond = 25;
    qm::DesktopHooks hooks;
    hooks.probeInput = [&](const std::string&) {
      if (QThread::currentThread() == qApp->thread()) probedOnTheWindowThread = true;
      ++probes;
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return slowInfo;
    };
    qm::ConversionSettings settings;
    settings.outputFolder = settingsDir_.filePath("out/").toStdString();
    auto window = std::make_unique<qm::MainWindow>(settings, hooks);
    const QString path = settingsDir_.filePath("slow disk.avi");
    QVERIFY(window->addFile(path));
    window->resize(800, 600);
    window->show();

    const auto details = [&window] { return window->rowDetails(window->queue().row(0)); };
    QCOMPARE(details(), path + "\nReading file details\u2026");
    // The tooltip comes up with the stand-in while the file is being read.
    QTableView* view = window->queueView();
    const QPoint itemPos = view->visualRect(window->queue().index(0, 0)).center();
    QCursor::setPos(view->viewport()->mapToGlobal(itemPos));
    QHelpEvent help(QEvent::ToolTip, itemPos, view->viewport()->mapToGlobal(itemPos));
    QCoreApplication::sendEvent(view->viewport(), &help);
    const bool tipShown = QToolTip::isVisible();
    if (tipShown) QVERIFY(QToolTip::text().endsWith("Reading file details\u2026"));
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(5);
    QTRY_VERIFY(ticks >= 5);
    QCOMPARE(details(), path + "\nReading file details\u2026");
    QCOMPARE(probes.load(), 1);  // asked for again, read once

    release = true;
    const QString known = qm::InputToolTip(path.toStdString(), slowInfo, settings);
    QTRY_COMPARE(details(), known);
    QVERIFY(known.contains("Duration: 1:30"));
    QVERIFY(!probedOnTheWindowThread.load());
    QCOMPARE(probes.load(), 1);
    if (tipShown) QTRY_COMPARE(QToolTip::text(), known);
  }
};

QTEST_MAIN(InputInfoTest)
#include "input_info_test.moc"
