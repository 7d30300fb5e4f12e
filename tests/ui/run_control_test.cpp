// Running the queue against scripted jobs: row results, the order of the end-of-run
// dialogs, cancel, the status-line throttle, power-off, the copy to the PSP, output-name
// collisions, several files at once and closing the window mid-run. The run goes through
// the engine's Run on its own thread, so every row change arrives a moment later: the
// checks wait for it.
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
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include "settings/psp_layout.h"
#include "ui/closing_runs.h"
#include "ui/command_ids.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/queue_model.h"
#include "ui/run_control.h"
#include "ui/run_dialogs.h"
#include "ui/status_line.h"
#include "ui/stop_signals.h"

using namespace std::chrono_literals;

namespace {

// What a scripted job's thread does: it reports through the window's callbacks as the
// engine would, and sees a cancel.
struct JobScript {
  QString name;
  std::string outputPath;
  qm::JobCallbacks callbacks;
  std::atomic<bool> canceled{false};
  // Manual jobs: the test ends them with this result.
  std::atomic<bool> ended{false};
  qm::JobResult endWith;

  void probe(std::string note = {}, std::string claimedPath = {}) {
    qm::ProbeReport report;
    report.outputPath = claimedPath.empty() ? outputPath : claimedPath;
    report.title = QFileInfo(name).completeBaseName().toStdString();
    report.note = std::move(note);
    callbacks.onProbed(report);
  }
  void progress(int percent, int pass = 1, int passes = 1) {
    qm::ProgressReport report;
    report.percent = percent;
    report.pass = pass;
    report.passes = passes;
    callbacks.onProgress(report);
  }
  void finish(qm::Outcome outcome, std::string reason = {},
              qm::FailureCode failure = qm::FailureCode::None) {
    qm::JobResult result;
    result.outcome = outcome;
    result.failure = failure;
    result.reason = std::move(reason);
    if (outcome != qm::Outcome::Failed) result.outputPath = outputPath;
    callbacks.onFinished(result);
  }
};

// Counts what the window did to its jobs; shared with the jobs, which may outlive a test's
// window in a closing-jobs owner.
struct JobCounts {
  std::atomic<int> waits{0};        // wait() calls
  std::atomic<int> stopAnswers{0};  // cancels a running job saw
};

class FakeJob : public qm::Job {
 public:
  FakeJob(std::shared_ptr<JobScript> script, std::shared_ptr<JobCounts> counts,
          std::function<void(JobScript&)> play, std::stop_token stop)
      : script_(std::move(script)),
        counts_(std::move(counts)),
        // The run's stop reaches the job through its token, as it reaches the engine's.
        stop_(std::move(stop), [script = script_] { script->canceled = true; }) {
    thread_ = std::thread([this, play = std::move(play)] { play(*script_); });
  }
  ~FakeJob() override {
    cancel();
    join();
  }
  void cancel() override { script_->canceled = true; }
  void wait() override {
    ++counts_->waits;
    join();
  }

 private:
  void join() {
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (thread_.joinable()) thread_.join();
  }
  std::shared_ptr<JobScript> script_;
  std::shared_ptr<JobCounts> counts_;
  std::stop_callback<std::function<void()>> stop_;
  std::mutex joinMutex_;
  std::thread thread_;
};

// Plays a job by the input's name: "bad…" cannot be opened, "fail…" fails while
// converting, "slow…" runs until canceled, "stuck…" too but finishes its movie only when
// released, "held…" waits for release before it goes on, "manual…" waits for the test to
// end it, anything else completes after a few reports. "noted…" and "capped…" have notes;
// "taken…" finds its movie's name taken on disk.
class ScriptedRunner {
 public:
  std::shared_ptr<JobCounts> counts = std::make_shared<JobCounts>();
  std::atomic<bool> release{false};

  virtual ~ScriptedRunner() = default;

  // The run's job starter; it runs on the run's thread.
  std::unique_ptr<qm::Job> start(qm::JobSpec spec, qm::JobCallbacks callbacks,
                                 std::stop_token stop) {
    auto script = std::make_shared<JobScript>();
    script->name = QFileInfo(QString::fromStdString(spec.inputPath)).fileName();
    script->outputPath = spec.outputPath;
    script->callbacks = std::move(callbacks);
    {
      std::lock_guard lock(mutex_);
      started_ << script->name;
      specs_.push_back(spec);
      scripts_.push_back(script);
    }
    return std::make_unique<FakeJob>(
        script, counts, [this](JobScript& job) { play(job, *counts); }, std::move(stop));
  }
  // What was started so far, read on the test's thread.
  QStringList started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  qm::JobSpec spec(size_t index) const {
    std::lock_guard lock(mutex_);
    return specs_.at(index);
  }
  JobScript& script(size_t index) const {
    std::lock_guard lock(mutex_);
    return *scripts_.at(index);
  }

  // Hands a report to a job's callbacks from a thread of its own, as the engine would.
  static void report(JobScript& job, int percent) {
    std::thread([&job, percent] { job.progress(percent); }).join();
  }
  static void end(JobScript& job, qm::Outcome outcome, std::string reason = {},
                  qm::FailureCode failure = qm::FailureCode::None) {
    job.endWith.outcome = outcome;
    job.endWith.failure = failure;
    job.endWith.reason = std::move(reason);
    if (outcome != qm::Outcome::Failed) job.endWith.outputPath = job.outputPath;
    job.ended = true;
  }

 protected:
  virtual void play(JobScript& job, JobCounts& counts) {
    const QString& name = job.name;
    if (name.startsWith("bad"))
      return job.finish(qm::Outcome::Failed, "no sound stream", qm::FailureCode::NoSound);
    std::string claimed;
    // A file of this name exists on disk: the job claims the next free one.
    if (name.startsWith("taken")) {
      job.outputPath.insert(job.outputPath.size() - 4, "-2");
      claimed = job.outputPath;
    }
    std::string note;
    if (name.startsWith("noted")) note = "there is no audio track in language \"jpn\"";
    if (name.startsWith("capped")) note = "the movie has 29.97 frames per second";
    job.probe(note, claimed);
    if (name.startsWith("fail")) {
      std::this_thread::sleep_for(5ms);
      return job.finish(qm::Outcome::Failed, "disk full", qm::FailureCode::DiskFull);
    }
    if (name.startsWith("manual")) {
      while (!job.ended.load() && !job.canceled.load()) std::this_thread::sleep_for(2ms);
      if (!job.ended.load()) return job.finish(qm::Outcome::Canceled);
      job.callbacks.onFinished(job.endWith);
      return;
    }
    if (name.startsWith("held") || name.startsWith("stuck")) {
      while (!release.load() && !job.canceled.load()) {
        job.progress(0);
        std::this_thread::sleep_for(2ms);
      }
      if (job.canceled.load()) {
        ++counts.stopAnswers;
        // Finishing the partial movie takes until the test releases it.
        while (name.startsWith("stuck") && !release.load()) std::this_thread::sleep_for(2ms);
        return job.finish(qm::Outcome::Canceled);
      }
    }
    const bool slow = name.startsWith("slow");
    for (int percent = 0; percent < 100; percent += slow ? 0 : 25) {
      job.progress(percent);
      if (job.canceled.load()) {
        ++counts.stopAnswers;
        return job.finish(qm::Outcome::Canceled);
      }
      std::this_thread::sleep_for(slow ? 5ms : 1ms);
    }
    job.finish(qm::Outcome::Completed);
  }

 private:
  mutable std::mutex mutex_;
  QStringList started_;
  std::vector<qm::JobSpec> specs_;
  std::vector<std::shared_ptr<JobScript>> scripts_;
};

// Reports 0..99 every 10 ms for about 2.5 s.
class SteadyRunner : public ScriptedRunner {
 protected:
  void play(JobScript& job, JobCounts&) override {
    job.probe();
    for (int step = 0; step < 250; ++step) {
      job.progress(step * 100 / 250);
      std::this_thread::sleep_for(10ms);
    }
    job.finish(qm::Outcome::Completed);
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
  std::vector<qm::PspVolume> listVolumes() override { return volumes; }
  std::unique_ptr<qm::VolumeWatch> watchVolumes(std::function<void()> changed) override {
    volumesChanged = std::move(changed);
    return std::make_unique<qm::VolumeWatch>();
  }
  qm::CopyResult copyToPsp(const std::string& mountPath,
                           const std::vector<qm::CompletedMovie>& movies, std::stop_token stop,
                           const qm::CopyProgressCallback& progress) override {
    copiedTo = mountPath;
    copied = movies;
    copiedOffTheWindowThread = QThread::currentThread() != qApp->thread();
    if (cancelVia != nullptr) {
      // The window's state is asked on the window's thread, which goes on processing events
      // while the copy runs.
      QMetaObject::invokeMethod(
          cancelVia,
          [this] { cancelEnabledDuringCopy = cancelVia->isCommandEnabled(qm::CmdCancelConvert); },
          Qt::BlockingQueuedConnection);
      qm::PostCommand(cancelVia, qm::CmdCancelConvert);
      while (++progressCalls < 1000 && !stop.stop_requested()) {
        progress("clip.mp4... " + std::to_string(progressCalls % 100) + "%", progressCalls % 100);
        std::this_thread::sleep_for(1ms);
      }
      qm::CopyResult canceled;
      canceled.end = qm::CopyEnd::Canceled;
      canceled.summary = "Copy canceled: 0 of 1 movies copied.";
      return canceled;
    }
    progress("clip.mp4", 42);
    qm::CopyResult done;
    done.summary = "Copy completed: 1 of 1 movies copied.";
    for (const qm::CompletedMovie& movie : movies)
      done.copied.push_back({movie.moviePath, "", true});
    return done;
  }
};

// The real copy onto a folder standing in for the stick, with every chunk of 4 KB taking
// 20 ms to write, as on a slow stick.
class SlowStick : public qm::PspDevice {
 public:
  std::atomic<int> chunksWritten{0};
  std::atomic<bool> wroteOnTheWindowThread{false};
  std::vector<qm::PspVolume> listVolumes() override { return {}; }
  qm::CopyResult copyToPsp(const std::string& mountPath,
                           const std::vector<qm::CompletedMovie>& movies, std::stop_token stop,
                           const qm::CopyProgressCallback& progress) override {
    qm::CopyOptions options;
    options.chunkBytes = 4096;
    options.write = [this](int fd, const void* data, size_t size) -> ssize_t {
      if (QThread::currentThread() == qApp->thread()) wroteOnTheWindowThread = true;
      std::this_thread::sleep_for(20ms);
      ++chunksWritten;
      return ::write(fd, data, size);
    };
    return qm::CopyToPsp(mountPath, movies, std::move(stop), progress, options);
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
  std::shared_ptr<QStringList> statusTexts_;
  std::string subtitles_;  // of the next window's settings

  std::shared_ptr<qm::ClosingRuns> closingRuns_;

  void makeWindow(std::shared_ptr<ScriptedRunner> runner, int shutdown = 0, int parallelJobs = 1,
                  std::shared_ptr<qm::PspDevice> device = nullptr) {
    runner_ = std::move(runner);
    psp_ = std::make_shared<FakePsp>();
    closingRuns_ = std::make_shared<qm::ClosingRuns>();
    qm::ConversionSettings settings;
    settings.outputFolder = temp_.filePath("out/").toStdString();
    settings.shutdown = shutdown;
    settings.parallelJobs = parallelJobs;
    settings.subtitles = subtitles_;
    qm::DesktopHooks hooks;
    hooks.startJob = [runner = runner_](qm::JobSpec spec, qm::JobCallbacks callbacks,
                                        std::stop_token stop) {
      return runner->start(std::move(spec), std::move(callbacks), std::move(stop));
    };
    hooks.closingRuns = closingRuns_;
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
  void queue(const QStringList& names) {
    for (const QString& name : names) window_->addFile(temp_.filePath(name));
  }
  QStringList statuses() const {
    QStringList statuses;
    for (int row = 0; row < window_->rowCount(); ++row) {
      statuses << window_->rowText(row, qm::ColumnStatus);
    }
    return statuses;
  }
  void runToEnd() {
    window_->runCommand(qm::CmdStartConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 15000);
  }
  const qm::QueueRow& row(int index) const { return window_->queue().row(index); }
  bool bold(int index) const {
    return window_->queue()
        .data(window_->queue().index(index, 0), Qt::FontRole)
        .value<QFont>()
        .bold();
  }
  // Marks a row as an earlier run left it.
  void setEarlier(int index, qm::RowState state, qm::FailureCode failure = qm::FailureCode::None) {
    window_->queue().update(row(index).id, [&](qm::QueueRow& r) {
      r.state = state;
      r.failure = failure;
    });
  }
  // From now on the run's status texts are kept for statusTexts().
  void collectStatusTexts() {
    auto texts = std::make_shared<QStringList>();
    connect(&window_->run(), &qm::RunControl::statusTextChanged, this,
            [texts](const QString& text) { *texts << text; });
    statusTexts_ = texts;
  }
  QStringList statusTexts() const { return statusTexts_ ? *statusTexts_ : QStringList(); }
  // The progress texts among them: opening and failure lines left out.
  QStringList progressTexts() const {
    QStringList texts;
    for (const QString& text : statusTexts()) {
      if (!text.endsWith("Opening...") && !text.contains("Convert Failed.")) texts << text;
    }
    return texts;
  }

 private slots:
  void initTestCase() {
    qputenv("QUILLMARSH_SETTINGS", temp_.filePath("settings.ini").toLocal8Bit());
    qm::SetMessageHook([this](QWidget*, const QString& text) { messages_ << text; });
  }
  void init() {
    statusTexts_.reset();
    events_.clear();
    messages_.clear();
    notifications_.clear();
    ejectProblem_.clear();
    completionAnswer_ = {};
    subtitles_ = "forced";
  }
  void cleanup() {
    window_.reset();
    if (runner_) runner_->release = true;
    if (closingRuns_) closingRuns_->waitAll();
  }

  void unopenableRowInTheMiddle() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"a.avi", "bad.avi", "c.avi"});
    runToEnd();
    QCOMPARE(statuses(), QStringList({"Completed", "Failed: no sound", "Completed"}));
    QCOMPARE(row(1).note, QString("no sound stream"));
    QCOMPARE(events_, QStringList({"notice", "completion"}));
    // Every job is waited for once it has ended.
    QCOMPARE(runner_->counts->waits.load(), 3);
    // How the run ended, with both bars full and the plain title back.
    QCOMPARE(window_->statusLine()->text(), QString("2 converted, 1 failed"));
    QCOMPARE(window_->fileProgress()->value(), 100);
    QCOMPARE(window_->queueProgress()->value(), 100);
    QCOMPARE(window_->windowTitle(), QString("Quillmarsh PSP Video Converter"));
    // The window was never activated here: the desktop is told.
    QCOMPARE(notifications_, QStringList{"2 movies converted, 1 failed"});
  }

  // A subtitle file stored in the settings and gone since: one message for the run, whose
  // files all convert without subtitles instead of failing one by one.
  void storedSubtitleFileGoneIsToldOnceAndTheRunGoesOn() {
    const std::string gone = temp_.filePath("gone/film.srt").toStdString();
    subtitles_ = gone;
    makeWindow(std::make_shared<ScriptedRunner>(), 0, 2);
    queue({"a.avi", "b.avi", "c.avi"});
    runToEnd();
    QCOMPARE(statuses(), QStringList({"Completed", "Completed", "Completed"}));
    QCOMPARE(messages_, QStringList{QString::fromStdString(
                            "The subtitle file " + gone +
                            " is not there; the files are converted without subtitles.")});
    QCOMPARE(runner_->started().size(), 3);
    for (size_t i = 0; i < 3; ++i) QCOMPARE(runner_->spec(i).source.subtitles, "off");
    // The stored choice itself is the user's to change.
    QCOMPARE(window_->settings().subtitles, gone);
  }

  void failureListNamesEveryFailedFile() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"bad.avi", "a.avi", "fail.mkv"});
    runToEnd();
    QCOMPARE(window_->failureLines(),
             QStringList({"bad.avi: no sound stream", "fail.mkv: disk full"}));
    qm::FailureNoticeDialog notice(
        nullptr, [](const QUrl&) {}, window_->failureLines());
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
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"bad1.avi", "bad2.avi"});
    runToEnd();
    QCOMPARE(statuses(), QStringList({"Failed: no sound", "Failed: no sound"}));
    QCOMPARE(events_, QStringList({"notice"}));
    QCOMPARE(window_->statusLine()->text(), "0 converted, 2 failed");
    QVERIFY(window_->isCommandEnabled(qm::CmdStartConvert));
  }

  void workerFailureMarksRowOnly() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"fail.avi", "b.avi"});
    runToEnd();
    QCOMPARE(statuses(), QStringList({"Failed: disk full", "Completed"}));
    // A failure inside the worker is not counted for the notice.
    QCOMPARE(events_, QStringList({"completion"}));
    QCOMPARE(row(0).note, QString("disk full"));
    // A row that starts shows the title its movie carries.
    QCOMPARE(row(1).note, QString("Title: b"));
  }

  // What the input could not give as asked, and what the movie was changed to for the PSP,
  // follow the title in the row's tooltip and stay after the row ended.
  void notesFollowTheTitle() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"noted.mkv", "capped.avi", "b.avi"});
    runToEnd();
    QCOMPARE(statuses(), QStringList({"Completed", "Completed", "Completed"}));
    QCOMPARE(row(0).note, QString("Title: noted\nthere is no audio track in language \"jpn\""));
    QCOMPARE(row(1).note, QString("Title: capped\nthe movie has 29.97 frames per second"));
    QCOMPARE(row(2).note, QString("Title: b"));
  }

  void cancelDuringSecondRow() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"a.avi", "slow.avi", "c.avi"});
    setEarlier(2, qm::RowState::Completed);
    window_->runCommand(qm::CmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started().size(), 2, 10000);
    QVERIFY(window_->isCommandEnabled(qm::CmdCancelConvert));
    QVERIFY(!window_->isCommandEnabled(qm::CmdStartConvert));
    // The converting row shows its percentage in bold; the title shows the queue's.
    QTRY_VERIFY_WITH_TIMEOUT(window_->rowText(1, qm::ColumnStatus).endsWith('%'), 10000);
    QVERIFY(bold(1));
    QTRY_VERIFY2(window_->windowTitle().contains(
                     QRegularExpression("^\\d+% \u2014 Quillmarsh PSP Video Converter$")),
                 qPrintable(window_->windowTitle()));
    QTRY_VERIFY(window_->queueProgress()->value() >= 50);  // a.avi is one of the run's two
    window_->runCommand(qm::CmdCancelConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
    QCOMPARE(statuses(), QStringList({"Completed", "Canceled", "Completed"}));
    QCOMPARE(runner_->started(), QStringList({"a.avi", "slow.avi"}));
    QCOMPARE(runner_->counts->stopAnswers.load(), 1);
    QCOMPARE(events_, QStringList{});
    QVERIFY(window_->isCommandEnabled(qm::CmdStartConvert));
    QCOMPARE(window_->statusLine()->text(), QString("Canceled"));
    QCOMPARE(window_->windowTitle(), QString("Quillmarsh PSP Video Converter"));
    QVERIFY(!bold(1));
  }

  void secondStartResetsOnlyTheRowsItConverts() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"a.avi", "slow.avi", "fail.avi"});
    setEarlier(2, qm::RowState::Failed, qm::FailureCode::DiskFull);
    window_->setStatusText("34% ... 0:31 left");
    window_->runCommand(qm::CmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started().size(), 2, 10000);
    window_->runCommand(qm::CmdCancelConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
    QCOMPARE(statuses(), QStringList({"Completed", "Canceled", ""}));
    // The second Start: the completed row stays, the others start afresh.
    window_->runCommand(qm::CmdStartConvert);
    QCOMPARE(window_->rowText(0, qm::ColumnStatus), QString("Completed"));
    QCOMPARE(window_->rowText(2, qm::ColumnStatus), QString());
    QCOMPARE(window_->fileProgress()->value(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(window_->rowText(1, qm::ColumnStatus), QString("0%"), 10000);
    window_->runCommand(qm::CmdCancelConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
    QCOMPARE(runner_->started(), QStringList({"a.avi", "slow.avi", "slow.avi"}));
    QCOMPARE(window_->statusLine()->text(), QString("Canceled"));
    // Clear All takes the status with the rows.
    window_->runCommand(qm::CmdClearAll);
    QCOMPARE(window_->statusLine()->text(), QString());
    QCOMPARE(window_->queueProgress()->value(), 0);
  }

  void startSkipsCompletedRowsUntilConvertAgain() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"a.avi", "clip.avi"});
    runToEnd();
    // Nothing is converted over a finished movie.
    window_->runCommand(qm::CmdStartConvert);
    QVERIFY(!window_->converting());
    QCOMPARE(runner_->started(), QStringList({"a.avi", "clip.avi"}));
    QVERIFY(window_->statusLine()->text().contains("Convert Again"));
    // A new row whose name would be a finished movie's takes a free one.
    queue({"clip.mkv"});
    runToEnd();
    QCOMPARE(runner_->started(), QStringList({"a.avi", "clip.avi", "clip.mkv"}));
    QCOMPARE(window_->rowText(1, qm::ColumnOutput), QString("clip.mp4"));
    QCOMPARE(window_->rowText(2, qm::ColumnOutput), QString("clip-2.mp4"));
    // Convert Again re-arms the selected rows only.
    QVERIFY(!window_->isCommandEnabled(qm::CmdConvertAgain));
    window_->queueView()->selectRow(1);
    window_->runCommand(qm::CmdConvertAgain);
    QCOMPARE(statuses(), QStringList({"Completed", "", "Completed"}));
    runToEnd();
    QCOMPARE(runner_->started().mid(3), QStringList({"clip.avi"}));
    QCOMPARE(window_->rowText(1, qm::ColumnOutput), QString("clip.mp4"));
    QCOMPARE(events_, QStringList({"completion", "completion", "completion"}));
    QCOMPARE(window_->statusLine()->text(), QString("1 converted"));
  }

  void statusLineAtMostOnceASecond() {
    makeWindow(std::make_shared<SteadyRunner>());
    queue({"a.avi"});
    collectStatusTexts();
    QElapsedTimer clock;
    clock.start();
    runToEnd();
    const double seconds = clock.elapsed() / 1000.0;
    const QStringList texts = progressTexts();
    QVERIFY(!texts.isEmpty());
    QVERIFY2(texts.size() <= static_cast<int>(seconds) + 2, qPrintable(texts.join(" | ")));
    QCOMPARE(texts.last(), QString("(1/1)  a.avi  100%"));
    QVERIFY(texts.first().startsWith("(1/1)  a.avi  "));
  }

  void powerOffAfterTheLastRowOnly() {
    makeWindow(std::make_shared<ScriptedRunner>(), 1);
    queue({"a.avi", "bad.avi"});
    runToEnd();
    QCOMPARE(events_, QStringList({"power off"}));  // no dialog, not even the notice

    events_.clear();
    window_->clearAll();
    queue({"slow.avi", "b.avi"});
    window_->runCommand(qm::CmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started().size(), 3, 10000);
    window_->runCommand(qm::CmdCancelConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
    QCOMPARE(events_, QStringList{});
  }

  void collidingOutputNamesGetFreeOnes() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"clip.avi", "clip.mkv", "clip", "clip-2.avi"});
    runToEnd();
    QStringList outputs;
    for (int row = 0; row < window_->rowCount(); ++row) {
      outputs << window_->rowText(row, qm::ColumnOutput);
    }
    QCOMPARE(outputs, QStringList({"clip.mp4", "clip-2.mp4", "clip-3.mp4", "clip-2-2.mp4"}));
    QCOMPARE(row(1).outputPath, temp_.filePath("out/100MNV01/clip-2.mp4").toStdString());
    QCOMPARE(qm::ToInt(row(1).codec), 1);
  }

  // A file dropped while the run goes on joins it: it counts in the progress text and its
  // movie gets a name of its own.
  void rowDroppedDuringTheRun() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"held.avi"});
    collectStatusTexts();
    window_->runCommand(qm::CmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started().size(), 1, 10000);
    window_->dropFiles({QUrl::fromLocalFile(temp_.filePath("held.mkv"))});
    runner_->release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
    QCOMPARE(statuses(), QStringList({"Completed", "Completed"}));
    QVERIFY2(statusTexts().contains("(1/2)  held.avi  100%"),
             qPrintable(statusTexts().join(" | ")));
    QCOMPARE(window_->rowText(1, qm::ColumnOutput), QString("held-2.mp4"));
    QCOMPARE(row(1).outputPath, temp_.filePath("out/100MNV01/held-2.mp4").toStdString());
  }

  void completionOpensFolderOrCopies() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"a.avi", "bad.avi"});
    completionAnswer_.kind = qm::CompletionChoice::Kind::OpenFolder;
    runToEnd();
    QCOMPARE(events_, QStringList({"notice", "completion", "open " + temp_.filePath("out/")}));

    completionAnswer_ = {qm::CompletionChoice::Kind::CopyToPsp, "/media/PSP"};
    window_->queueView()->selectAll();
    window_->runCommand(qm::CmdConvertAgain);
    runToEnd();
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
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"a.avi"});
    QVERIFY(!window_->ejectButton()->isVisibleTo(window_.get()));
    completionAnswer_ = {qm::CompletionChoice::Kind::CopyToPsp, "/media/PSP"};
    runToEnd();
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

  // With two passes the first fills the file bar's first half; the status line shows the
  // pass under way as the job reports it.
  void twoPassesFillTheFileBarOnce() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"manual.avi"});
    collectStatusTexts();
    window_->runCommand(qm::CmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started().size(), 1, 10000);
    JobScript& job = runner_->script(0);
    std::thread([&job] { job.progress(50, 1, 2); }).join();
    QTRY_COMPARE(window_->fileProgress()->value(), 25);
    std::this_thread::sleep_for(1100ms);  // past the status line's second
    std::thread([&job] { job.progress(50, 2, 2); }).join();
    QTRY_COMPARE(window_->fileProgress()->value(), 75);
    QCOMPARE(window_->rowText(0, qm::ColumnStatus), QString("75%"));
    QTRY_VERIFY(!progressTexts().isEmpty());
    QVERIFY2(progressTexts().last().startsWith("(1/1)  manual.avi  50%  pass 2/2"),
             qPrintable(statusTexts().join(" | ")));
    ScriptedRunner::end(job, qm::Outcome::Completed);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
  }

  void cancelStopsTheCopy() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"a.avi"});
    psp_->cancelVia = window_.get();
    completionAnswer_ = {qm::CompletionChoice::Kind::CopyToPsp, "/media/PSP"};
    runToEnd();
    QVERIFY(psp_->cancelEnabledDuringCopy);
    QVERIFY(psp_->progressCalls < 1000);
    QCOMPARE(window_->statusLine()->text(), QString("Copy canceled: 0 of 1 movies copied."));
    QVERIFY(window_->isCommandEnabled(qm::CmdStartConvert));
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
    QCOMPARE(later.choice().kind, qm::CompletionChoice::Kind::OpenFolder);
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
    QCOMPARE(dialog.choice().kind, qm::CompletionChoice::Kind::None);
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

  // Closing cancels the running file and returns at once, however long the job takes to
  // finish its partial movie: the closing-jobs owner waits for it after the window is gone.
  void closingMidRunReturnsAtOnce() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"stuck.avi", "b.avi"});
    window_->show();
    window_->runCommand(qm::CmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started().size(), 1, 10000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(window_->close());
    window_.reset();
    QVERIFY2(clock.elapsed() < 5000, "closing waited for the job");  // a hang guard
    QCOMPARE(runner_->counts->waits.load(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->counts->stopAnswers.load(), 1, 10000);
    QVERIFY(!closingRuns_->empty());
    QCoreApplication::processEvents();  // a stray report must find nothing to do
    runner_->release = true;
    closingRuns_->waitAll();
    QCOMPARE(runner_->counts->waits.load(), 1);
    QCOMPARE(runner_->started(), QStringList({"stuck.avi"}));
  }

  // SIGTERM (a logout, a service manager) ends the window as closing it does: the running
  // file is cancelled and left to finish, the rest of the queue left, the window closed.
  void terminateSignalCancelsAndCloses() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"slow.avi", "b.avi"});
    window_->show();
    qm::StopSignalWatch watch(*window_);
    window_->runCommand(qm::CmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started().size(), 1, 10000);
    std::raise(SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), 10000);
    QCOMPARE(watch.caughtSignal(), SIGTERM);
    closingRuns_->waitAll();
    QCOMPARE(runner_->counts->waits.load(), 1);
    QCOMPARE(runner_->counts->stopAnswers.load(), 1);
    QCOMPARE(runner_->started(), QStringList({"slow.avi"}));
  }

  // Converts a.avi (its 256-KB movie is put in place beforehand, the scripted worker writes
  // nothing) and answers the completion dialog with a copy to a slow stick.
  std::shared_ptr<SlowStick> startSlowCopy() {
    auto stick = std::make_shared<SlowStick>();
    makeWindow(std::make_shared<ScriptedRunner>(), 0, 1, stick);
    const QString movie = temp_.filePath("out/100MNV01/a.mp4");
    QDir().mkpath(temp_.filePath("out/100MNV01"));
    QDir(temp_.filePath("stick")).removeRecursively();
    QDir().mkpath(temp_.filePath("stick"));
    QFile file(movie);
    if (!file.open(QIODevice::WriteOnly)) return nullptr;
    file.write(QByteArray(256 * 1024, 'm'));
    file.close();
    completionAnswer_ = {qm::CompletionChoice::Kind::CopyToPsp,
                         temp_.filePath("stick").toStdString()};
    queue({"a.avi"});
    window_->show();
    window_->runCommand(qm::CmdStartConvert);
    return stick;
  }
  QStringList stickMovies() const {
    return QDir(temp_.filePath("stick/MP_ROOT/") + qm::PspFolderName(qm::VideoCodec::Mpeg4))
        .entryList(QDir::Files);
  }

  // The copy writes on a thread of its own: it goes on while the window's thread is busy
  // elsewhere, the window meanwhile handles its events (the status line follows the copy),
  // and Cancel Convert stops it, leaving no partial movie on the stick.
  void copyRunsOffTheWindowThreadAndCancelStopsIt() {
    const std::shared_ptr<SlowStick> stick = startSlowCopy();
    QVERIFY(stick != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window_->copying() && stick->chunksWritten > 0, 10000);
    QVERIFY(window_->converting());
    QVERIFY(window_->isCommandEnabled(qm::CmdCancelConvert));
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
    QVERIFY(window_->copying());
    window_->runCommand(qm::CmdCancelConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->copying(), 10000);
    QVERIFY(!window_->converting());
    QCOMPARE(window_->statusLine()->text(), QString("Copy canceled: 0 of 1 movie copied."));
    QVERIFY(stick->chunksWritten.load() < 64);  // 256 KB in 4-KB chunks
    QVERIFY(!stick->wroteOnTheWindowThread.load());
    QCOMPARE(stickMovies(), QStringList{});
    QVERIFY(window_->isCommandEnabled(qm::CmdStartConvert));
  }

  // Closing the window during a copy does not wait for the stick: the window goes at once,
  // the copy stops on its own thread and leaves no partial movie.
  void closingDuringACopyCancelsItWithoutWaiting() {
    const std::shared_ptr<SlowStick> stick = startSlowCopy();
    QVERIFY(stick != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window_->copying() && stick->chunksWritten > 0, 10000);
    QVERIFY(window_->close());
    QVERIFY(!window_->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window_->copying(), 10000);
    QVERIFY(stick->chunksWritten.load() < 64);
    QCOMPARE(stickMovies(), QStringList{});
    window_.reset();
  }

  // Two files convert at once, each row with its own percentage; the bars sum them up, a
  // freed place takes the next row, and the end-of-run dialogs come once, after the last.
  void twoRowsAtOnce() {
    makeWindow(std::make_shared<ScriptedRunner>(), 0, 2);
    queue({"manual1.avi", "manual2.avi", "manual3.avi", "bad.avi"});
    collectStatusTexts();
    window_->runCommand(qm::CmdStartConvert);
    QTRY_COMPARE(runner_->started(), QStringList({"manual1.avi", "manual2.avi"}));
    QTRY_COMPARE(statuses(), QStringList({"0%", "0%", "", ""}));
    QVERIFY(bold(1));
    JobScript& first = runner_->script(0);
    JobScript& second = runner_->script(1);
    ScriptedRunner::report(first, 42);
    ScriptedRunner::report(second, 17);
    QTRY_COMPARE(statuses(), QStringList({"42%", "17%", "", ""}));
    QTRY_COMPARE(window_->fileProgress()->value(), (42 + 17) / 2);
    QCOMPARE(window_->queueProgress()->value(), (42 + 17) / 4);
    // The status line names both.
    std::this_thread::sleep_for(1100ms);
    ScriptedRunner::report(first, 43);
    QTRY_COMPARE(progressTexts().value(progressTexts().size() - 1),
                 QString("(1/4)  manual1.avi  43%  |  (2/4)  manual2.avi  17%"));

    ScriptedRunner::end(first, qm::Outcome::Completed);
    QTRY_COMPARE(runner_->started().size(), 3);
    QTRY_COMPARE(statuses().mid(0, 3), QStringList({"Completed", "17%", "0%"}));
    QVERIFY(!bold(0));
    ScriptedRunner::end(second, qm::Outcome::Failed, "disk full", qm::FailureCode::DiskFull);
    QTRY_COMPARE(runner_->started().size(), 4);
    QTRY_COMPARE(window_->rowText(3, qm::ColumnStatus), QString("Failed: no sound"));
    QVERIFY(window_->converting());
    QCOMPARE(events_, QStringList{});
    ScriptedRunner::end(runner_->script(2), qm::Outcome::Completed);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
    QCOMPARE(statuses(),
             QStringList({"Completed", "Failed: disk full", "Completed", "Failed: no sound"}));
    QCOMPARE(events_, QStringList({"notice", "completion"}));
    QCOMPARE(window_->statusLine()->text(), QString("2 converted, 2 failed"));
    QCOMPARE(runner_->counts->waits.load(), 4);
  }

  // Cancel stops every running file; no further row starts and no dialog comes.
  void cancelStopsEveryRunningRow() {
    makeWindow(std::make_shared<ScriptedRunner>(), 0, 2);
    queue({"slow1.avi", "slow2.avi", "c.avi"});
    window_->runCommand(qm::CmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started().size(), 2, 10000);
    window_->runCommand(qm::CmdCancelConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
    QCOMPARE(statuses(), QStringList({"Canceled", "Canceled", ""}));
    QCOMPARE(runner_->counts->stopAnswers.load(), 2);
    QCOMPARE(runner_->started().size(), 2);
    QCOMPARE(events_, QStringList{});
    QCOMPARE(window_->statusLine()->text(), QString("Canceled"));
  }

  // A file dropped while fewer files than allowed convert starts at once, under a name of
  // its own.
  void rowDroppedIntoAFreePlaceStartsAtOnce() {
    makeWindow(std::make_shared<ScriptedRunner>(), 0, 2);
    queue({"held.avi"});
    window_->runCommand(qm::CmdStartConvert);
    QTRY_COMPARE(runner_->started().size(), 1);
    window_->dropFiles({QUrl::fromLocalFile(temp_.filePath("held.mkv"))});
    QTRY_COMPARE_WITH_TIMEOUT(runner_->started().size(), 2, 10000);
    QCOMPARE(runner_->spec(1).outputPath, temp_.filePath("out/100MNV01/held-2.mp4").toStdString());
    runner_->release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 10000);
    QCOMPARE(statuses(), QStringList({"Completed", "Completed"}));
    QCOMPARE(events_, QStringList({"completion"}));
  }

  // The Output File column shows the name the job really took.
  void claimedNameIsShown() {
    makeWindow(std::make_shared<ScriptedRunner>());
    queue({"taken.avi"});
    runToEnd();
    QCOMPARE(window_->rowText(0, qm::ColumnOutput), QString("taken-2.mp4"));
    QCOMPARE(row(0).outputPath, temp_.filePath("out/100MNV01/taken-2.mp4").toStdString());
  }
};

QTEST_MAIN(RunControlTest)
#include "run_control_test.moc"
