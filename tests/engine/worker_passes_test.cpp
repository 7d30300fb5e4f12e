// Two-pass jobs, cancellation, the rebuild between passes and write failures.
#include <cstdio>

#include "settings/psp_layout.h"
#include "worker_fixture.h"

namespace qm::test {
namespace {

// The calls of one pass: from 0, never falling, never above 99, near 99 at the end.
void ExpectPassProgress(const std::vector<std::pair<int, int>>& calls, int passesLeft) {
  std::vector<int> percents;
  for (const auto& [percent, passes] : calls) {
    // Only this pass's calls within 0..99 count, so the final 100 and the other pass drop out;
    // over 50 are required since the ordinary source has 50 frames.
    if (passes == passesLeft && percent >= 0 && percent <= 99) percents.push_back(percent);
  }
  ASSERT_GT(percents.size(), 50u) << "pass " << passesLeft;
  EXPECT_EQ(percents.front(), 0);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_GE(percents.back(), 95);
}

TEST_F(WorkerTest, TwoPassesGatherStatisticsThenWriteTheMovie) {
  useOrdinarySource();
  job.video.passMode = PassMode::TwoPasses;
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;

  // Progress 0..99 for the first pass, 0..99 for the second, then one 100.
  ExpectPassProgress(sink.calls, 2);
  ExpectPassProgress(sink.calls, 1);
  // The first pass's calls come first, so the first call not tagged 2 starts the second pass; from
  // there each call is tagged 1 or is the final 100.
  size_t firstOfSecond = 0;
  while (sink.calls[firstOfSecond].second == 2) ++firstOfSecond;
  for (size_t i = firstOfSecond; i < sink.calls.size(); ++i) {
    EXPECT_EQ(sink.calls[i].second == 1 || sink.calls[i].first == 100, true) << i;
  }
  EXPECT_EQ(sink.calls.back().first, 100);

  ASSERT_EQ(factory.video.opens.size(), 2u);
  const std::string stats = factory.video.opens[0].statsFile;
  EXPECT_EQ(stats.rfind(folder + "/mp4", 0), 0u) << stats;  // in $TMPDIR, prefix "mp4"
  EXPECT_EQ(factory.video.opens[0].pass, EncoderPass::First);
  EXPECT_EQ(factory.video.opens[1].pass, EncoderPass::Second);
  EXPECT_EQ(factory.video.opens[1].statsFile, stats);
  EXPECT_TRUE(factory.video.statsFileCreated);
  // The fake saw the statistics file created, yet it is gone once the job ends.
  EXPECT_FALSE(exists(stats));
  EXPECT_EQ(factory.video.closes, 2);

  // The first pass reads video alone and makes no file, writer, thumbnail or sound.
  EXPECT_EQ(factory.source.audioEndOfStream, 1);
  // The source is rebuilt once between passes, and the watched output path set in SetUp did not
  // exist yet then, because the first pass writes no file.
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
  EXPECT_TRUE(outputExists());
}

// multipass picks two passes; cancelPassesLeft and cancelAtCall go to the sink, naming the pass
// (by passes left, 1 being the last) and the progress call at which it cancels.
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
  useOrdinarySource();
  job.video.passMode = c.multipass ? PassMode::TwoPasses : PassMode::OnePass;
  sink.cancelPassesLeft = c.cancelPassesLeft;
  sink.cancelAtCall = c.cancelAtCall;
  ASSERT_EQ(Run(), Ending::Canceled);
  EXPECT_TRUE(job.failure.reason.empty());
  // A cancelled run encodes fewer than the 50 frames per pass a full run does.
  EXPECT_LT(factory.video.encodedFrames.size(), 50u * (c.multipass + 1));

  // Only the last pass makes a writer, the output file and the thumbnail, so a cancel in the first
  // of two leaves none of them.
  const bool inMoviePass = c.cancelPassesLeft == 1;
  EXPECT_EQ(factory.writersMade, inMoviePass ? 1 : 0);
  EXPECT_EQ(outputExists(), inMoviePass);
  EXPECT_EQ(factory.thumbnail.writes.size(), inMoviePass ? 1u : 0u);
  if (inMoviePass) {
    // The movie so far is finished and closed, once.
    EXPECT_EQ(factory.writer.finishes, 1);
    EXPECT_EQ(factory.writer.closes, 1);
  }
  if (c.multipass) {
    EXPECT_FALSE(exists(factory.video.opens.at(0).statsFile));
  }
  EXPECT_EQ(factory.source.stops, 1);
  // Closes are compared with what was made, since the pass that is cancelled decides how many
  // encoders exist.
  EXPECT_EQ(factory.video.closes, static_cast<int>(factory.videoCodecs.size()));
  EXPECT_EQ(factory.audio.closes, factory.audioEncodersMade);
  EXPECT_EQ(factory.converter.destroys, 1);
}

// single_pass_first_call cancels at call 0, before any frame is encoded.
INSTANTIATE_TEST_SUITE_P(Passes, WorkerCancelTest,
                         ::testing::Values(CancelCase{"single_pass_first_call", 0, 1, 0},
                                           CancelCase{"single_pass_midway", 0, 1, 40},
                                           CancelCase{"first_of_two", 1, 2, 30},
                                           CancelCase{"second_of_two", 1, 1, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, RebuildBetweenPassesRetriesUntilTheSourceOpens) {
  useOrdinarySource();
  job.video.passMode = PassMode::TwoPasses;
  // The first three reopens fail, so the fourth succeeds, and the count includes the failures.
  factory.script.reopenFailures = 3;
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  EXPECT_EQ(factory.source.reopens, 4);
}

TEST_F(WorkerTest, RebuildBetweenPassesGivesUpAfterItsAttempts) {
  useOrdinarySource();
  job.video.passMode = PassMode::TwoPasses;
  // -1 makes every reopen fail; the worker gives up after 50 attempts with a reason naming the
  // second pass, before any writer is made, and the statistics file is still removed.
  factory.script.reopenFailures = -1;
  ASSERT_EQ(Run(), Ending::Failed);
  EXPECT_EQ(factory.source.reopens, 50);
  EXPECT_NE(job.failure.reason.find("second pass"), std::string::npos) << job.failure.reason;
  EXPECT_EQ(factory.writersMade, 0);
  EXPECT_FALSE(exists(factory.video.opens.at(0).statsFile));
}

// A movie whose index could not be written plays nowhere: it goes, and its thumbnail too.
TEST_F(WorkerTest, WriteErrorAtFinishFailsAndRemovesTheUnplayableMovie) {
  useOrdinarySource();
  factory.writer.finishResult = -28;  // -ENOSPC from the output buffer
  ASSERT_EQ(Run(), Ending::Failed);
  // The finish error maps to DiskFull, with the system's text for the error in the detail.
  EXPECT_EQ(job.failure.code, FailureCode::DiskFull);
  EXPECT_NE(job.failure.detail.find("No space left on device"), std::string::npos)
      << job.failure.detail;
  EXPECT_FALSE(outputExists());
  // Even when finish fails, the writer is finished once and closed once.
  EXPECT_EQ(factory.writer.finishes, 1);
  EXPECT_EQ(factory.writer.closes, 1);
  EXPECT_EQ(factory.source.stops, 1);
}

TEST_F(WorkerTest, WriteErrorDuringTheLoopStopsTheJobAtOnce) {
  useOrdinarySource();
  // Writes fail after ten packets; the eleventh, refused, is recorded and nothing follows it.
  factory.writer.writeErrorAfter = 10;
  ASSERT_EQ(Run(), Ending::Failed);
  EXPECT_EQ(job.failure.code, FailureCode::DiskFull) << job.failure.detail;
  EXPECT_EQ(factory.writer.packets.size(), 11u);  // nothing after the refused write
  // A failed job keeps nothing of its movie.
  EXPECT_FALSE(outputExists());
  EXPECT_FALSE(exists(ThumbnailPathOf(outputPath)));
  EXPECT_EQ(factory.writer.finishes, 1);
  EXPECT_EQ(factory.writer.closes, 1);
}

TEST_F(WorkerTest, ARefusedPacketIsNotAWriteError) {
  useOrdinarySource();
  factory.writer.writeErrorAfter = 10;
  // With -1 as the write error, the refused packet is passed over and the run completes.
  factory.writer.writeError = -1;
  EXPECT_EQ(Run(), Ending::Completed) << job.failure.reason;
}

TEST_F(WorkerTest, CancelWhileTheDiskIsFullStaysCanceled) {
  useOrdinarySource();
  factory.writer.finishResult = -28;
  // Cancelling at call 20 of the movie pass while finish would report a full disk must end
  // Canceled, not Failed.
  sink.cancelPassesLeft = 1;
  sink.cancelAtCall = 20;
  EXPECT_EQ(Run(), Ending::Canceled);
}

}  // namespace
}  // namespace qm::test
