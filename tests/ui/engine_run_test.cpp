// Runs the queue with the real conversion engine on short clips made with the ffmpeg
// command line: row results and dialogs, cancel during a run, closing mid-run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "support/media_fixtures.h"
#include "ui/closing_runs.h"
#include "ui/command_ids.h"
#include "ui/main_window.h"
#include "ui/queue_model.h"
#include "ui/status_line.h"

namespace {

bool MakeClip(const QString& path, int seconds, const QString& size) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg",
               {"-v", "error", "-y", "-f", "lavfi", "-i",
                QString("testsrc2=size=%1:rate=25:duration=%2").arg(size).arg(seconds), "-f",
                "lavfi", "-i", QString("sine=frequency=440:duration=%1").arg(seconds), "-c:v",
                "mpeg4", "-q:v", "5", "-c:a", "pcm_s16le", path});
  return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// Opens a named pipe for writing and closes it again when it goes, so that a reader still
// waiting for a writer gets the end of the file and no test is left hanging.
class PipeUnblocker {
 public:
  explicit PipeUnblocker(QString path) : path_(std::move(path)) {}
  ~PipeUnblocker() {
    const int fd = open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }

 private:
  QString path_;
};

}  // namespace

class EngineRunTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir temp_;
  QStringList events_;
  std::shared_ptr<qm::ClosingRuns> closingRuns_;
  std::unique_ptr<qm::MainWindow> window_;

  QStringList statuses() const {
    QStringList statuses;
    for (int row = 0; row < window_->rowCount(); ++row) {
      statuses << window_->rowText(row, qm::ColumnStatus);
    }
    return statuses;
  }

 private slots:
  void initTestCase() {
    qputenv("QUILLMARSH_SETTINGS", temp_.filePath("settings.ini").toLocal8Bit());
    QVERIFY(MakeClip(temp_.filePath("short.avi"), 2, "160x120"));
    // Long enough that the first once-a-second status comes well before the end.
    QVERIFY(MakeClip(temp_.filePath("long.avi"), 120, "320x240"));
    QFile bad(temp_.filePath("bad.avi"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("this is not a movie");
    // The same clip once more, from another folder: the queue takes each file only once.
    QVERIFY(QDir().mkpath(temp_.filePath("again")));
    QVERIFY(QFile::copy(temp_.filePath("short.avi"), temp_.filePath("again/short.avi")));
  }

  void init() {
    events_.clear();
    qm::ConversionSettings settings;
    settings.outputFolder = temp_.filePath("out/").toStdString();
    QDir().mkpath(temp_.filePath("out/100MNV01"));
    QDir().mkpath(temp_.filePath("out/100ANV01"));
    qm::DesktopHooks hooks;
    closingRuns_ = std::make_shared<qm::ClosingRuns>();
    hooks.closingRuns = closingRuns_;
    hooks.shutdown = [this] { events_ << "power off"; };
    hooks.failureNotice = [this](QWidget*) { events_ << "notice"; };
    hooks.completion = [this](QWidget*, qm::PspDevice*, const std::string&) {
      events_ << "completion";
      return qm::CompletionChoice{};
    };
    window_ = std::make_unique<qm::MainWindow>(settings, hooks);
  }
  void cleanup() {
    window_.reset();
    closingRuns_->waitAll();
  }

  void middleRowUnopenable() {
    for (const char* name : {"short.avi", "bad.avi", "again/short.avi"}) {
      window_->addFile(temp_.filePath(name));
    }
    window_->runCommand(qm::CmdStartConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 120000);
    QCOMPARE(statuses()[0], QString("Completed"));
    // The short reason in the row leaves out the path the row shows anyway, and the
    // library's words; the tooltip has them all.
    QCOMPARE(statuses()[1], QString("Failed: cannot be read"));
    QCOMPARE(statuses()[2], QString("Completed"));
    QCOMPARE(events_, QStringList({"notice", "completion"}));
    QVERIFY(QFile::exists(temp_.filePath("out/100MNV01/short.mp4")));
    QVERIFY(QFile::exists(temp_.filePath("out/100MNV01/short-2.mp4")));
    QCOMPARE(window_->statusLine()->text(), QString("2 converted, 1 failed"));
  }

  void rowDetailsDescribeTheFile() {
    window_->addFile(temp_.filePath("short.avi"));
    window_->addFile(temp_.filePath("bad.avi"));
    // The files are read on the reader's thread; the first answer stands in meanwhile.
    const auto details = [this](int row) { return window_->rowDetails(window_->queue().row(row)); };
    details(0);
    details(1);
    QTRY_VERIFY_WITH_TIMEOUT(!details(0).endsWith("Reading file details\u2026"), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!details(1).endsWith("Reading file details\u2026"), 60000);
    const QStringList lines = details(0).split('\n');
    QCOMPARE(lines.value(0), temp_.filePath("short.avi"));
    QCOMPARE(lines.value(1), QString("Duration: 0:02"));
    QVERIFY2(lines.value(2).startsWith(QString("Picture: 160 \u00d7 120, 25.00 frames/s")),
             qPrintable(lines.join(" | ")));
    // 2 s at the default 768 + 128 kbit/s
    QVERIFY2(lines.value(3).startsWith("Estimated movie size: 0.2 MB"),
             qPrintable(lines.join(" | ")));
    const QString bad = details(1);
    QVERIFY2(bad.startsWith(temp_.filePath("bad.avi") + "\n") && bad.contains("cannot be read"),
             qPrintable(bad));
  }

  void cancelDuringSecondRow() {
    for (const char* name : {"short.avi", "long.avi", "again/short.avi"}) {
      window_->addFile(temp_.filePath(name));
    }
    window_->runCommand(qm::CmdStartConvert);
    QTRY_VERIFY_WITH_TIMEOUT(window_->statusLine()->text().startsWith("(2/3)"), 120000);
    window_->runCommand(qm::CmdCancelConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 120000);
    QCOMPARE(statuses()[0], QString("Completed"));
    QVERIFY(statuses()[1] == "Canceled" || statuses()[1] == "Completed");
    QCOMPARE(statuses()[2], QString());
    QCOMPARE(events_, QStringList{});
    QVERIFY(window_->isCommandEnabled(qm::CmdStartConvert));
  }

  // The window's thread never opens an input: a named pipe without a writer holds up the
  // job's probe only, the window goes on handling events, and Cancel ends the job.
  void blockedProbeLeavesTheWindowFree() {
    const QString pipe = temp_.filePath("pipe.avi");
    QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    PipeUnblocker unblock(pipe);
    QVERIFY(window_->addFile(pipe));
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start(20);
    window_->runCommand(qm::CmdStartConvert);
    QTest::qWait(1000);
    // Some 50 ticks were due; a window thread waiting on the pipe would see none.
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY(window_->converting());
    QCOMPARE(statuses()[0], QString("0%"));
    window_->runCommand(qm::CmdCancelConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
    QVERIFY2(statuses()[0] == "Canceled" || statuses()[0].startsWith("Failed"),
             qPrintable(statuses()[0]));
    QCOMPARE(events_, QStringList{});
  }

  void closingMidRun() {
    window_->addFile(temp_.filePath("long.avi"));
    window_->show();
    window_->runCommand(qm::CmdStartConvert);
    QTRY_VERIFY_WITH_TIMEOUT(window_->statusLine()->text().startsWith("(1/1)  "), 120000);
    QVERIFY(window_->close());
    window_.reset();
    QCoreApplication::processEvents();
    QCOMPARE(events_.join(","), QString());
    // The job finishes its partial movie after the window has gone, and it plays.
    closingRuns_->waitAll();
    const std::string movie = temp_.filePath("out/100MNV01/long.mp4").toStdString();
    QCOMPARE(qm::test::DecodeErrors(movie), std::string());
    const std::string duration = qm::test::Probe(movie, "format=duration", "");
    QVERIFY2(QString::fromStdString(duration).toDouble() > 0, duration.c_str());
  }
};

QTEST_MAIN(EngineRunTest)
#include "engine_run_test.moc"
