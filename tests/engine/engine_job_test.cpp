// A job started through engine.h: its own thread, its reports, its one result.
#include <mutex>
#include <thread>

#include "engine/conversion_job.h"
#include "settings/conversion_settings.h"
#include "worker_fixture.h"

namespace qm::test {
namespace {

class StartJobTest : public WorkerTest {
 protected:
  // Runs one job on the fakes to its end. cancelPass/cancelAtCall: the progress report of
  // that pass (1-based) at which the job is canceled; 0 = never.
  JobResult runJob(const std::string& input = "input.avi", const std::string& title = {}) {
    // Locked until `running` is set, so a progress callback that cancels waits here rather than
    // calling through a null `running`.
    std::mutex started;
    std::unique_lock lock(started);
    Job* running = nullptr;
    JobCallbacks callbacks;
    callbacks.onProbed = [this](const ProbeReport& probe) {
      probes.push_back(probe);
      callbackThreads.push_back(std::this_thread::get_id());
    };
    // Reports only arrive after StartJob has returned and `running` was assigned under the lock.
    callbacks.onProgress = [&, this](const ProgressReport& report) {
      reports.push_back(report);
      // callsInPass advances only on reports of cancelPass, and the post-increment compares its
      // old value. With cancelAtCall = 5, the cancel falls on the sixth report of that pass.
      // Passes are 1-based, so cancelPass 0 never cancels.
      if (report.pass == cancelPass && callsInPass++ == cancelAtCall) {
        std::lock_guard until(started);
        running->cancel();
      }
    };
    callbacks.onFinished = [this](const JobResult& result) {
      results.push_back(result);
      callbackThreads.push_back(std::this_thread::get_id());
    };
    std::unique_ptr<Job> job =
        StartJob(MakeJobSpec(settings, input, outputPath, title), callbacks, factory);
    running = job.get();
    lock.unlock();
    // wait() returns after the job thread ends, so the vectors filled by the callbacks are
    // complete here.
    job->wait();
    // A job reports its result exactly once, whatever its outcome.
    EXPECT_EQ(results.size(), 1u);
    // Falls back to a default result so the test fails on the expectation rather than by reading
    // an empty vector.
    return results.empty() ? JobResult{} : results.front();
  }

  ConversionSettings settings;
  int cancelPass = 0;
  int cancelAtCall = 0;
  // Counted across the whole run; tests that reuse the fixture for several jobs never set
  // cancelPass.
  int callsInPass = 0;
  std::vector<ProbeReport> probes;
  std::vector<ProgressReport> reports;
  std::vector<JobResult> results;
  std::vector<std::thread::id> callbackThreads;
};

TEST_F(StartJobTest, RunsTheWorkerOnItsOwnThreadWithTheSpecsParameters) {
  useOrdinarySource();
  settings.codec = VideoCodecFromInt(2);  // a stored 2 arrives as H.264
  settings.multipass = 1;
  const JobResult result = runJob();
  EXPECT_EQ(result.outcome, Outcome::Completed) << result.reason;
  EXPECT_EQ(result.outputPath, outputPath);
  EXPECT_TRUE(outputExists());
  EXPECT_EQ(factory.source.closes, 2);  // the rebuild between passes, then the job's end
  ASSERT_EQ(factory.videoCodecs.size(), 2u);
  EXPECT_EQ(factory.videoCodecs[0], VideoCodec::H264);
  const VideoEncoderParams& opened = factory.video.opens.at(0);
  EXPECT_EQ(opened.bitrateKbps, 768);
  EXPECT_EQ(opened.width, 368);
  EXPECT_EQ(opened.height, 208);
  EXPECT_EQ(opened.frameRate, (Rational{25, 1}));  // detected from the source
  EXPECT_EQ(factory.audio.opens.at(0).bitrateKbps, 128);
  EXPECT_EQ(factory.audio.opens.at(0).channels, 2);
  // Every callback runs on the job's own thread, never on the one that started it.
  for (std::thread::id id : callbackThreads) EXPECT_NE(id, std::this_thread::get_id());

  ASSERT_EQ(probes.size(), 1u);
  EXPECT_EQ(probes[0].outputPath, outputPath);
  // With no title requested or in the source, the title is the input file name without its
  // extension.
  EXPECT_EQ(probes[0].title, "input");
  // 20,000,000 hundreds of nanoseconds, which is two seconds.
  EXPECT_EQ(probes[0].durationHns, 20'000'000);
  EXPECT_EQ(probes[0].frameRate, (Rational{25, 1}));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front().pass, 1);
  EXPECT_EQ(reports.back().pass, 2);
  for (const ProgressReport& r : reports) {
    EXPECT_EQ(r.passes, 2);
    // Progress never reports 100 percent; completion comes only through onFinished.
    EXPECT_LE(r.percent, 99);
    EXPECT_EQ(r.currentFile, "input.avi");
  }
}

TEST_F(StartJobTest, ANameTakenByAnotherFileGivesTheNextFreeOne) {
  useOrdinarySource();
  // Creating an empty file makes the output name taken before the job starts.
  std::fclose(std::fopen(outputPath.c_str(), "w"));
  const JobResult result = runJob();
  // The job picks the next free name by adding "-2" before the extension.
  const std::string second = folder + "/movie-2.mp4";
  EXPECT_EQ(result.outcome, Outcome::Completed) << result.reason;
  EXPECT_EQ(result.outputPath, second);
  ASSERT_EQ(probes.size(), 1u);
  // The probe report already carries the renamed path.
  EXPECT_EQ(probes[0].outputPath, second);
  EXPECT_TRUE(exists(second));
}

// Either a cancel at the sixth report of a pass or a missing component ends the job before its
// movie pass writes anything.
struct EarlyEndCase {
  const char* name;
  Component missing;
  int cancelPass;
  Outcome outcome;
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) {
  *os << c.name;
}

class StartJobEarlyEndTest : public StartJobTest,
                             public ::testing::WithParamInterface<EarlyEndCase> {};

// The file claimed when the job started goes again when the job ends before its movie
// pass wrote anything: an empty .mp4 would show as a broken movie.
TEST_P(StartJobEarlyEndTest, LeavesNoFile) {
  const EarlyEndCase& c = GetParam();
  useOrdinarySource();
  // Component::None leaves every component in place.
  factory.missing = c.missing;
  settings.multipass = 1;
  cancelPass = c.cancelPass;
  // Only used when cancelPass is non-zero; a missing video encoder fails the job with no cancel.
  cancelAtCall = 5;
  const JobResult result = runJob();
  EXPECT_EQ(result.outcome, c.outcome) << result.reason;
  EXPECT_TRUE(result.outputPath.empty());
  EXPECT_FALSE(outputExists());
}

INSTANTIATE_TEST_SUITE_P(Jobs, StartJobEarlyEndTest,
                         ::testing::Values(EarlyEndCase{"canceled_in_the_first_of_two",
                                                        Component::None, 1, Outcome::Canceled},
                                           EarlyEndCase{"no_video_encoder", Component::VideoEncoder,
                                                        0, Outcome::Failed}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailingStage {
  const char* name;
  // Breaks the fake factory at one stage of the job.
  void (*arrange)(FakeFactory&);
  // 1 asks for two passes, 0 for one.
  int multipass;
  const char* reason;  // part of the reason reported
};

void PrintTo(const FailingStage& c, std::ostream* os) {
  *os << c.name;
}

class StartJobFailureTest : public StartJobTest,
                            public ::testing::WithParamInterface<FailingStage> {};

// Wherever a job fails - before its movie is started, with the movie's header and
// thumbnail written, amid the packets, at the index, in the second of two passes - the
// output folder (here also $TMPDIR, where the statistics go) is as empty as before.
TEST_P(StartJobFailureTest, LeavesTheOutputFolderEmpty) {
  const FailingStage& c = GetParam();
  useOrdinarySource();
  c.arrange(factory);
  settings.multipass = c.multipass;
  const JobResult result = runJob();
  EXPECT_EQ(result.outcome, Outcome::Failed);
  EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
  // A failure also carries a code and a detail besides the reason text.
  EXPECT_NE(result.failure, FailureCode::None);
  EXPECT_FALSE(result.detail.empty()) << result.reason;
  EXPECT_TRUE(result.outputPath.empty());
  // Not only the movie but also any statistics file must be gone.
  EXPECT_EQ(folderEntries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Stages, StartJobFailureTest,
    ::testing::Values(
        FailingStage{"set_up", [](FakeFactory& f) { f.converter.setupResult = -1; }, 0,
                     "picture cannot be converted"},
        FailingStage{"set_up_of_two_passes", [](FakeFactory& f) { f.audio.openResult = -1; }, 1,
                     "sound encoder"},
        FailingStage{"first_picture", [](FakeFactory& f) { f.script.videoTimes.clear(); }, 0,
                     "delivered no picture"},
        FailingStage{"first_sound", [](FakeFactory& f) { f.script.audioChunks.clear(); }, 0,
                     "delivered no sound"},
        FailingStage{"thumbnail", [](FakeFactory& f) { f.missing = Component::Thumbnail; }, 0,
                     "thumbnail"},
        FailingStage{"writer", [](FakeFactory& f) { f.writer.writeErrorAfter = 10; }, 0,
                     "disk holding the movie is full"},
        FailingStage{"writer_in_the_second_pass",
                     [](FakeFactory& f) { f.writer.writeErrorAfter = 10; }, 1,
                     "disk holding the movie is full"},
        FailingStage{"index", [](FakeFactory& f) { f.writer.finishResult = -28; }, 0,
                     "disk holding the movie is full"},
        FailingStage{"input_gone_before_the_second_pass",
                     [](FakeFactory& f) { f.script.reopenFailures = -1; }, 1, "second pass"}),
    [](const auto& info) { return std::string(info.param.name); });

// The title reaches the writer once, before the header, with the local date of the run;
// in two-pass jobs only the movie-writing pass has a writer.
TEST_F(StartJobTest, TheMovieIsTitledAsAskedElseByItsSourceElseByItsFileName) {
  // The requested title wins. Failing that, the source's title is used unless it is empty or only
  // whitespace. Failing both, the file name is used.
  struct Case {
    const char* requested;
    const char* sourceTitle;
    const char* expected;
  };
  const Case cases[] = {
      {"", "Holiday in Lisbon", "Holiday in Lisbon"},
      {"", "", "input"},
      {"", " \t ", "input"},
      {"My Title", "Holiday in Lisbon", "My Title"},
  };
  for (const Case& c : cases) {
    FakeFactory fresh;
    // Copying a fresh writer clears the metadata and counts recorded by the previous case.
    factory.writer = fresh.writer;
    factory.script.title = c.sourceTitle;
    useOrdinarySource();
    probes.clear();
    results.clear();
    // Removes the last case's movie so this run gets the plain name, not "-2".
    std::remove(outputPath.c_str());
    // The title fallback takes "input" from this path.
    const JobResult result = runJob("/videos/input.avi", c.requested);
    ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].title, c.expected);
    ASSERT_EQ(factory.writer.metadata.size(), 1u);
    // Metadata must reach the writer before any header is written.
    EXPECT_EQ(factory.writer.headersBeforeMetadata, 0);
    const MovieMetadata& m = factory.writer.metadata[0];
    EXPECT_EQ(m.title, c.expected);
    // The writing program name must start with the expected prefix.
    EXPECT_EQ(m.writingProgram.rfind("Quillmarsh PSP Video Converter ", 0), 0u);
    EXPECT_GE(m.created.year, 2024);
  }
}

// An input the job refuses: it fails with the given code and reason text.
struct RefusalCase {
  const char* name;
  void (*arrange)(FakeFactory&);
  FailureCode code;
  const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class StartJobRefusalTest : public StartJobTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StartJobRefusalTest, FailsWithAReasonBeforeAnyReport) {
  useOrdinarySource();
  GetParam().arrange(factory);
  const JobResult result = runJob();
  EXPECT_EQ(result.outcome, Outcome::Failed);
  EXPECT_EQ(result.failure, GetParam().code) << result.reason;
  EXPECT_NE(result.reason.find(GetParam().reason), std::string::npos) << result.reason;
  EXPECT_FALSE(result.detail.empty());
  // A refusal comes before the probe report, any progress and any video encoder being made.
  EXPECT_TRUE(probes.empty());
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(factory.videoCodecs.empty());
  EXPECT_FALSE(outputExists());
  // With no source component there is nothing to close. Otherwise the opened source is closed
  // exactly once.
  if (factory.missing != Component::Source) {
    EXPECT_EQ(factory.source.closes, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StartJobRefusalTest,
    ::testing::Values(RefusalCase{"no_sound", [](FakeFactory& f) { f.script.hasAudio = false; },
                                  FailureCode::NoSound, "no sound stream"},
                      RefusalCase{"no_picture", [](FakeFactory& f) { f.script.hasVideo = false; },
                                  FailureCode::NoPicture, "no picture stream"},
                      RefusalCase{"not_a_movie", [](FakeFactory& f) { f.script.openOk = false; },
                                  FailureCode::InputUnreadable, "cannot be read"},
                      RefusalCase{"no_decoder",
                                  [](FakeFactory& f) { f.missing = Component::Source; },
                                  FailureCode::Internal, "no reader"}),
    [](const auto& info) { return std::string(info.param.name); });

// Calling StartJob without a factory runs the real components on a path that does not exist.
TEST_F(StartJobTest, AFileThatIsNotThereFailsWithAReasonOnTheRealComponents) {
  std::vector<JobResult> ended;
  JobCallbacks callbacks;
  callbacks.onFinished = [&](const JobResult& r) { ended.push_back(r); };
  auto job = StartJob(MakeJobSpec(settings, folder + "/absent.avi", outputPath), callbacks);
  job->wait();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].outcome, Outcome::Failed);
  EXPECT_FALSE(ended[0].reason.empty());
  EXPECT_FALSE(outputExists());
}

TEST(OutcomeTextTest, NamesEachOutcome) {
  EXPECT_STREQ(OutcomeText(Outcome::Completed), "Completed");
  EXPECT_STREQ(OutcomeText(Outcome::Canceled), "Canceled");
  EXPECT_STREQ(OutcomeText(Outcome::Failed), "Failed");
}

}  // namespace
}  // namespace qm::test
