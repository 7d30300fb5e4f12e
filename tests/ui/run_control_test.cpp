// Running the queue against a scripted worker: row results, the order of the end-of-run
// dialogs, cancel, the status-line throttle, power-off, the copy to the PSP, output-name
// collisions and closing the window mid-run.
#include "ui/run_control.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "settings/psp_layout.h"
#include "ui/command_ids.h"
#include "ui/job_runner.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/queue_list.h"
#include "ui/run_dialogs.h"
#include "ui/status_line.h"
#include "ui/stop_signals.h"

using namespace std::chrono_literals;

namespace {

// Plays a worker by the input's name: "bad…" cannot be opened, "fail…" fails in the
// worker, "slow…" runs until told to stop, anything else completes after a few reports;
// "noted…" completes with a note about its streams.
class ScriptedRunner : public qm::JobRunner {
 public:
  QStringList started;
  int stopped = 0;
  std::atomic<int> stopAnswers{0};   // times the worker was told to stop
  std::atomic<bool> release{false};  // lets "held…" inputs finish

  std::unique_ptr<qm::ConversionJob> Start(const qm::ConversionSettings&,
                                           const std::string& inputPath,
                                           const std::string& outputPath, qm::ProgressSink& sink,
                                           std::string& reason) override {
    const QString name = QFileInfo(QString::fromStdString(inputPath)).fileName();
    started << name;
    if (name.startsWith("bad")) {
      reason = "no sound stream";
      return nullptr;
    }
    auto job = std::make_unique<qm::ConversionJob>();
    job->outputPath = outputPath;
    // A file of this name exists on disk: the job claims the next free one.
    if (name.startsWith("taken")) job->outputPath.insert(job->outputPath.size() - 4, "-2");
    if (name.startsWith("noted")) job->sourceNote = "there is no audio track in language \"jpn\"";
    if (name.startsWith("capped")) job->note = "the movie has 29.97 frames per second";
    job->movie.title = QFileInfo(name).completeBaseName().toStdString();
    qm::ConversionJob* raw = job.get();
    job->thread = std::thread([this, name, raw, &sink] {
      if (name.startsWith("fail")) {
        std::this_thread::sleep_for(5ms);
        raw->failureReason = "disk full";
        sink.OnProgress(-1, 1);
        return;
      }
      if (name.startsWith("held")) {
        while (!release.load()) {
          if (sink.OnProgress(0, 1) == 0) return;
          std::this_thread::sleep_for(2ms);
        }
      }
      const bool slow = name.startsWith("slow");
      for (int percent = 0; percent < 100; percent += slow ? 0 : 25) {
        if (sink.OnProgress(percent, 1) == 0) {
          ++stopAnswers;
          return;
        }
        std::this_thread::sleep_for(slow ? 5ms : 1ms);
      }
      sink.OnProgress(100, 1);
    });
    return job;
  }
  void Stop(qm::ConversionJob& job) override {
    ++stopped;
    if (job.thread.joinable()) job.thread.join();
  }
};

// Reports 0..99 every 10 ms for about 2.5 s.
class SteadyRunner : public ScriptedRunner {
 public:
  std::unique_ptr<qm::ConversionJob> Start(const qm::ConversionSettings&, const std::string&,
                                           const std::string&, qm::ProgressSink& sink,
                                           std::string&) override {
    auto job = std::make_unique<qm::ConversionJob>();
    job->thread = std::thread([&sink] {
      for (int step = 0; step < 250; ++step) {
        sink.OnProgress(step * 100 / 250, 1);
        std::this_thread::sleep_for(10ms);
      }
      sink.OnProgress(100, 1);
    });
    return job;
  }
};

// Reports nothing until released, then completes: the test plays the worker's reports.
class QuietRunner : public ScriptedRunner {
 public:
  std::unique_ptr<qm::ConversionJob> Start(const qm::ConversionSettings&, const std::string&,
                                           const std::string&, qm::ProgressSink& sink,
                                           std::string&) override {
    auto job = std::make_unique<qm::ConversionJob>();
    job->thread = std::thread([this, &sink] {
      while (!release.load()) std::this_thread::sleep_for(2ms);
      sink.OnProgress(100, 1);
    });
    started << "quiet";
    return job;
  }
};

// Plays the device on the copy's thread. Its fields are read by the test once the copy has
// ended, which the window hears through a queued call.
class FakePsp : public qm::PspDevice {
 public:
  // When set, the copy posts this command to the window and then reports progress until
  // it is told to stop.
  qm::MainWindow* cancelVia = nullptr;
  int progressCalls = 0;
  bool cancelEnabledDuringCopy = false;
  bool copiedOffTheWindowThread = false;
  std::vector<qm::PspVolume> volumes;
  std::vector<qm::CompletedMovie> copied;
  std::string copiedTo;
  std::function<void()> volumesChanged;  // the dialog's watch, while it is open
  std::vector<qm::PspVolume> ListVolumes() override { return volumes; }
  std::unique_ptr<qm::VolumeWatch> WatchVolumes(std::function<void()> changed) override {
    volumesChanged = std::move(changed);
    return std::make_unique<qm::VolumeWatch>();
  }
  std::string CopyToPsp(const std::string& mountPath, const std::vector<qm::CompletedMovie>& movies,
                        std::atomic<bool>& cancel,
                        const qm::CopyProgressCallback& progress) override {
    copiedTo = mountPath;
    copied = movies;
    copiedOffTheWindowThread = QThread::currentThread() != qApp->thread();
    if (cancelVia != nullptr) {
      // The window's state is asked on the window's thread, which goes on processing events
      // while the copy runs.
      QMetaObject::invokeMethod(
          cancelVia,
          [this] { cancelEnabledDuringCopy = cancelVia->IsCommandEnabled(qm::kCmdCancelConvert); },
          Qt::BlockingQueuedConnection);
      qm::PostCommand(cancelVia, qm::kCmdCancelConvert);
      while (++progressCalls < 1000 && !cancel.load()) {
        progress("clip.mp4... " + std::to_string(progressCalls % 100) + "%", progressCalls % 100);
        std::this_thread::sleep_for(1ms);
      }
      return "Copy canceled: 0 of 1 movies copied.";
    }
    progress("clip.mp4", 42);
    return "Copy completed: 1 of 1 movies copied.";
  }
};

// The real copy onto a folder standing in for the stick, with every chunk of 4 KB taking
// 20 ms to write, as on a slow stick.
class SlowStick : public qm::PspDevice {
 public:
  std::atomic<int> chunksWritten{0};
  std::atomic<bool> wroteOnTheWindowThread{false};
  std::vector<qm::PspVolume> ListVolumes() override { return {}; }
  std::string CopyToPsp(const std::string& mountPath, const std::vector<qm::CompletedMovie>& movies,
                        std::atomic<bool>& cancel,
                        const qm::CopyProgressCallback& progress) override {
    qm::CopyOptions options;
    options.chunkBytes = 4096;
    options.write = [this](int fd, const void* data, size_t size) -> ssize_t {
      if (QThread::currentThread() == qApp->thread()) wroteOnTheWindowThread = true;
      std::this_thread::sleep_for(20ms);
      ++chunksWritten;
      return ::write(fd, data, size);
    };
    return qm::CopyToPsp(mountPath, movies, cancel, progress, options).summary;
  }
};

}  // namespace

class RunControlTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir temp_;
  std::shared_ptr<ScriptedRunner> runner_;
  std::shared_ptr<FakePsp> psp_;
  std::unique_ptr<qm::MainWindow> window_;
  QStringList events_;  // dialogs and power-off, in order
  QStringList messages_;
  QStringList notifications_;
  QString ejectProblem_;
  qm::CompletionChoice completionAnswer_;

  void MakeWindow(std::shared_ptr<ScriptedRunner> runner, int shutdown = 0,
                  std::shared_ptr<qm::PspDevice> device = nullptr) {
    runner_ = std::move(runner);
    psp_ = std::make_shared<FakePsp>();
    qm::ConversionSettings settings;
    settings.outputFolder = temp_.filePath("out/").toStdString();
    settings.shutdown = shutdown;
    qm::DesktopHooks hooks;
    hooks.jobRunner = runner_;
    hooks.pspDevice = device != nullptr ? device : psp_;
    hooks.shutdown = [this] { events_ << "power off"; };
    hooks.failureNotice = [this](QWidget*) { events_ << "notice"; };
    hooks.completion = [this](QWidget*, qm::PspDevice*, const std::string&) {
      events_ << "completion";
      return completionAnswer_;
    };
    hooks.openUrl = [this](const QUrl& url) { events_ << "open " + url.toLocalFile(); };
    hooks.notify = [this](const QString& text) { notifications_ << text; };
    hooks.eject = [this](const QString& mountPath,
                         const std::function<void(const QString&)>& done) {
      events_ << "eject " + mountPath;
      done(ejectProblem_);
    };
    window_ = std::make_unique<qm::MainWindow>(settings, hooks);
  }
  void Queue(const QStringList& names) {
    for (const QString& name : names) window_->AddFile(temp_.filePath(name));
  }
  QStringList Statuses() const {
    QStringList statuses;
    for (int row = 0; row < window_->RowCount(); ++row) {
      statuses << window_->RowText(row, qm::kColumnStatus);
    }
    return statuses;
  }
  void RunToEnd() {
    window_->RunCommand(qm::kCmdStartConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 15000);
  }

 private slots:
  void initTestCase() {
    qputenv("QUILLMARSH_SETTINGS", temp_.filePath("settings.ini").toLocal8Bit());
    qm::SetMessageHook([this](QWidget*, const QString& text) { messages_ << text; });
  }
  void init() {
    events_.clear();
    messages_.clear();
    notifications_.clear();
    ejectProblem_.clear();
    completionAnswer_ = {};
  }
  void cleanup() { window_.reset(); }

  void unopenableRowInTheMiddle() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"a.avi", "bad.avi", "c.avi"});
    RunToEnd();
    QCOMPARE(Statuses(), QStringList({"Completed", "Failed: no sound stream", "Completed"}));
    QCOMPARE(window_->queueList()->topLevelItem(1)->toolTip(0), QString("no sound stream"));
    QCOMPARE(events_, QStringList({"notice", "completion"}));
    QCOMPARE(runner_->stopped, 2);
    // How the run ended, with both bars full and the plain title back.
    QCOMPARE(window_->statusLine()->text(), QString("2 converted, 1 failed"));
    QCOMPARE(window_->fileProgress()->value(), 100);
    QCOMPARE(window_->queueProgress()->value(), 100);
    QCOMPARE(window_->windowTitle(), QString("Quillmarsh PSP Video Converter"));
    // The window was never activated here: the desktop is told.
    QCOMPARE(notifications_, QStringList{"2 movies converted, 1 failed"});
  }

  void failureListNamesEveryFailedFile() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"bad.avi", "a.avi", "fail.mkv"});
    RunToEnd();
    QCOMPARE(window_->run().FailureLines(),
             QStringList({"bad.avi: no sound stream", "fail.mkv: disk full"}));
    qm::FailureNoticeDialog notice(
        nullptr, [](const QUrl&) {}, window_->run().FailureLines());
    QVERIFY(notice.failureList() != nullptr);
    QCOMPARE(notice.failureList()->toPlainText(),
             QString("bad.avi: no sound stream\nfail.mkv: disk full"));
    QVERIFY(notice.failureList()->isReadOnly());
    QVERIFY(notice.failureList()->textInteractionFlags() & Qt::TextSelectableByMouse);
    notice.failureList()->selectAll();
    notice.failureList()->copy();
    QCOMPARE(QApplication::clipboard()->text(),
             QString("bad.avi: no sound stream\nfail.mkv: disk full"));
  }

  void everyRowUnopenable() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"bad1.avi", "bad2.avi"});
    window_->RunCommand(qm::kCmdStartConvert);
    QVERIFY(!window_->converting());
    QCOMPARE(Statuses(), QStringList({"Failed: no sound stream", "Failed: no sound stream"}));
    QCOMPARE(events_, QStringList({"notice"}));
    QCOMPARE(window_->statusLine()->text(), "0 converted, 2 failed");
    QVERIFY(window_->IsCommandEnabled(qm::kCmdStartConvert));
  }

  void workerFailureMarksRowOnly() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"fail.avi", "b.avi"});
    RunToEnd();
    QCOMPARE(Statuses(), QStringList({"Failed: disk full", "Completed"}));
    // A failure inside the worker is not counted for the notice.
    QCOMPARE(events_, QStringList({"completion"}));
    QCOMPARE(window_->queueList()->topLevelItem(0)->toolTip(0), QString("disk full"));
    // A row that starts shows the title its movie carries.
    QCOMPARE(window_->queueList()->topLevelItem(1)->toolTip(0), QString("Title: b"));
  }

  void pspNoteJoinsTheRowAtItsEnd() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"capped.avi"});
    RunToEnd();
    QCOMPARE(Statuses(), QStringList({"Completed"}));
    QCOMPARE(window_->queueList()->topLevelItem(0)->toolTip(0),
             QString("Title: capped\nthe movie has 29.97 frames per second"));
  }

  void streamNoteStaysOnTheCompletedRow() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"noted.mkv", "b.avi"});
    RunToEnd();
    QCOMPARE(Statuses(), QStringList({"Completed", "Completed"}));
    QCOMPARE(window_->queueList()->topLevelItem(0)->toolTip(0),
             QString("Title: noted\nthere is no audio track in language \"jpn\""));
    QCOMPARE(window_->queueList()->topLevelItem(1)->toolTip(0), QString("Title: b"));
  }

  void cancelDuringSecondRow() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"a.avi", "slow.avi", "c.avi"});
    window_->Entry(2)->state = qm::RowState::kCompleted;  // from an earlier run
    window_->SetRowStatus(2, "Completed");
    window_->RunCommand(qm::kCmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started.size(), 2, 10000);
    QVERIFY(window_->IsCommandEnabled(qm::kCmdCancelConvert));
    QVERIFY(!window_->IsCommandEnabled(qm::kCmdStartConvert));
    // The converting row shows its percentage in bold; the title shows the queue's.
    QTRY_VERIFY_WITH_TIMEOUT(window_->RowText(1, qm::kColumnStatus).endsWith('%'), 10000);
    QVERIFY(window_->queueList()->topLevelItem(1)->font(0).bold());
    QVERIFY2(window_->windowTitle().contains(
                 QRegularExpression("^\\d+% \u2014 Quillmarsh PSP Video Converter$")),
             qPrintable(window_->windowTitle()));
    QVERIFY(window_->queueProgress()->value() >= 50);  // a.avi is one of the run's two
    window_->RunCommand(qm::kCmdCancelConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
    QCOMPARE(Statuses(), QStringList({"Completed", "Canceled", "Completed"}));
    QCOMPARE(runner_->started, QStringList({"a.avi", "slow.avi"}));
    QCOMPARE(runner_->stopAnswers.load(), 1);
    QCOMPARE(events_, QStringList{});
    QVERIFY(window_->IsCommandEnabled(qm::kCmdStartConvert));
    QCOMPARE(window_->statusLine()->text(), QString("Stopped"));
    QCOMPARE(window_->windowTitle(), QString("Quillmarsh PSP Video Converter"));
    QVERIFY(!window_->queueList()->topLevelItem(1)->font(0).bold());
  }

  void secondStartResetsOnlyTheRowsItConverts() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"a.avi", "slow.avi", "fail.avi"});
    window_->Entry(2)->state = qm::RowState::kFailed;  // from an earlier run
    window_->SetRowStatus(2, "Failed: disk full");
    window_->SetStatusText("34% ... 0:31 left");
    window_->RunCommand(qm::kCmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started.size(), 2, 10000);
    window_->RunCommand(qm::kCmdCancelConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
    QCOMPARE(Statuses(), QStringList({"Completed", "Canceled", ""}));
    // The second Start: the completed row stays, the others start afresh.
    window_->RunCommand(qm::kCmdStartConvert);
    QCOMPARE(window_->RowText(0, qm::kColumnStatus), QString("Completed"));
    QCOMPARE(window_->RowText(1, qm::kColumnStatus), QString("0%"));
    QCOMPARE(window_->RowText(2, qm::kColumnStatus), QString());
    QCOMPARE(window_->fileProgress()->value(), 0);
    window_->RunCommand(qm::kCmdCancelConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
    QCOMPARE(runner_->started, QStringList({"a.avi", "slow.avi", "slow.avi"}));
    QCOMPARE(window_->statusLine()->text(), QString("Stopped"));
    // Clear All takes the status with the rows.
    window_->RunCommand(qm::kCmdClearAll);
    QCOMPARE(window_->statusLine()->text(), QString());
    QCOMPARE(window_->queueProgress()->value(), 0);
  }

  void startSkipsCompletedRowsUntilConvertAgain() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"a.avi", "clip.avi"});
    RunToEnd();
    // Nothing is converted over a finished movie.
    window_->RunCommand(qm::kCmdStartConvert);
    QVERIFY(!window_->converting());
    QCOMPARE(runner_->started, QStringList({"a.avi", "clip.avi"}));
    QVERIFY(window_->statusLine()->text().contains("Convert Again"));
    // A new row whose name would be a finished movie's takes a free one.
    Queue({"clip.mkv"});
    RunToEnd();
    QCOMPARE(runner_->started, QStringList({"a.avi", "clip.avi", "clip.mkv"}));
    QCOMPARE(window_->RowText(1, qm::kColumnOutput), QString("clip.mp4"));
    QCOMPARE(window_->RowText(2, qm::kColumnOutput), QString("clip-2.mp4"));
    // Convert Again re-arms the selected rows only.
    QVERIFY(!window_->IsCommandEnabled(qm::kCmdConvertAgain));
    window_->queueList()->topLevelItem(1)->setSelected(true);
    window_->RunCommand(qm::kCmdConvertAgain);
    QCOMPARE(Statuses(), QStringList({"Completed", "", "Completed"}));
    RunToEnd();
    QCOMPARE(runner_->started.mid(3), QStringList({"clip.avi"}));
    QCOMPARE(window_->RowText(1, qm::kColumnOutput), QString("clip.mp4"));
    QCOMPARE(events_, QStringList({"completion", "completion", "completion"}));
    QCOMPARE(window_->statusLine()->text(), QString("1 converted"));
  }

  void statusLineAtMostOnceASecond() {
    MakeWindow(std::make_shared<SteadyRunner>());
    Queue({"a.avi"});
    QStringList texts;
    QElapsedTimer clock;
    connect(&window_->run(), &qm::RunControl::statusTextReady, this,
            [&texts](const QString& text) { texts << text; });
    clock.start();
    RunToEnd();
    const double seconds = clock.elapsed() / 1000.0;
    QVERIFY(!texts.isEmpty());
    QVERIFY2(texts.size() <= static_cast<int>(seconds) + 2, qPrintable(texts.join(" | ")));
    QCOMPARE(texts.last(), QString("(1/1)  a.avi  100%"));
    QVERIFY(texts.first().startsWith("(1/1)  a.avi  "));
  }

  void powerOffAfterTheLastRowOnly() {
    MakeWindow(std::make_shared<ScriptedRunner>(), 1);
    Queue({"a.avi", "bad.avi"});
    RunToEnd();
    QCOMPARE(events_, QStringList({"power off"}));  // no dialog, not even the notice

    events_.clear();
    window_->ClearAll();
    Queue({"slow.avi", "b.avi"});
    window_->RunCommand(qm::kCmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started.size(), 3, 10000);
    window_->RunCommand(qm::kCmdCancelConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
    QCOMPARE(events_, QStringList{});
  }

  void collidingOutputNamesGetFreeOnes() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"clip.avi", "clip.mkv", "clip", "clip-2.avi"});
    RunToEnd();
    QStringList outputs;
    for (int row = 0; row < window_->RowCount(); ++row) {
      outputs << window_->RowText(row, qm::kColumnOutput);
    }
    QCOMPARE(outputs, QStringList({"clip.mp4", "clip-2.mp4", "clip-3.mp4", "clip-2-2.mp4"}));
    QCOMPARE(window_->Entry(1)->outputPath,
             temp_.filePath("out/100MNV01/clip-2.mp4").toStdString());
    QCOMPARE(qm::ToInt(window_->Entry(1)->codec), 1);
  }

  // A file dropped while the run goes on joins it: it counts in the progress text and its
  // movie gets a name of its own.
  void rowDroppedDuringTheRun() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"held.avi"});
    QStringList texts;
    connect(&window_->run(), &qm::RunControl::statusTextReady, this,
            [&texts](const QString& text) { texts << text; });
    window_->RunCommand(qm::kCmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started.size(), 1, 10000);
    window_->DropFiles({QUrl::fromLocalFile(temp_.filePath("held.mkv"))});
    runner_->release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
    QCOMPARE(Statuses(), QStringList({"Completed", "Completed"}));
    QVERIFY2(texts.contains("(1/2)  held.avi  100%"), qPrintable(texts.join(" | ")));
    QCOMPARE(window_->RowText(1, qm::kColumnOutput), QString("held-2.mp4"));
    QCOMPARE(window_->Entry(1)->outputPath,
             temp_.filePath("out/100MNV01/held-2.mp4").toStdString());
  }

  void completionOpensFolderOrCopies() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"a.avi", "bad.avi"});
    completionAnswer_.kind = qm::CompletionChoice::Kind::kOpenFolder;
    RunToEnd();
    QCOMPARE(events_, QStringList({"notice", "completion", "open " + temp_.filePath("out/")}));

    completionAnswer_ = {qm::CompletionChoice::Kind::kCopyToPsp, "/media/PSP"};
    window_->queueList()->selectAll();
    window_->RunCommand(qm::kCmdConvertAgain);
    RunToEnd();
    QCOMPARE(psp_->copiedTo, std::string("/media/PSP"));
    // Only the completed movie is handed over, with the codec it was converted with.
    QCOMPARE(psp_->copied.size(), size_t{1});
    QCOMPARE(psp_->copied[0].moviePath, temp_.filePath("out/100MNV01/a.mp4").toStdString());
    QVERIFY(psp_->copied[0].codec == qm::VideoCodec::Mpeg4);
    QVERIFY(psp_->copiedOffTheWindowThread);
    QCOMPARE(window_->statusLine()->text(), QString("Copy completed: 1 of 1 movies copied."));
    QCOMPARE(window_->settings().pspDriver, std::string("/media/PSP"));
    QFile ini(temp_.filePath("settings.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(ini.readAll().contains("/media/PSP"));
    QVERIFY(!window_->converting());
  }

  void ejectAfterACopy() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"a.avi"});
    QVERIFY(!window_->ejectButton()->isVisibleTo(window_.get()));
    completionAnswer_ = {qm::CompletionChoice::Kind::kCopyToPsp, "/media/PSP"};
    RunToEnd();
    QVERIFY(window_->ejectButton()->isVisibleTo(window_.get()));
    // A stick that cannot be ejected says why, and the button stays for another try.
    ejectProblem_ = "target is busy";
    window_->ejectButton()->click();
    QCOMPARE(messages_, QStringList{"/media/PSP cannot be ejected: target is busy"});
    QVERIFY(window_->ejectButton()->isVisibleTo(window_.get()));
    ejectProblem_.clear();
    window_->ejectButton()->click();
    QCOMPARE(events_.last(), QString("eject /media/PSP"));
    QCOMPARE(window_->statusLine()->text(),
             QString("The stick at /media/PSP can be taken out now."));
    QVERIFY(!window_->ejectButton()->isVisibleTo(window_.get()));
  }

  void twoPassesFillTheFileBarOnce() {
    runner_ = std::make_shared<QuietRunner>();
    psp_ = std::make_shared<FakePsp>();
    qm::ConversionSettings settings;
    settings.outputFolder = temp_.filePath("out/").toStdString();
    settings.multipass = 1;
    qm::DesktopHooks hooks;
    hooks.jobRunner = runner_;
    hooks.completion = [](QWidget*, qm::PspDevice*, const std::string&) {
      return qm::CompletionChoice{};
    };
    window_ = std::make_unique<qm::MainWindow>(settings, hooks);
    Queue({"a.avi"});
    window_->RunCommand(qm::kCmdStartConvert);
    QTRY_VERIFY_WITH_TIMEOUT(runner_->started.size() == 1, 10000);
    // As the worker reports them: the first pass at 50 %, then the second at 50 %.
    window_->run().OnProgress(50, 2);
    QTRY_COMPARE(window_->fileProgress()->value(), 25);
    window_->run().OnProgress(50, 1);
    QTRY_COMPARE(window_->fileProgress()->value(), 75);
    QCOMPARE(window_->RowText(0, qm::kColumnStatus), QString("75%"));
    runner_->release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
  }

  void cancelStopsTheCopy() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"a.avi"});
    psp_->cancelVia = window_.get();
    completionAnswer_ = {qm::CompletionChoice::Kind::kCopyToPsp, "/media/PSP"};
    RunToEnd();
    QVERIFY(psp_->cancelEnabledDuringCopy);
    QVERIFY(psp_->progressCalls < 1000);
    QCOMPARE(window_->statusLine()->text(), QString("Copy canceled: 0 of 1 movies copied."));
    QVERIFY(window_->IsCommandEnabled(qm::kCmdStartConvert));
  }

  void completionDialogNeedsAVolume() {
    FakePsp psp;
    psp.volumes = {{"/media/disk", "Disk"}, {"/media/PSP", "PSP"}};
    qm::CompletionDialog dialog(nullptr, &psp, "");
    QCOMPARE(dialog.volumeList()->count(), 2);
    QCOMPARE(dialog.volumeList()->currentIndex(), -1);
    dialog.copyButton()->click();
    QCOMPARE(messages_, QStringList{"Please select your PSP first"});
    QCOMPARE(dialog.result(), 0);
    QVERIFY(!dialog.copyButton()->isChecked());
    dialog.volumeList()->setCurrentIndex(1);
    dialog.copyButton()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.choice().volume, std::string("/media/PSP"));

    // The volume chosen last time is preselected, also when it shows up later.
    psp.volumes = {{"/media/disk", "Disk"}};
    qm::CompletionDialog later(nullptr, &psp, "/media/PSP/");  // as hand-edited
    QCOMPARE(later.volumeList()->currentIndex(), -1);
    later.volumeList()->setCurrentIndex(0);
    psp.volumes.push_back({"/media/PSP", "PSP"});
    // The watch reports from its own thread; the list follows on the dialog's.
    std::thread([&psp] { psp.volumesChanged(); }).join();
    QTRY_COMPARE(later.volumeList()->currentIndex(), 1);
    // Another volume coming leaves the pick alone.
    later.volumeList()->setCurrentIndex(0);
    psp.volumes.push_back({"/media/stick", "Stick"});
    std::thread([&psp] { psp.volumesChanged(); }).join();
    QTRY_COMPARE(later.volumeList()->count(), 3);
    QCOMPARE(later.volumeList()->currentIndex(), 0);
    later.openFolderButton()->click();
    QCOMPARE(later.choice().kind, qm::CompletionChoice::Kind::kOpenFolder);
  }

  void completionDialogCountsAndCloses() {
    FakePsp psp;
    qm::CompletionDialog dialog(nullptr, &psp, "", 3, 1);
    QVERIFY(dialog.countsLabel() != nullptr);
    QCOMPARE(dialog.countsLabel()->text(), QString("3 converted, 1 failed."));
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(buttons != nullptr && buttons->button(QDialogButtonBox::Close) != nullptr);
    dialog.show();
    buttons->button(QDialogButtonBox::Close)->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.choice().kind, qm::CompletionChoice::Kind::kNone);
    QVERIFY(!dialog.isVisible());
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
  }

  void failureNoticeTextAndLink() {
    qputenv("QUILLMARSH_SUPPORT_URL", "https://support.example.net/codecs");
    QList<QUrl> opened;
    qm::FailureNoticeDialog notice(nullptr, [&opened](const QUrl& url) { opened << url; });
    qunsetenv("QUILLMARSH_SUPPORT_URL");
    QCOMPARE(notice.windowTitle(), QString("Quillmarsh PSP Video Converter"));
    QStringList texts;
    QLabel* link = nullptr;
    for (QLabel* label : notice.findChildren<QLabel*>()) {
      texts << label->text();
      if (label->text().contains("<a ")) link = label;
    }
    QVERIFY(
        texts.contains("Some files convert failed,you maybe need install some codecs to "
                       "convert them.\nFor more information,please visit our website:"));
    QVERIFY(link != nullptr);
    QVERIFY(link->text().contains(">https://support.example.net/codecs<"));
    emit link->linkActivated("https://support.example.net/codecs");
    QCOMPARE(opened, QList<QUrl>{QUrl("https://support.example.net/codecs")});
  }

  void closingMidRunCancelsAndWaits() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"slow.avi", "b.avi"});
    window_->show();
    window_->RunCommand(qm::kCmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started.size(), 1, 10000);
    QVERIFY(window_->close());
    QCOMPARE(runner_->stopped, 1);
    QCOMPARE(runner_->stopAnswers.load(), 1);
    window_.reset();
    QCoreApplication::processEvents();  // a stray finish event must find nothing to do
    QCOMPARE(runner_->started, QStringList({"slow.avi"}));
  }

  // SIGTERM (a logout, a service manager) ends the window as closing it does: the running
  // file is cancelled and waited for, the rest of the queue left, the window closed.
  void terminateSignalCancelsWaitsAndCloses() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"slow.avi", "b.avi"});
    window_->show();
    qm::StopSignalWatch watch(*window_);
    window_->RunCommand(qm::kCmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started.size(), 1, 10000);
    std::raise(SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), 10000);
    QCOMPARE(watch.caughtSignal(), SIGTERM);
    QCOMPARE(runner_->stopped, 1);
    QCOMPARE(runner_->stopAnswers.load(), 1);
    QCOMPARE(runner_->started, QStringList({"slow.avi"}));
  }

  // Converts a.avi (its 256-KB movie is put in place beforehand, the scripted worker writes
  // nothing) and answers the completion dialog with a copy to a slow stick.
  std::shared_ptr<SlowStick> StartSlowCopy() {
    auto stick = std::make_shared<SlowStick>();
    MakeWindow(std::make_shared<ScriptedRunner>(), 0, stick);
    const QString movie = temp_.filePath("out/100MNV01/a.mp4");
    QDir().mkpath(temp_.filePath("out/100MNV01"));
    QDir(temp_.filePath("stick")).removeRecursively();
    QDir().mkpath(temp_.filePath("stick"));
    QFile file(movie);
    if (!file.open(QIODevice::WriteOnly)) return nullptr;
    file.write(QByteArray(256 * 1024, 'm'));
    file.close();
    completionAnswer_ = {qm::CompletionChoice::Kind::kCopyToPsp,
                         temp_.filePath("stick").toStdString()};
    Queue({"a.avi"});
    window_->show();
    window_->RunCommand(qm::kCmdStartConvert);
    return stick;
  }
  QStringList StickMovies() const {
    return QDir(temp_.filePath("stick/MP_ROOT/") + qm::PspFolderName(qm::VideoCodec::Mpeg4))
        .entryList(QDir::Files);
  }

  // The copy writes on a thread of its own: it goes on while the window's thread is busy
  // elsewhere, the window meanwhile handles its events (the status line follows the copy),
  // and Cancel Convert stops it, leaving no partial movie on the stick.
  void copyRunsOffTheWindowThreadAndCancelStopsIt() {
    const std::shared_ptr<SlowStick> stick = StartSlowCopy();
    QVERIFY(stick != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window_->run().copying() && stick->chunksWritten > 0, 10000);
    QVERIFY(window_->converting());
    QVERIFY(window_->IsCommandEnabled(qm::kCmdCancelConvert));
    const int before = stick->chunksWritten.load();
    std::this_thread::sleep_for(200ms);  // the window's thread does not come round meanwhile
    QVERIFY2(
        stick->chunksWritten.load() > before,
        qPrintable(QString("%1 chunks, then %2").arg(before).arg(stick->chunksWritten.load())));
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(5);
    QTRY_VERIFY_WITH_TIMEOUT(window_->statusLine()->text().startsWith("Copying a.mp4... "), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, 10000);
    QVERIFY(window_->run().copying());
    window_->RunCommand(qm::kCmdCancelConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->run().copying(), 10000);
    QVERIFY(!window_->converting());
    QCOMPARE(window_->statusLine()->text(), QString("Copy canceled: 0 of 1 movie copied."));
    QVERIFY(stick->chunksWritten.load() < 64);  // 256 KB in 4-KB chunks
    QVERIFY(!stick->wroteOnTheWindowThread.load());
    QCOMPARE(StickMovies(), QStringList{});
    QVERIFY(window_->IsCommandEnabled(qm::kCmdStartConvert));
  }

  // Closing the window during a copy does not wait for the stick: the window goes at once,
  // the copy stops on its own thread and leaves no partial movie.
  void closingDuringACopyCancelsItWithoutWaiting() {
    const std::shared_ptr<SlowStick> stick = StartSlowCopy();
    QVERIFY(stick != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window_->run().copying() && stick->chunksWritten > 0, 10000);
    QVERIFY(window_->close());
    QVERIFY(!window_->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window_->run().copying(), 10000);
    QVERIFY(stick->chunksWritten.load() < 64);
    QCOMPARE(StickMovies(), QStringList{});
    window_.reset();
  }

  // The Output File column shows the name the job really took.
  void claimedNameIsShown() {
    MakeWindow(std::make_shared<ScriptedRunner>());
    Queue({"taken.avi"});
    RunToEnd();
    QCOMPARE(window_->RowText(0, qm::kColumnOutput), QString("taken-2.mp4"));
    QCOMPARE(window_->Entry(0)->outputPath,
             temp_.filePath("out/100MNV01/taken-2.mp4").toStdString());
  }
};

QTEST_MAIN(RunControlTest)
#include "run_control_test.moc"
