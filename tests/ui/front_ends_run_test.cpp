// Both front ends drive the engine's Run: the command line's ConvertInputs and the window's
// RunControl over its QueueModel, each with the real engine, over the same six files (good
// ones whose movie names collide, a damaged one that still converts, and three that cannot
// become a movie). Each front end ends every file the same way, under the same name and with
// the same failure code, and leaves the same movies.
#include <QSignalSpy>
#include <QtTest>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/cli_run.h"
#include "support/media_fixtures.h"
#include "ui/closing_runs.h"
#include "ui/queue_model.h"
#include "ui/run_control.h"

namespace {

namespace fs = std::filesystem;

struct FileEnd {
  qm::Outcome outcome;
  std::string movieName;  // the name the run gave the file
  qm::FailureCode failure;
};

bool operator==(const FileEnd& a, const FileEnd& b) {
  return a.outcome == b.outcome && a.movieName == b.movieName && a.failure == b.failure;
}

// What QCOMPARE prints of a list of ends.
char* toString(const std::vector<FileEnd>& ends) {
  std::string text;
  for (const FileEnd& end : ends) {
    text += std::string(qm::OutcomeText(end.outcome)) + " " + end.movieName + " " +
            qm::FailureText(end.failure) + "; ";
  }
  return qstrdup(text.c_str());
}

QStringList FilesIn(const std::string& folder) {
  QStringList names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    names << QString::fromStdString(entry.path().filename().string());
  names.sort();
  return names;
}

qm::ConversionSettings SettingsInto(const std::string& folder) {
  qm::ConversionSettings settings;
  settings.outputFolder = folder + "/";
  settings.parallelJobs = 2;
  return settings;
}

}  // namespace

class FrontEndsRunTest : public QObject {
  Q_OBJECT

 private:
  qm::test::TempDir dir_;
  std::vector<std::string> inputs_;

  bool clip(const std::string& name, const std::string& streams) {
    inputs_.push_back(dir_.file(name));
    return qm::test::Ffmpeg(streams + " -t 1 -c:v mpeg4 -q:v 5 '" + inputs_.back() + "'");
  }

 private slots:
  void initTestCase() {
    qputenv("QUILLMARSH_SETTINGS", QByteArray::fromStdString(dir_.file("settings.ini")));
    const std::string both =
        "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=sample_rate=44100";
    QVERIFY(clip("clip.avi", both + " -c:a pcm_s16le"));
    QVERIFY(clip("clip.mkv", both + " -c:a aac"));  // clip.mp4 is taken: clip-2.mp4
    // Damaged: its last third is gone, the rest converts.
    QVERIFY(clip("cut.mkv", both + " -c:a aac"));
    fs::resize_file(inputs_.back(), fs::file_size(inputs_.back()) * 2 / 3);
    // Damaged beyond use: an MP4 whose index, at its end, is cut away.
    QVERIFY(clip("truncated.mp4", both + " -c:a aac"));
    fs::resize_file(inputs_.back(), fs::file_size(inputs_.back()) / 2);
    inputs_.push_back(dir_.file("notes.avi"));
    std::ofstream(inputs_.back()) << "These are not the pictures you are looking for.\n";
    QVERIFY(clip("silent.mkv", "-f lavfi -i testsrc2=size=160x120:rate=25"));
    // Each front end makes the run's folder before it starts.
    fs::create_directories(dir_.file("cli/100MNV01"));
    fs::create_directories(dir_.file("window/100MNV01"));
  }

  void bothFrontEndsEndEveryFileAlike() {
    const std::vector<FileEnd> expected = {
        {qm::Outcome::Completed, "clip.mp4", qm::FailureCode::None},
        {qm::Outcome::Completed, "clip-2.mp4", qm::FailureCode::None},
        {qm::Outcome::Completed, "cut.mp4", qm::FailureCode::None},
        {qm::Outcome::Failed, "truncated.mp4", qm::FailureCode::InputUnreadable},
        {qm::Outcome::Failed, "notes.mp4", qm::FailureCode::InputUnreadable},
        {qm::Outcome::Failed, "silent.mp4", qm::FailureCode::NoSound},
    };

    // The command line.
    const qm::ConversionSettings cliSettings = SettingsInto(dir_.file("cli"));
    qm::CliOptions options;
    options.files = inputs_;
    std::FILE* sink = std::fopen("/dev/null", "w");
    QVERIFY(sink != nullptr);
    qm::CliProgress progress(sink, false);
    const qm::CliRunEnd cli = qm::ConvertInputs(cliSettings, options, {}, progress);
    std::fclose(sink);
    std::vector<FileEnd> cliEnds;
    for (size_t i = 0; i < inputs_.size(); ++i) {
      cliEnds.push_back({cli.files[i].outcome, cli.movieNames[i], cli.files[i].failure});
      if (cli.files[i].outcome == qm::Outcome::Failed)
        QVERIFY2(!cli.files[i].detail.empty(), inputs_[i].c_str());
    }
    QCOMPARE(cliEnds, expected);

    // The window's queue.
    const qm::ConversionSettings windowSettings = SettingsInto(dir_.file("window"));
    qm::QueueModel queue;
    for (const std::string& input : inputs_) queue.append(input);
    auto closing = std::make_shared<qm::ClosingRuns>();
    qm::RunControl control(queue, windowSettings, {}, closing);
    QSignalSpy ended(&control, &qm::RunControl::ended);
    QVERIFY(control.start());
    QVERIFY(ended.wait(300000));
    std::vector<FileEnd> windowEnds;
    for (int i = 0; i < queue.size(); ++i) {
      const qm::QueueRow& row = queue.row(i);
      const qm::Outcome outcome = row.state == qm::RowState::Completed ? qm::Outcome::Completed
                                  : row.state == qm::RowState::Failed  ? qm::Outcome::Failed
                                                                       : qm::Outcome::Canceled;
      windowEnds.push_back({outcome, row.outputName.toStdString(), row.failure});
    }
    QCOMPARE(windowEnds, expected);

    // The same movies and thumbnails in each output folder.
    const std::string codecFolder = "/100MNV01";
    QCOMPARE(FilesIn(dir_.file("window") + codecFolder), FilesIn(dir_.file("cli") + codecFolder));
    QCOMPARE(
        FilesIn(dir_.file("cli") + codecFolder),
        QStringList({"clip-2.THM", "clip-2.mp4", "clip.THM", "clip.mp4", "cut.THM", "cut.mp4"}));
  }
};

QTEST_GUILESS_MAIN(FrontEndsRunTest)
#include "front_ends_run_test.moc"
