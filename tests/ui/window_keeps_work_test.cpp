// What the window keeps of the user's work: copies to the stick that never repeat and
// name what did not fit, the queue brought back after a restart, a question before a run
// is stopped by quitting or Esc, presets for the window and per row, the run's log, and
// the preview of the selected row. Jobs are scripted (they write small files where the
// movie goes) except where a real movie is compared with the preview.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "settings/presets.h"
#include "settings/psp_layout.h"
#include "support/media_fixtures.h"
#include "ui/closing_runs.h"
#include "ui/command_ids.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/preview_pane.h"
#include "ui/queue_model.h"
#include "ui/queue_store.h"
#include "ui/run_control.h"

using namespace std::chrono_literals;

namespace {

constexpr char kStickId[] = "UUID=1234-ABCD";
// "held…" jobs finish once this is set.
std::atomic<bool> gRelease{false};

// A job that plays its input's name: "bad…" cannot be opened, "slow…" writes a partial
// movie until it is stopped, "big…" makes a 300-KB movie, anything else a 100-KB one
// (each with its thumbnail, and bytes of its own).
class ScriptedJob : public qm::Job {
 public:
  ScriptedJob(qm::JobSpec spec, qm::JobCallbacks callbacks, std::stop_token stop)
      : spec_(std::move(spec)), callbacks_(std::move(callbacks)), stop_(std::move(stop)) {
    thread_ = std::thread([this] { play(); });
  }
  ~ScriptedJob() override {
    cancel();
    wait();
  }
  void cancel() override { canceled_ = true; }
  void wait() override {
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  bool stopped() const { return canceled_ || stop_.stop_requested(); }
  void write(const std::string& path, qint64 bytes) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return;
    QByteArray data(bytes, 'm');
    // Each conversion makes a movie of its own, as the real ones differ in their creation
    // time.
    static std::atomic<int> made{0};
    const QByteArray name =
        QByteArray::fromStdString(spec_.inputPath) + ' ' + QByteArray::number(++made);
    data.replace(0, name.size(), name);
    file.write(data);
  }
  void play() {
    const QString name = QFileInfo(QString::fromStdString(spec_.inputPath)).fileName();
    qm::JobResult result;
    if (name.startsWith("bad")) {
      result.failure = qm::FailureCode::InputUnreadable;
      result.reason = "the file cannot be read";
      result.detail = "avformat_open_input: Invalid data found when processing input";
      callbacks_.onFinished(result);
      return;
    }
    qm::ProbeReport probe;
    probe.outputPath = spec_.outputPath;
    probe.title = name.toStdString();
    callbacks_.onProbed(probe);
    QDir().mkpath(QFileInfo(QString::fromStdString(spec_.outputPath)).absolutePath());
    if (name.startsWith("slow") || name.startsWith("held")) {
      write(spec_.outputPath, 50 * 1024);
      while (!stopped() && !(name.startsWith("held") && gRelease)) {
        qm::ProgressReport report;
        report.percent = 10;
        callbacks_.onProgress(report);
        std::this_thread::sleep_for(5ms);
      }
      if (stopped()) {
        result.outcome = qm::Outcome::Canceled;
        result.outputPath = spec_.outputPath;
        callbacks_.onFinished(result);
        return;
      }
    }
    write(spec_.outputPath, name.startsWith("big") ? 300 * 1024 : 100 * 1024);
    write(qm::ThumbnailPathOf(spec_.outputPath), 2 * 1024);
    result.outcome = qm::Outcome::Completed;
    result.outputPath = spec_.outputPath;
    callbacks_.onFinished(result);
  }

  qm::JobSpec spec_;
  qm::JobCallbacks callbacks_;
  std::stop_token stop_;
  std::atomic<bool> canceled_{false};
  std::mutex joinMutex_;
  std::thread thread_;
};

// The real copy onto a folder standing in for the stick, with the stick's identity and
// free space made up.
class FolderStick : public qm::PspDevice {
 public:
  explicit FolderStick(std::string folder) : folder_(std::move(folder)) {}
  std::atomic<int64_t> freeBytes{-1};
  std::vector<qm::PspVolume> listVolumes() override { return {{folder_, "PSP"}}; }
  qm::CopyResult copyToPsp(const std::string& mountPath,
                           const std::vector<qm::CompletedMovie>& movies, std::stop_token stop,
                           const qm::CopyProgressCallback& progress) override {
    qm::CopyOptions options;
    options.volumeId = [](const std::string&) { return std::string(kStickId); };
    const int64_t free = freeBytes.load();
    if (free >= 0) options.freeBytes = [free](const std::string&) { return free; };
    return qm::CopyToPsp(mountPath, movies, std::move(stop), progress, options);
  }

 private:
  std::string folder_;
};

}  // namespace

class WindowKeepsWorkTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir temp_;
  std::shared_ptr<FolderStick> stick_;
  std::shared_ptr<qm::ClosingRuns> closing_;
  std::unique_ptr<qm::MainWindow> window_;
  QStringList reports_;   // copy reports, in full
  QStringList messages_;  // message boxes
  QStringList asked_;     // "quit" or "stop", per question
  qm::StopAnswer answer_;
  int notices_ = 0;
  int completions_ = 0;
  bool endWhileAsked_ = false;
  bool endedWhileAsked_ = false;
  std::mutex specsMutex_;
  std::vector<qm::JobSpec> specs_;
  bool realJobs_ = false;

  QString path(const QString& name) const { return temp_.filePath(name); }
  QString stickFolder() const { return path("stick"); }

  void makeWindow() {
    qm::ConversionSettings settings;
    settings.outputFolder = path("out/").toStdString();
    qm::DesktopHooks hooks;
    if (!realJobs_) {
      hooks.startJob = [this](qm::JobSpec spec, qm::JobCallbacks callbacks, std::stop_token stop) {
        {
          std::lock_guard lock(specsMutex_);
          specs_.push_back(spec);
        }
        return std::make_unique<ScriptedJob>(std::move(spec), std::move(callbacks),
                                             std::move(stop));
      };
    }
    closing_ = std::make_shared<qm::ClosingRuns>();
    hooks.closingRuns = closing_;
    hooks.pspDevice = stick_;
    hooks.queueFile = path("state/queue.json");
    hooks.logFolder = path("state/logs");
    hooks.shutdown = [] {};
    hooks.notify = [](const QString&) {};
    hooks.failureNotice = [this](QWidget*) { ++notices_; };
    hooks.completion = [this](QWidget*, qm::PspDevice*, const std::string&) {
      ++completions_;
      return qm::CompletionChoice{};
    };
    hooks.chooseVolume = [this](QWidget*, qm::PspDevice*, const std::string&) {
      return stickFolder().toStdString();
    };
    hooks.copyReport = [this](QWidget*, const QString& text) { reports_ << text; };
    hooks.askStop = [this](QWidget*, bool quitting) {
      asked_ << (quitting ? "quit" : "stop");
      if (endWhileAsked_) {
        gRelease = true;
        endedWhileAsked_ = QTest::qWaitFor([this] { return !window_->converting(); }, 20000);
      }
      return answer_;
    };
    window_ = std::make_unique<qm::MainWindow>(settings, hooks);
  }
  void queue(const QStringList& names) {
    for (const QString& name : names) window_->addFile(path(name));
  }
  void runToEnd() {
    window_->runCommand(qm::CmdStartConvert);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 60000);
  }
  void copyAndWait() {
    const int before = static_cast<int>(reports_.size());
    window_->runCommand(qm::CmdCopyToPsp);
    QTRY_VERIFY_WITH_TIMEOUT(reports_.size() > before, 20000);
    QVERIFY(!window_->copying());
  }
  QStringList stickMovies() const {
    return QDir(stickFolder() + "/MP_ROOT/" + qm::PspFolderName(qm::VideoCodec::Mpeg4))
        .entryList({"*.MP4"}, QDir::Files);
  }
  QStringList states() const {
    QStringList texts;
    for (int i = 0; i < window_->rowCount(); ++i) texts << window_->rowText(i, qm::ColumnStatus);
    return texts;
  }
  void closeWindow() {
    window_.reset();
    if (closing_) closing_->waitAll();
  }

 private slots:
  void initTestCase() {
    QVERIFY(temp_.isValid());
    qputenv("QUILLMARSH_SETTINGS", path("settings.ini").toLocal8Bit());
    qm::SetMessageHook([this](QWidget*, const QString& text) { messages_ << text; });
  }
  void init() {
    QDir(path("state")).removeRecursively();
    QDir(path("out")).removeRecursively();
    QDir(stickFolder()).removeRecursively();
    QDir().mkpath(stickFolder());
    QDir(path("presets")).removeRecursively();
    QFile::remove(path("settings.ini"));
    stick_ = std::make_shared<FolderStick>(stickFolder().toStdString());
    reports_.clear();
    messages_.clear();
    asked_.clear();
    answer_ = {};
    notices_ = 0;
    completions_ = 0;
    endWhileAsked_ = false;
    gRelease = false;
    specs_.clear();
    realJobs_ = false;
  }
  void cleanup() { closeWindow(); }

  // Copy to PSP copies the converted rows not yet on the stick: the second time, nothing,
  // and the report says so, movie by movie.
  void secondCopyOfTheSameRowsCopiesNothing() {
    makeWindow();
    queue({"a.avi", "b.avi"});
    QVERIFY(!window_->isCommandEnabled(qm::CmdCopyToPsp));  // nothing converted yet
    runToEnd();
    QVERIFY(window_->isCommandEnabled(qm::CmdCopyToPsp));
    copyAndWait();
    QCOMPARE(stickMovies(), QStringList({"M4V00001.MP4", "M4V00002.MP4"}));
    QVERIFY2(reports_.last().contains("a.mp4: copied as M4V00001.MP4"),
             qPrintable(reports_.last()));
    for (int i = 0; i < 2; ++i) {
      const qm::QueueRow& row = window_->queue().row(i);
      QVERIFY(row.copiedToPsp);
      QCOMPARE(row.stickCopy.volumeId, std::string(kStickId));
      QCOMPARE(row.stickCopy.stickPath,
               "MP_ROOT/100MNV01/M4V0000" + std::to_string(i + 1) + ".MP4");
    }

    copyAndWait();
    QCOMPARE(stickMovies(), QStringList({"M4V00001.MP4", "M4V00002.MP4"}));
    const QString second = reports_.last();
    QVERIFY2(second.startsWith("Copy completed: 0 of 2 movies copied. 2 already on the PSP."),
             qPrintable(second));
    QVERIFY2(second.contains("b.mp4: already on the PSP as M4V00002.MP4"), qPrintable(second));

    // Only the selected row, when one is selected: converted again, it is a new movie.
    window_->queueView()->selectRow(1);
    window_->runCommand(qm::CmdConvertAgain);
    QVERIFY(!window_->queue().row(1).copiedToPsp);
    runToEnd();
    window_->queueView()->selectRow(1);
    copyAndWait();
    QVERIFY2(reports_.last().startsWith("Copy completed: 1 of 1 movie"),
             qPrintable(reports_.last()));
  }

  // A stick too small for everything takes what fits, in order, and the report names the
  // movie left behind and why.
  void copyThatDoesNotFitCopiesWhatFits() {
    makeWindow();
    queue({"a.avi", "big.avi", "c.avi"});
    runToEnd();
    // Two small movies with their thumbnails fit (in 32-KB clusters), the big one not.
    stick_->freeBytes = 2 * (4 + 1) * 32768 + 50'000;
    copyAndWait();
    const QString report = reports_.last();
    QVERIFY2(report.startsWith("Copy incomplete: 2 of 3 movies copied."), qPrintable(report));
    QVERIFY2(report.contains("big.mp4: does not fit ("), qPrintable(report));
    QVERIFY2(report.contains("c.mp4: copied as M4V00002.MP4"), qPrintable(report));
    QCOMPARE(stickMovies(), QStringList({"M4V00001.MP4", "M4V00002.MP4"}));
    QVERIFY(!window_->queue().row(1).copiedToPsp);
    // With room again only the one left over goes.
    stick_->freeBytes = -1;
    copyAndWait();
    QVERIFY2(reports_.last().contains("big.mp4: copied as M4V00003.MP4"),
             qPrintable(reports_.last()));
    QVERIFY2(reports_.last().startsWith("Copy completed: 1 of 3 movies copied. 2 already"),
             qPrintable(reports_.last()));
  }

  // The queue outlives the program: rows, states, movies, copy marks and presets come back;
  // a row that was converting comes back to be converted again.
  void queueComesBackAfterARestart() {
    makeWindow();
    queue({"a.avi", "bad.avi"});
    runToEnd();
    copyAndWait();
    queue({"c.avi", "slow.avi"});
    window_->setRowPreset({2}, qm::kFullScreenPresetName);
    window_->runCommand(qm::CmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(window_->rowText(3, qm::ColumnStatus), QString("10%"), 20000);
    // Saved while converting: the program may be killed now.
    QTRY_VERIFY(QFile(path("state/queue.json")).size() > 0);
    const QByteArray duringRun = [this] {
      QFile file(path("state/queue.json"));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY(duringRun.contains("\"converting\""));
    window_->run().cancel();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 20000);
    const QStringList before = states();
    closeWindow();

    makeWindow();
    QCOMPARE(window_->rowCount(), 4);
    QCOMPARE(states(), before);
    QCOMPARE(window_->rowText(0, qm::ColumnOutput), QString("a.mp4"));
    const qm::QueueRow& a = window_->queue().row(0);
    QVERIFY(a.copiedToPsp);
    QCOMPARE(a.stickCopy.volumeId, std::string(kStickId));
    QCOMPARE(a.outputPath, path("out/100MNV01/a.mp4").toStdString());
    QCOMPARE(window_->queue().row(1).state, qm::RowState::Failed);
    QCOMPARE(window_->queue().row(2).preset, std::string(qm::kFullScreenPresetName));
    // Copying again after the restart copies nothing new.
    copyAndWait();
    QVERIFY2(reports_.last().contains("a.mp4: already on the PSP"), qPrintable(reports_.last()));
    closeWindow();

    // What the program was converting when it was killed converts again.
    QFile file(path("state/queue.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(duringRun);
    file.close();
    makeWindow();
    QCOMPARE(window_->queue().row(3).state, qm::RowState::Waiting);
    QCOMPARE(window_->rowText(3, qm::ColumnStatus), QString());
  }

  void damagedQueueFileGivesAnEmptyQueue_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("not JSON") << QByteArray("{\"version\": 1, \"rows\": [");
    QTest::newRow("binary") << QByteArray("\x00\xff\x13\x37", 4);
    QTest::newRow("other version") << QByteArray("{\"version\": 99, \"rows\": []}");
    QTest::newRow("rows not a list") << QByteArray("{\"version\": 1, \"rows\": 7}");
    QTest::newRow("rows of nonsense") << QByteArray(
        "{\"version\": 1, \"rows\": [3, \"x\", {\"input\": \"rel/a.avi\"}, "
        "{\"input\": 5}, {\"state\": \"completed\"}]}");
  }
  void damagedQueueFileGivesAnEmptyQueue() {
    QFETCH(QByteArray, text);
    QDir().mkpath(path("state"));
    QFile file(path("state/queue.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    makeWindow();
    QCOMPARE(window_->rowCount(), 0);
    // A hand-edited row with an unknown state is taken as waiting.
    qm::QueueModel model;
    QVERIFY(qm::QueueFromJson(
        "{\"version\": 1, \"rows\": [{\"input\": \"/films/a.avi\", \"state\": \"exploded\", "
        "\"failure\": 999}, {\"input\": \"/films/a.avi\"}]}",
        model));
    QCOMPARE(model.size(), 1);
    QCOMPARE(model.row(0).state, qm::RowState::Waiting);
  }

  // Quitting or Esc during a run asks; "Keep converting" changes nothing, a stop names the
  // partial movie or removes it, as answered.
  void stoppingARunAsks_data() {
    QTest::addColumn<bool>("byEsc");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("keepPartial");
    QTest::newRow("quit, keep converting") << false << false << true;
    QTest::newRow("quit, partial kept") << false << true << true;
    QTest::newRow("quit, partial removed") << false << true << false;
    QTest::newRow("Esc, keep converting") << true << false << true;
    QTest::newRow("Esc, partial kept") << true << true << true;
  }
  void stoppingARunAsks() {
    QFETCH(bool, byEsc);
    QFETCH(bool, stop);
    QFETCH(bool, keepPartial);
    makeWindow();
    queue({"slow.avi", "b.avi"});
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    window_->runCommand(qm::CmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(window_->rowText(0, qm::ColumnStatus), QString("10%"), 20000);
    answer_ = {stop, keepPartial};
    if (byEsc) {
      window_->queueView()->setFocus();
      QTest::keyClick(window_->queueView(), Qt::Key_Escape);
    } else {
      QTest::keySequence(window_->queueView(), QKeySequence("Ctrl+Q"));
    }
    QCOMPARE(asked_, QStringList{byEsc ? "stop" : "quit"});
    const QString movie = path("out/100MNV01/slow.mp4");
    const QString partial = path("out/100MNV01/slow (partial).mp4");
    if (!stop) {
      QTest::qWait(100);
      QVERIFY(window_->isVisible());
      QVERIFY(window_->converting());
      window_->run().cancel();
      QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 20000);
      QVERIFY(QFile::exists(movie));  // a plain cancel keeps it as it was
      return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 20000);
    QCOMPARE(window_->isVisible(), byEsc);
    QVERIFY(!QFile::exists(movie));
    QCOMPARE(QFile::exists(partial), keepPartial);
    const qm::QueueRow& row = window_->queue().row(0);
    QCOMPARE(row.state, keepPartial ? qm::RowState::Canceled : qm::RowState::Waiting);
    QCOMPARE(row.outputPath, keepPartial ? partial.toStdString() : std::string());
    QCOMPARE(window_->queue().row(1).state, qm::RowState::Waiting);  // never started
  }

  // A run that ends while the question is open holds its end-of-run dialogs back: they
  // come after "Keep converting", and never after "Stop and quit".
  void runEndingWhileAskedWaitsForTheAnswer_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("keep converting") << false;
    QTest::newRow("stop and quit") << true;
  }
  void runEndingWhileAskedWaitsForTheAnswer() {
    QFETCH(bool, stop);
    makeWindow();
    queue({"held.avi"});
    window_->show();
    window_->runCommand(qm::CmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(window_->rowText(0, qm::ColumnStatus), QString("10%"), 20000);
    answer_ = {stop, true};
    endWhileAsked_ = true;
    window_->runCommand(qm::CmdExit);
    QCOMPARE(asked_, QStringList{"quit"});
    QVERIFY(endedWhileAsked_);
    QCOMPARE(window_->queue().row(0).state, qm::RowState::Completed);
    QCOMPARE(completions_, stop ? 0 : 1);
    QCOMPARE(window_->isVisible(), !stop);
    QVERIFY(QFile::exists(path("out/100MNV01/held.mp4")));  // a whole movie keeps its name
  }

  // The toolbar's box shows and applies the window's preset; a row's own preset makes its
  // movie, shows in its tooltip, and leaves the other rows to the window's settings.
  void presetsForTheWindowAndPerRow() {
    makeWindow();
    QComboBox* box = window_->presetBox();
    QCOMPARE(box->currentText(), QString(qm::kAnyFirmwarePresetName));
    const int fullScreen = box->findText(qm::kFullScreenPresetName);
    QVERIFY(fullScreen >= 0);
    box->setCurrentIndex(fullScreen);
    emit box->activated(fullScreen);
    QCOMPARE(window_->settings().codec, qm::VideoCodec::H264);
    QCOMPARE(window_->settings().outputFolder, path("out/").toStdString());  // not a preset's

    queue({"a.avi", "b.avi"});
    window_->setRowPreset({1}, qm::kAnyFirmwarePresetName);
    const QString tip =
        window_->queue().data(window_->queue().index(1, 0), Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(QString("Preset: ") + qm::kAnyFirmwarePresetName), qPrintable(tip));
    runToEnd();
    QCOMPARE(specs_.size(), size_t{2});
    std::sort(specs_.begin(), specs_.end(),
              [](const qm::JobSpec& x, const qm::JobSpec& y) { return x.inputPath < y.inputPath; });
    QVERIFY(specs_[0].codec == qm::VideoCodec::H264);
    QCOMPARE(specs_[0].video.width, 480);
    QCOMPARE(specs_[0].outputPath, path("out/100ANV01/a.mp4").toStdString());
    QVERIFY(specs_[1].codec == qm::VideoCodec::Mpeg4);
    QCOMPARE(specs_[1].video.width, 368);
    QCOMPARE(specs_[1].outputPath, path("out/100MNV01/b.mp4").toStdString());
    // The row knows its movie's format: the copy puts it into the right folder.
    QVERIFY(window_->queue().row(0).codec == qm::VideoCodec::H264);
    QVERIFY(window_->queue().row(1).codec == qm::VideoCodec::Mpeg4);
    QCOMPARE(window_->queue().row(1).outputPath, path("out/100MNV01/b.mp4").toStdString());
  }

  // Each run has its log (the failure's detail included), Show Log opens it; F5 converts
  // only what was queued or armed again, and the failure notice is about this run alone;
  // the title's percent counts only real work.
  void logRetriesAndProgress() {
    makeWindow();
    queue({"a.avi", "bad.avi"});
    runToEnd();
    QCOMPARE(notices_, 1);
    const QString log = window_->currentLog();
    QVERIFY(log.startsWith(path("state/logs/run-")));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains("a.avi: Completed after"), qPrintable(text));
    QVERIFY2(text.contains("settings: MPEG-4, 368x208, video 768 kbit/s"), qPrintable(text));
    QVERIFY2(text.contains("bad.avi: Failed after"), qPrintable(text));
    QVERIFY2(text.contains("detail: avformat_open_input: Invalid data"), qPrintable(text));
    QVERIFY2(text.contains("run ended: 1 completed, 1 failed"), qPrintable(text));
    window_->runCommand(qm::CmdShowLog);
    QVERIFY(window_->logWindow() != nullptr);
    QVERIFY(window_->logWindow()->text()->toPlainText().contains("bad.avi: Failed"));
    window_->logWindow()->close();

    // Nothing queued or armed: F5 starts nothing and tells nothing again.
    window_->runCommand(qm::CmdStartConvert);
    QVERIFY(!window_->converting());
    QCOMPARE(specs_.size(), size_t{2});
    // A new file converts alone; the earlier failure is not this run's.
    queue({"c.avi"});
    runToEnd();
    QCOMPARE(specs_.size(), size_t{3});
    QCOMPARE(notices_, 1);
    QVERIFY(window_->failureLines().isEmpty());
    QVERIFY(window_->currentLog() != log);
    // Convert Again arms the failed row like a completed one.
    window_->queueView()->selectRow(1);
    window_->runCommand(qm::CmdConvertAgain);
    runToEnd();
    QCOMPARE(specs_.size(), size_t{4});
    QCOMPARE(window_->failureLines(), QStringList{"bad.avi: the file cannot be read"});

    // A file that fails at once is not work done: the only real work has not begun.
    window_->clearAll();
    queue({"bad2.avi", "slow.avi"});
    window_->runCommand(qm::CmdStartConvert);
    QTRY_COMPARE_WITH_TIMEOUT(window_->rowText(1, qm::ColumnStatus), QString("10%"), 20000);
    QTRY_VERIFY(window_->queue().row(0).state == qm::RowState::Failed);
    QTRY_VERIFY2(window_->windowTitle().startsWith("10%"), qPrintable(window_->windowTitle()));
    window_->run().cancel();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->converting(), 20000);
  }

  // The preview beside the queue shows the selected row's file as its movie will: a 4:3
  // clip with its bars, a turned clip upright, each like the converted movie's frame.
  void previewOfTheSelectedRowMatchesItsMovie() {
    const std::string square = path("square.mkv").toStdString();
    QVERIFY(qm::test::Ffmpeg(
        "-f lavfi -i \"color=black:s=320x240:r=25:d=2,drawbox=x=0:y=0:w=320:h=120:c=white:t=fill\" "
        "-f lavfi -i sine=d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" +
        square + "'"));
    const std::string plain = path("plain.mp4").toStdString();
    QVERIFY(qm::test::Ffmpeg(
        "-f lavfi -i \"color=black:s=320x240:r=25:d=2,drawbox=x=0:y=0:w=160:h=240:c=white:t=fill\" "
        "-f lavfi -i sine=d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" +
        plain + "'"));
    const std::string turned = path("turned.mp4").toStdString();
    QVERIFY(
        qm::test::Ffmpeg("-i '" + plain + "' -c copy -metadata:s:v rotate=270 '" + turned + "'"));
    realJobs_ = true;
    makeWindow();
    window_->addFile(QString::fromStdString(square));
    window_->addFile(QString::fromStdString(turned));
    runToEnd();
    QCOMPARE(states(), QStringList({"Completed", "Completed"}));
    window_->show();
    window_->runCommand(qm::CmdPreview);
    QVERIFY(window_->previewShown());
    QVERIFY(window_->previewPane()->isVisible());
    QVERIFY(window_->queueView()->geometry().right() < window_->previewPane()->geometry().left());

    for (int row = 0; row < 2; ++row) {
      window_->queueView()->setCurrentIndex(window_->queue().index(row, 0));
      QSlider* slider = window_->previewPane()->slider();
      QTRY_VERIFY_WITH_TIMEOUT(slider->maximum() > 1900, 60000);
      QTRY_VERIFY_WITH_TIMEOUT(!window_->previewPane()->picture().isNull(), 60000);
      const QImage picture =
          window_->previewPane()->picture().convertToFormat(QImage::Format_RGB888);
      QCOMPARE(picture.size(), QSize(368, 208));
      // The movie's frame, decoded by ffmpeg.
      const std::string raw = path("frame.rgb").toStdString();
      QVERIFY(qm::test::Ffmpeg("-ss 1 -i '" + window_->queue().row(row).outputPath +
                               "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw + "'"));
      const std::vector<uint8_t> frame = qm::test::ReadBytes(raw);
      QCOMPARE(frame.size(), size_t{368 * 208 * 3});
      double difference = 0;
      for (int y = 0; y < 208; ++y) {
        const uchar* line = picture.constScanLine(y);
        for (int x = 0; x < 368 * 3; ++x)
          difference += std::abs(int(line[x]) - int(frame[size_t(y) * 368 * 3 + size_t(x)]));
      }
      difference /= 368.0 * 208 * 3;
      QVERIFY2(difference < 8, qPrintable(QString("row %1: %2").arg(row).arg(difference)));
      // Bars beside the picture; white on top, where it belongs.
      QVERIFY(qGray(picture.pixel(10, 50)) < 30);
      QVERIFY(qGray(picture.pixel(184, 40)) > 200);
      QVERIFY(qGray(picture.pixel(184, 170)) < 40);
    }
  }
};

QTEST_MAIN(WindowKeepsWorkTest)
#include "window_keeps_work_test.moc"
