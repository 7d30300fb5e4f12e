// Two-pass jobs, cancellation, the rebuild between passes, write failures, and starting
// and stopping a job on its own thread.
#include <cstdio>

#include "engine/job_derivation.h"
#include "engine/stats_file.h"
#include "settings/conversion_settings.h"
#include "worker_fixture.h"

namespace qm::test {
namespace {

// The calls of one pass: from 0, never falling, never above 99, near 99 at the end.
void ExpectPassProgress(const std::vector<std::pair<int, int>>& calls, int passesLeft) {
  std::vector<int> percents;
  for (const auto& [percent, passes] : calls) {
    if (passes == passesLeft && percent >= 0 && percent <= 99) percents.push_back(percent);
  }
  ASSERT_GT(percents.size(), 50u) << "pass " << passesLeft;
  EXPECT_EQ(percents.front(), 0);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_GE(percents.back(), 95);
}

TEST_F(WorkerTest, TwoPassesGatherStatisticsThenWriteTheMovie) {
  UseOrdinarySource();
  job.video.pass = 1;  // the settings' multipass flag
  ASSERT_EQ(Run(), Ending::Completed) << job.failureReason;

  // Progress 0..99 for the first pass, 0..99 for the second, then one 100.
  ExpectPassProgress(sink.calls, 2);
  ExpectPassProgress(sink.calls, 1);
  size_t firstOfSecond = 0;
  while (sink.calls[firstOfSecond].second == 2) ++firstOfSecond;
  for (size_t i = firstOfSecond; i < sink.calls.size(); ++i) {
    EXPECT_EQ(sink.calls[i].second == 1 || sink.calls[i].first == 100, true) << i;
  }
  EXPECT_EQ(sink.calls.back().first, 100);

  ASSERT_EQ(factory.video.opens.size(), 2u);
  const std::string stats = factory.video.opens[0].statsFile;
  EXPECT_EQ(stats.rfind(folder + "/mp4", 0), 0u) << stats;  // in $TMPDIR, prefix "mp4"
  EXPECT_EQ(factory.video.opens[0].pass, 1);
  EXPECT_EQ(factory.video.opens[1].pass, 2);
  EXPECT_EQ(factory.video.opens[1].statsFile, stats);
  EXPECT_TRUE(factory.video.statsFileCreated);
  EXPECT_FALSE(Exists(stats));
  EXPECT_EQ(factory.video.closes, 2);

  // The first pass reads video alone and makes no file, writer, thumbnail or sound.
  EXPECT_EQ(factory.source.audioEndOfStream, 1);
  EXPECT_EQ(factory.source.reopens, 1);
  EXPECT_EQ(factory.source.watchedExistedAtReopen, std::vector<bool>{false});
  EXPECT_EQ(factory.writersMade, 1);
  EXPECT_EQ(factory.audioEncodersMade, 1);
  EXPECT_EQ(factory.thumbnail.writes.size(), 1u);
  EXPECT_EQ(factory.video.encodedFrames.size(), 100u);  // both passes encode every frame
  int videoPackets = 0;
  for (const auto& p : factory.writer.packets) videoPackets += p.stream == 0;
  EXPECT_EQ(videoPackets, 50);  // only the second pass writes
  EXPECT_EQ(factory.source.stops, 0);
  EXPECT_TRUE(OutputExists());
}

TEST_F(WorkerTest, StatisticsNameIsReservedInTmpdirAndItsFilesAreRemoved) {
  const std::string name = MakeStatsFileName();
  ASSERT_EQ(name.rfind(folder + "/mp4", 0), 0u) << name;
  EXPECT_FALSE(Exists(name));  // reserved, then deleted for the encoder to create
  EXPECT_NE(MakeStatsFileName(), name);
  for (const char* suffix : {"", ".temp", ".mbtree", ".mbtree.temp"}) {
    std::fclose(std::fopen((name + suffix).c_str(), "w"));
  }
  RemoveStatsFiles(name);
  for (const char* suffix : {"", ".temp", ".mbtree", ".mbtree.temp"}) {
    EXPECT_FALSE(Exists(name + suffix)) << suffix;
  }
}

struct CancelCase {
  const char* name;
  int multipass;
  int cancelPassesLeft;
  int cancelAtCall;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
  *os << c.name;
}

class WorkerCancelTest : public WorkerTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(WorkerCancelTest, StopsAtOnceKeepingWhatWasWritten) {
  const CancelCase& c = GetParam();
  UseOrdinarySource();
  job.video.pass = c.multipass;
  sink.cancelPassesLeft = c.cancelPassesLeft;
  sink.cancelAtCall = c.cancelAtCall;
  ASSERT_EQ(Run(), Ending::Canceled);
  EXPECT_TRUE(job.failureReason.empty());
  EXPECT_LT(factory.video.encodedFrames.size(), 50u * (c.multipass + 1));

  const bool inMoviePass = c.cancelPassesLeft == 1;
  EXPECT_EQ(factory.writersMade, inMoviePass ? 1 : 0);
  EXPECT_EQ(OutputExists(), inMoviePass);
  EXPECT_EQ(factory.thumbnail.writes.size(), inMoviePass ? 1u : 0u);
  if (inMoviePass) {
    // The movie so far is finished and closed, once.
    EXPECT_EQ(factory.writer.finishes, 1);
    EXPECT_EQ(factory.writer.closes, 1);
  }
  if (c.multipass) {
    EXPECT_FALSE(Exists(factory.video.opens.at(0).statsFile));
  }
  EXPECT_EQ(factory.source.stops, 1);
  EXPECT_EQ(factory.video.closes, static_cast<int>(factory.videoCodecs.size()));
  EXPECT_EQ(factory.audio.closes, factory.audioEncodersMade);
  EXPECT_EQ(factory.converter.destroys, 1);
}

INSTANTIATE_TEST_SUITE_P(Passes, WorkerCancelTest,
                         ::testing::Values(CancelCase{"single_pass_first_call", 0, 1, 0},
                                           CancelCase{"single_pass_midway", 0, 1, 40},
                                           CancelCase{"first_of_two", 1, 2, 30},
                                           CancelCase{"second_of_two", 1, 1, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, RebuildBetweenPassesRetriesUntilTheSourceOpens) {
  UseOrdinarySource();
  job.video.pass = 1;
  factory.script.reopenFailures = 3;
  ASSERT_EQ(Run(), Ending::Completed) << job.failureReason;
  EXPECT_EQ(factory.source.reopens, 4);
}

TEST_F(WorkerTest, RebuildBetweenPassesGivesUpAfterItsAttempts) {
  UseOrdinarySource();
  job.video.pass = 1;
  factory.script.reopenFailures = -1;
  ASSERT_EQ(Run(), Ending::Failed);
  EXPECT_EQ(factory.source.reopens, 50);
  EXPECT_NE(job.failureReason.find("second pass"), std::string::npos) << job.failureReason;
  EXPECT_EQ(factory.writersMade, 0);
  EXPECT_FALSE(Exists(factory.video.opens.at(0).statsFile));
}

// A movie whose index could not be written plays nowhere: it goes, and its thumbnail too.
TEST_F(WorkerTest, WriteErrorAtFinishFailsAndRemovesTheUnplayableMovie) {
  UseOrdinarySource();
  factory.writer.finishResult = -28;  // -ENOSPC from the output buffer
  ASSERT_EQ(Run(), Ending::Failed);
  EXPECT_NE(job.failureReason.find("write error on the output file"), std::string::npos);
  EXPECT_FALSE(OutputExists());
  EXPECT_EQ(factory.writer.finishes, 1);
  EXPECT_EQ(factory.writer.closes, 1);
  EXPECT_EQ(factory.source.stops, 1);
}

TEST_F(WorkerTest, WriteErrorDuringTheLoopStopsTheJobAtOnce) {
  UseOrdinarySource();
  factory.writer.writeErrorAfter = 10;
  ASSERT_EQ(Run(), Ending::Failed);
  EXPECT_NE(job.failureReason.find("disk full"), std::string::npos);
  EXPECT_EQ(factory.writer.packets.size(), 11u);  // nothing after the refused write
  EXPECT_TRUE(OutputExists());
  EXPECT_EQ(factory.writer.finishes, 1);
  EXPECT_EQ(factory.writer.closes, 1);
}

TEST_F(WorkerTest, ARefusedPacketIsNotAWriteError) {
  UseOrdinarySource();
  factory.writer.writeErrorAfter = 10;
  factory.writer.writeError = -1;
  EXPECT_EQ(Run(), Ending::Completed) << job.failureReason;
}

TEST_F(WorkerTest, CancelWhileTheDiskIsFullStaysCanceled) {
  UseOrdinarySource();
  factory.writer.finishResult = -28;
  sink.cancelPassesLeft = 1;
  sink.cancelAtCall = 20;
  EXPECT_EQ(Run(), Ending::Canceled);
}

class StartJobTest : public WorkerTest {
 protected:
  std::unique_ptr<ConversionJob> Start(std::string& reason) {
    return StartJob(settings, "input.avi", outputPath, sink, reason, factory);
  }
  ConversionSettings settings;
};

TEST_F(StartJobTest, RunsTheWorkerOnItsOwnThreadWithTheDerivedParameters) {
  UseOrdinarySource();
  settings.codec = VideoCodecFromInt(2);  // a stored 2 arrives as H.264
  settings.multipass = 1;
  std::string reason;
  auto running = Start(reason);
  ASSERT_NE(running, nullptr) << reason;
  StopWorker(*running);
  EXPECT_EQ(sink.ending(), Ending::Completed) << running->failureReason;
  EXPECT_EQ(running->source, nullptr);
  EXPECT_EQ(running->hasVideo, 0);
  EXPECT_EQ(factory.source.closes, 2);  // the rebuild between passes, then StopWorker
  ASSERT_EQ(factory.videoCodecs.size(), 2u);
  EXPECT_EQ(factory.videoCodecs[0], VideoCodec::H264);
  const VideoJobParams& opened = factory.video.opens.at(0);
  EXPECT_EQ(opened.bitrateKbps, 768);
  EXPECT_EQ(opened.width, 368);
  EXPECT_EQ(opened.height, 208);
  EXPECT_EQ(opened.fpsNum, 25);  // detected from the source
  EXPECT_EQ(factory.audio.opens.at(0).bitrateKbps, 128);
  EXPECT_EQ(factory.audio.opens.at(0).channels, 2);
}

struct EarlyEndCase {
  const char* name;
  Component missing;
  int cancelPassesLeft;
  Ending ending;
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
  UseOrdinarySource();
  factory.missing = c.missing;
  settings.multipass = 1;
  sink.cancelPassesLeft = c.cancelPassesLeft;
  sink.cancelAtCall = 5;
  std::string reason;
  auto running = Start(reason);
  ASSERT_NE(running, nullptr) << reason;
  EXPECT_EQ(running->outputPath, outputPath);
  StopWorker(*running);
  EXPECT_EQ(sink.ending(), c.ending) << running->failureReason;
  EXPECT_FALSE(OutputExists());
}

INSTANTIATE_TEST_SUITE_P(Jobs, StartJobEarlyEndTest,
                         ::testing::Values(EarlyEndCase{"canceled_in_the_first_of_two",
                                                        Component::None, 2, Ending::Canceled},
                                           EarlyEndCase{"no_video_encoder", Component::VideoEncoder,
                                                        0, Ending::Failed}),
                         [](const auto& info) { return std::string(info.param.name); });

// The title reaches the writer once, before the header, with the local date of the run;
// in two-pass jobs only the movie-writing pass has a writer.
TEST_F(StartJobTest, TheMovieIsTitledAsAskedElseByItsSourceElseByItsFileName) {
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
    factory.writer = fresh.writer;
    factory.script.title = c.sourceTitle;
    UseOrdinarySource();
    std::string reason;
    auto running =
        StartJob(settings, "/videos/input.avi", outputPath, sink, reason, factory, c.requested);
    ASSERT_NE(running, nullptr) << reason;
    StopWorker(*running);
    EXPECT_EQ(running->movie.title, c.expected);
    ASSERT_EQ(factory.writer.metadata.size(), 1u);
    EXPECT_EQ(factory.writer.headersBeforeMetadata, 0);
    const MovieMetadata& m = factory.writer.metadata[0];
    EXPECT_EQ(m.title, c.expected);
    EXPECT_EQ(m.writingProgram.rfind("Quillmarsh PSP Video Converter ", 0), 0u);
    EXPECT_GE(m.created.year, 2024);
  }
}

struct RefusalCase {
  const char* name;
  void (*arrange)(FakeFactory&);
  const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class StartJobRefusalTest : public StartJobTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StartJobRefusalTest, RefusesTheFileAndStartsNoThread) {
  UseOrdinarySource();
  GetParam().arrange(factory);
  std::string reason;
  EXPECT_EQ(Start(reason), nullptr);
  EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_TRUE(factory.videoCodecs.empty());
  if (factory.missing != Component::Source) {
    EXPECT_EQ(factory.source.closes, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StartJobRefusalTest,
    ::testing::Values(RefusalCase{"no_sound", [](FakeFactory& f) { f.script.hasAudio = false; },
                                  "no sound stream"},
                      RefusalCase{"no_picture", [](FakeFactory& f) { f.script.hasVideo = false; },
                                  "no picture stream"},
                      RefusalCase{"not_a_movie", [](FakeFactory& f) { f.script.openOk = false; },
                                  "cannot be opened"},
                      RefusalCase{"no_decoder",
                                  [](FakeFactory& f) { f.missing = Component::Source; },
                                  "no decoder"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartJobTest, WithoutRealComponentsTheFileIsRefusedWithAReason) {
  std::string reason;
  EXPECT_EQ(StartJob(settings, "input.avi", outputPath, sink, reason), nullptr);
  EXPECT_FALSE(reason.empty());
}

TEST(JobDerivationStandIn, TypedBitrateTablesAndFormat) {
  ConversionSettings settings;
  settings.videoBitrate = 300;
  settings.framerate = 2;
  settings.samplerate = 3;
  settings.channels = 1;
  settings.codec = VideoCodec::H264;
  DerivedJob derived = DeriveJobParams(settings);
  EXPECT_EQ(derived.video.bitrateKbps, 300);
  EXPECT_EQ(derived.video.fpsNum, 25000);
  EXPECT_EQ(derived.video.fpsDen, 1000);
  EXPECT_EQ(derived.audio.sampleRate, 44100);
  EXPECT_EQ(derived.audio.channels, 1);
  EXPECT_EQ(derived.codec, VideoCodec::H264);
  settings.videoBitrate = 7;
  settings.codec = VideoCodec::Mpeg4;
  derived = DeriveJobParams(settings);
  EXPECT_EQ(derived.video.bitrateKbps, 1152);
  EXPECT_EQ(derived.codec, VideoCodec::Mpeg4);
}

}  // namespace
}  // namespace qm::test
