/*
 * Tests CopyToPsp, which copies converted movies and their thumbnails from the output folders onto
 * a stick, into MP_ROOT with one folder per codec. Each copy gets the next number not used by any
 * movie or thumbnail, and the result holds per-movie outcomes, a summary and report text. The
 * fixture makes an output folder with both codec folders and a stick folder, and its copy helper
 * calls CopyToPsp with the fixture's stop token while recording each progress text. CopyOptions
 * hooks replace the free-space query, the write call and the volume id, so tests can simulate a
 * stick that runs full, a failing write or a known stick. Tests run in private mount namespaces
 * use real tmpfs mounts to check a full stick and one that is unmounted.
 */
#include "device/psp_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "device_test_support.h"
#include "settings/psp_layout.h"

namespace qm {
namespace {

using test::Exists;
using test::ListFolder;
using test::MakeFolder;
using test::ReadFile;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr VideoCodec kH264 = VideoCodec::H264;
constexpr VideoCodec kMpeg4 = VideoCodec::Mpeg4;

// An output folder with converted movies and a folder standing in for the mounted stick.
class PspCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolder(output_ / "100MNV01");
    MakeFolder(output_ / "100ANV01");
    // The stick root is made too; MakeFolder accepts a folder that already exists.
    MakeFolder(stick_ / "");
  }

  // A converted movie and, unless told otherwise, its thumbnail.
  CompletedMovie movie(const std::string& name, VideoCodec codec, const std::string& content,
                       bool withThumbnail = true) {
    // Each movie goes into the output folder that PspFolderName gives for its codec, the same name
    // used on the stick.
    std::string path = output_ / (std::string(PspFolderName(codec)) + "/" + name + ".mp4");
    WriteFile(path, content);
    // The thumbnail holds "thumb of" plus the movie name, so a test can tell which thumbnail
    // landed under which number.
    if (withThumbnail) WriteFile(ThumbnailPathOf(path), "thumb of " + name);
    return CompletedMovie{path, codec};
  }

  std::string stickFolder(VideoCodec codec) const {
    return stick_ / ("MP_ROOT/" + std::string(PspFolderName(codec)));
  }

  CopyResult copy(const std::vector<CompletedMovie>& movies, const CopyOptions& options = {}) {
    // The list is cleared on each call, so it holds only the texts of this copy.
    progress_.clear();
    return CopyToPsp(
        stick_.path(), movies, stop_.get_token(),
        [this](const std::string& text, int) { progress_.push_back(text); }, options);
  }

  test::TempFolder output_;
  test::TempFolder stick_;
  std::stop_source stop_;
  std::vector<std::string> progress_;
};

TEST_F(PspCopyTest, ContinuesAfterExistingNumbersWithEachThumbnailUnderItsMoviesNumber) {
  MakeFolder(stick_ / "MP_ROOT");
  MakeFolder(stickFolder(kMpeg4));
  WriteFile(stickFolder(kMpeg4) + "/M4V00001.MP4", "old one");
  WriteFile(stickFolder(kMpeg4) + "/M4V00002.MP4", "old two");

  // Numbers 1 and 2 are taken, so the three new movies become 3, 4 and 5, and each thumbnail takes
  // its movie's number.
  CopyResult result = copy({movie("a", kMpeg4, "movie a"), movie("b", kMpeg4, "movie b"),
                            movie("c", kMpeg4, "movie c")});

  EXPECT_EQ(result.end, CopyEnd::Completed);
  EXPECT_EQ(result.moviesCopied, 3);
  EXPECT_EQ(result.summary, "Copy completed: 3 of 3 movies copied.");
  // The older movies have no thumbnails, and none are added for them.
  EXPECT_THAT(ListFolder(stickFolder(kMpeg4)),
              ElementsAre("M4V00001.MP4", "M4V00002.MP4", "M4V00003.MP4", "M4V00003.THM",
                          "M4V00004.MP4", "M4V00004.THM", "M4V00005.MP4", "M4V00005.THM"));
  EXPECT_EQ(ReadFile(stickFolder(kMpeg4) + "/M4V00001.MP4"), "old one");
  EXPECT_EQ(ReadFile(stickFolder(kMpeg4) + "/M4V00002.MP4"), "old two");
  EXPECT_EQ(ReadFile(stickFolder(kMpeg4) + "/M4V00003.MP4"), "movie a");
  EXPECT_EQ(ReadFile(stickFolder(kMpeg4) + "/M4V00003.THM"), "thumb of a");
  EXPECT_EQ(ReadFile(stickFolder(kMpeg4) + "/M4V00005.MP4"), "movie c");
  EXPECT_EQ(ReadFile(stickFolder(kMpeg4) + "/M4V00005.THM"), "thumb of c");
}

TEST_F(PspCopyTest, FillsAGapAtTheFirstNumberFirst) {
  MakeFolder(stick_ / "MP_ROOT");
  MakeFolder(stickFolder(kH264));
  // Only number 2 is taken, so the first movie fills 1 and the second skips to 3.
  WriteFile(stickFolder(kH264) + "/MAQ00002.MP4", "old two");

  CopyResult result = copy({movie("a", kH264, "movie a"), movie("b", kH264, "movie b")});

  EXPECT_EQ(result.end, CopyEnd::Completed);
  EXPECT_EQ(ReadFile(stickFolder(kH264) + "/MAQ00001.MP4"), "movie a");
  EXPECT_EQ(ReadFile(stickFolder(kH264) + "/MAQ00002.MP4"), "old two");
  EXPECT_EQ(ReadFile(stickFolder(kH264) + "/MAQ00003.MP4"), "movie b");
  EXPECT_EQ(ReadFile(stickFolder(kH264) + "/MAQ00003.THM"), "thumb of b");
}

TEST_F(PspCopyTest, CreatesFoldersInCapitalsAndCountsEachFormatSeparately) {
  // Neither codec folder exists yet; both are created in capitals, and each codec numbers from 1
  // on its own.
  CopyResult result = copy(
      {movie("a", kMpeg4, "movie a"), movie("b", kH264, "movie b"), movie("c", kMpeg4, "movie c")});

  EXPECT_EQ(result.end, CopyEnd::Completed);
  EXPECT_THAT(ListFolder(stick_.path()), ElementsAre("MP_ROOT"));
  // Sorted order puts 100ANV01 before 100MNV01.
  EXPECT_THAT(ListFolder(stick_ / "MP_ROOT"), ElementsAre("100ANV01", "100MNV01"));
  EXPECT_THAT(ListFolder(stickFolder(kMpeg4)),
              ElementsAre("M4V00001.MP4", "M4V00001.THM", "M4V00002.MP4", "M4V00002.THM"));
  EXPECT_THAT(ListFolder(stickFolder(kH264)), ElementsAre("MAQ00001.MP4", "MAQ00001.THM"));
  EXPECT_EQ(ReadFile(stickFolder(kH264) + "/MAQ00001.MP4"), "movie b");
  EXPECT_EQ(ReadFile(stickFolder(kMpeg4) + "/M4V00002.MP4"), "movie c");
}

TEST_F(PspCopyTest, UsesFoldersThatExistInAnotherCase) {
  // Folders already there in lower case are used as they are, not created again in capitals; the
  // file name itself stays in capitals.
  MakeFolder(stick_ / "mp_root");
  MakeFolder(stick_ / "mp_root/100mnv01");

  ASSERT_EQ(copy({movie("a", kMpeg4, "movie a")}).end, CopyEnd::Completed);

  EXPECT_THAT(ListFolder(stick_.path()), ElementsAre("mp_root"));
  EXPECT_EQ(ReadFile(stick_ / "mp_root/100mnv01/M4V00001.MP4"), "movie a");
}

TEST_F(PspCopyTest, NeverOverwritesAndPassesOverNumbersWithALeftoverThumbnail) {
  MakeFolder(stick_ / "MP_ROOT");
  MakeFolder(stickFolder(kMpeg4));
  // A number is taken if either its MP4 or its THM exists: 1 has only a thumbnail and 2 only a
  // movie, so the new movie becomes 3.
  WriteFile(stickFolder(kMpeg4) + "/M4V00001.THM", "someone else's thumb");
  WriteFile(stickFolder(kMpeg4) + "/M4V00002.MP4", "old two");

  CopyResult result = copy({movie("a", kMpeg4, "movie a")});

  EXPECT_EQ(result.end, CopyEnd::Completed);
  ASSERT_EQ(result.copied.size(), 1u);
  EXPECT_EQ(result.copied[0].targetPath, stickFolder(kMpeg4) + "/M4V00003.MP4");
  EXPECT_EQ(ReadFile(stickFolder(kMpeg4) + "/M4V00001.THM"), "someone else's thumb");
  EXPECT_EQ(ReadFile(stickFolder(kMpeg4) + "/M4V00002.MP4"), "old two");
  EXPECT_EQ(ReadFile(stickFolder(kMpeg4) + "/M4V00003.THM"), "thumb of a");
  // The leftover thumbnail is never paired with a new movie written under its number.
  EXPECT_FALSE(Exists(stickFolder(kMpeg4) + "/M4V00001.MP4"));
}

TEST_F(PspCopyTest, MissingThumbnailDoesNotStopTheMoviesAfterIt) {
  // The first movie has no thumbnail but still copies as 1; the second takes 2 together with its
  // thumbnail.
  CopyResult result =
      copy({movie("bare", kMpeg4, "movie bare", false), movie("full", kMpeg4, "movie full")});

  EXPECT_EQ(result.end, CopyEnd::Completed);
  EXPECT_EQ(result.moviesCopied, 2);
  ASSERT_EQ(result.copied.size(), 2u);
  EXPECT_FALSE(result.copied[0].thumbnailCopied);
  EXPECT_TRUE(result.copied[1].thumbnailCopied);
  EXPECT_THAT(ListFolder(stickFolder(kMpeg4)),
              ElementsAre("M4V00001.MP4", "M4V00002.MP4", "M4V00002.THM"));
  // The summary names the missing thumbnail file and the system's reason it could not be read.
  EXPECT_EQ(result.summary,
            "Copy completed: 2 of 2 movies copied. Copied without a thumbnail: bare.THM: No "
            "such file or directory.");
}

TEST_F(PspCopyTest, ReportsProgressPerChunkAndAnEmptyFileAsFullyCopied) {
  CopyOptions options;
  // With 4-byte chunks, the 10-byte movie reports 0% before writing, then 4/10 = 40%, 8/10 = 80%
  // and 10/10 = 100%.
  options.chunkBytes = 4;
  copy({movie("clip", kMpeg4, "0123456789")}, options);
  EXPECT_THAT(progress_, ElementsAre("Copying clip.mp4... 0%", "Copying clip.mp4... 40%",
                                     "Copying clip.mp4... 80%", "Copying clip.mp4... 100%"));

  // An empty movie has no chunk to write, so the only report is 100%.
  copy({movie("empty", kH264, "")});
  EXPECT_THAT(progress_, ElementsAre("Copying empty.mp4... 100%"));
  EXPECT_EQ(ReadFile(stickFolder(kH264) + "/MAQ00001.MP4"), "");
}

TEST_F(PspCopyTest, CancelMidCopyRemovesThePartialMovieAndSaysSo) {
  CopyOptions options;
  options.chunkBytes = 1024;
  // The big movie takes 64 chunks of 1024 bytes, so a stop can land in the middle of it.
  std::vector<CompletedMovie> rows = {movie("first", kMpeg4, "small"),
                                      movie("big", kMpeg4, std::string(64 * 1024, 'v')),
                                      movie("never", kMpeg4, "small")};
  // A stop from another thread that comes before the copy has begun is not lost.
  stop_.request_stop();
  // The stop is requested before the call, so nothing is copied and no progress is reported.
  CopyResult early = copy(rows, options);
  EXPECT_EQ(early.end, CopyEnd::Canceled);
  EXPECT_EQ(early.summary, "Copy canceled: 0 of 3 movies copied.");
  EXPECT_TRUE(progress_.empty());

  // A fresh stop source is needed, since the fixture's source stays stopped.
  std::stop_source later;
  CopyResult result = CopyToPsp(
      stick_.path(), rows, later.get_token(),
      [&later](const std::string& text, int percent) {
        // The stop comes from the progress callback once the big movie is a quarter written, so it
        // happens mid-copy.
        if (text.find("big.mp4") != std::string::npos && percent >= 25) later.request_stop();
      },
      options);

  EXPECT_EQ(result.end, CopyEnd::Canceled);
  EXPECT_EQ(result.moviesCopied, 1);
  EXPECT_EQ(result.summary, "Copy canceled: 1 of 3 movies copied.");
  // Only the first movie and its thumbnail remain: the partial big movie is removed and "never" is
  // not started.
  EXPECT_THAT(ListFolder(stickFolder(kMpeg4)), ElementsAre("M4V00001.MP4", "M4V00001.THM"));
}

TEST_F(PspCopyTest, AStickThatRunsFullTakesTheMoviesAfterTheOneThatDidNotFit) {
  CopyOptions options;
  options.chunkBytes = 1000;
  // -1 means the free space is not known, so nothing is refused up front and the full stick shows
  // only as a failing write.
  options.freeBytes = [](const std::string&) { return int64_t{-1}; };  // not known
  size_t budget = 2500;  // the device takes this many bytes of movie data, then is full
  options.write = [&budget](int fd, const void* data, size_t size) -> ssize_t {
    // Trace with 1000-byte chunks: "fits" writes 1000 and 500, leaving 1000; "toolarge" writes
    // 1000, leaving 0, and its next 1000-byte write fails with ENOSPC; the one-byte "after"
    // passes.
    if (size > 100 && budget < size) {  // thumbnails are small and get through
      errno = ENOSPC;
      return -1;
    }
    if (size > 100) budget -= size;
    return ::write(fd, data, size);
  };
  std::vector<CompletedMovie> rows = {movie("fits", kMpeg4, std::string(1500, 'a')),
                                      movie("toolarge", kMpeg4, std::string(5000, 'b')),
                                      movie("after", kMpeg4, "c")};
  CopyResult result = copy(rows, options);

  EXPECT_EQ(result.end, CopyEnd::NotAllFitted);
  EXPECT_EQ(result.moviesCopied, 2);
  ASSERT_EQ(result.movies.size(), 3u);
  EXPECT_EQ(result.movies[1].end, MovieCopyEnd::DidNotFit);
  // The number the failed movie held is free again, so the movie after it takes 2.
  EXPECT_EQ(result.movies[2].stickName, "M4V00002.MP4");
  EXPECT_THAT(result.summary, HasSubstr("Copy incomplete: 2 of 3 movies copied. Not enough free "
                                        "space on the PSP for toolarge.mp4"));
  // Neither a part of the movie nor a temporary file is left of the one that did not fit.
  EXPECT_THAT(ListFolder(stickFolder(kMpeg4)),
              ElementsAre("M4V00001.MP4", "M4V00001.THM", "M4V00002.MP4", "M4V00002.THM"));
  EXPECT_EQ(ReadFile(stickFolder(kMpeg4) + "/M4V00002.MP4"), "c");
}

TEST_F(PspCopyTest, AStickFailingMidPairLeavesNeitherMovieNorThumbnailNorTemporaries) {
  CopyOptions options;
  options.write = [](int fd, const void* data, size_t size) -> ssize_t {
    // The thumbnails here are 10 bytes and the movies 100, so each movie is written and then its
    // thumbnail fails.
    if (size < 20) {  // only the thumbnails are this small
      errno = EIO;
      return -1;
    }
    return ::write(fd, data, size);
  };
  std::vector<CompletedMovie> rows = {movie("a", kMpeg4, std::string(100, 'a')),
                                      movie("b", kMpeg4, std::string(100, 'b'))};
  CopyResult result = copy(rows, options);

  EXPECT_EQ(result.end, CopyEnd::Failed);
  EXPECT_EQ(result.moviesCopied, 0);
  // failedFile names the source thumbnail that could not be written.
  EXPECT_EQ(result.failedFile, ThumbnailPathOf(rows[0].moviePath));
  EXPECT_EQ(result.reason, std::strerror(EIO));
  EXPECT_EQ(result.movies[0].end, MovieCopyEnd::Failed);
  EXPECT_EQ(result.movies[1].end, MovieCopyEnd::NotReached);
  // The first movie was written, but it is removed along with its failed thumbnail, and the stop
  // leaves the second unreached.
  EXPECT_THAT(ListFolder(stickFolder(kMpeg4)), ElementsAre());
}

TEST_F(PspCopyTest, UnreadableMovieOrMissingStickFailsWithTheSystemsReason) {
  CompletedMovie gone{output_ / "100ANV01/gone.mp4", kH264};
  // The unreadable movie fails the copy, yet the movie after it is still copied.
  CopyResult result = copy({gone, movie("there", kH264, "data")});
  EXPECT_EQ(result.end, CopyEnd::Failed);
  EXPECT_EQ(result.failedFile, gone.moviePath);
  EXPECT_EQ(result.summary,
            "Copy failed: gone.mp4 cannot be read: No such file or directory. 1 of 2 movies "
            "copied.");
  // The movie after the unreadable one still went.
  EXPECT_THAT(ListFolder(stickFolder(kH264)), ElementsAre("MAQ00001.MP4", "MAQ00001.THM"));
  EXPECT_EQ(CopyReportText(result),
            "gone.mp4: failed: gone.mp4 cannot be read: No such file or directory\n"
            "there.mp4: copied as MAQ00001.MP4\n");

  // A stick path that does not exist fails with that path and ENOENT; an empty stop token and a
  // null progress callback are accepted.
  result = CopyToPsp(stick_ / "unplugged", {movie("a", kMpeg4, "a")}, {}, nullptr);
  EXPECT_EQ(result.end, CopyEnd::Failed);
  EXPECT_EQ(result.failedFile, stick_ / "unplugged");
  EXPECT_EQ(result.reason, std::strerror(ENOENT));
}

TEST_F(PspCopyTest, RunCopyForTheCommandLinePrintsProgressAndTheSummary) {
  std::vector<std::string> lines;
  std::string moviePath = movie("clip", kH264, "data").moviePath;
  // CopyRunToPsp sends the progress lines and then the summary through one line callback; a single
  // movie is "1 movie", not "movies".
  CopyResult result = CopyRunToPsp(stick_.path(), {CompletedMovie{moviePath, kH264}}, {},
                                   [&lines](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(result.end, CopyEnd::Completed);
  EXPECT_THAT(lines, ElementsAre("Copying clip.mp4... 0%", "Copying clip.mp4... 100%",
                                 "Copy completed: 1 of 1 movie copied."));
}

TEST_F(PspCopyTest, CopiesWhatFitsInOrderAndNamesTheRest) {
  const std::vector<CompletedMovie> rows = {movie("small", kMpeg4, std::string(100 * 1024, 's')),
                                            movie("large", kMpeg4, std::string(300 * 1024, 'l')),
                                            movie("other", kH264, std::string(40 * 1024, 'o'))};
  CopyOptions options;
  std::string askedFor;
  // Each file takes whole 32-KB clusters: 128 + 32, 320 + 32 and 64 + 32 KB.
  options.freeBytes = [&askedFor](const std::string& mountPath) {
    // The query is made with the stick's mount path.
    askedFor = mountPath;
    return int64_t{400 * 1024};
  };
  // Trace at 400 KB free: "small" takes 160 KB and leaves 240 KB, too little for the 352 KB of
  // "large", while the 96 KB of "other" still fits.
  CopyResult result = copy(rows, options);
  EXPECT_EQ(askedFor, stick_.path());
  EXPECT_EQ(result.end, CopyEnd::NotAllFitted);
  EXPECT_EQ(result.moviesCopied, 2);
  EXPECT_EQ(result.moviesNotFitted, 1);
  EXPECT_EQ(result.summary,
            "Copy incomplete: 2 of 3 movies copied. Not enough free space on the PSP for "
            "large.mp4 (0.3 MB).");
  // "0.2 MB free" is the 240 KB left after the first movie, so the space still free is counted
  // down as movies are copied.
  EXPECT_EQ(CopyReportText(result),
            "small.mp4: copied as M4V00001.MP4\n"
            "large.mp4: does not fit (needs 0.3 MB, 0.2 MB free)\n"
            "other.mp4: copied as MAQ00001.MP4\n");
  EXPECT_THAT(ListFolder(stickFolder(kMpeg4)), ElementsAre("M4V00001.MP4", "M4V00001.THM"));
  EXPECT_THAT(ListFolder(stickFolder(kH264)), ElementsAre("MAQ00001.MP4", "MAQ00001.THM"));
  // Room for all of them afterwards: only the one left out goes.
  options.freeBytes = [](const std::string&) { return int64_t{352 * 1024}; };  // exactly enough
  // The second run finds "small" and "other" already on the stick, so only "large" is copied and
  // takes number 2.
  result = copy(rows, options);
  EXPECT_EQ(result.end, CopyEnd::Completed);
  EXPECT_EQ(result.summary, "Copy completed: 1 of 3 movies copied. 2 already on the PSP.");
  EXPECT_EQ(ReadFile(stickFolder(kMpeg4) + "/M4V00002.MP4"), std::string(300 * 1024, 'l'));
}

// The same rows copied twice: the second copy finds every movie and writes nothing, by the
// place an earlier copy recorded, or by size and content when nothing was recorded.
TEST_F(PspCopyTest, ASecondCopyOfTheSameMoviesCopiesNothing) {
  CopyOptions options;
  // Each copy records this id together with the path it wrote.
  options.volumeId = [](const std::string&) { return std::string("UUID=1234-ABCD"); };
  std::vector<CompletedMovie> rows = {movie("a", kMpeg4, std::string(200 * 1024, 'a')),
                                      movie("b", kH264, "movie b")};
  const CopyResult first = copy(rows, options);
  ASSERT_EQ(first.end, CopyEnd::Completed);
  EXPECT_EQ(first.volumeId, "UUID=1234-ABCD");
  // The recorded path is relative to the stick's mount path.
  EXPECT_EQ(first.movies[0].stickCopy.stickPath, "MP_ROOT/100MNV01/M4V00001.MP4");
  EXPECT_EQ(first.movies[0].stickCopy.volumeId, "UUID=1234-ABCD");

  struct Case {
    const char* what;
    std::optional<StickCopy> mark;
  } cases[] = {
      {"remembered", first.movies[0].stickCopy},
      {"nothing remembered", std::nullopt},
      {"remembered on another stick", StickCopy{"UUID=9999-0000", "MP_ROOT/100MNV01/M4V00009.MP4"}},
  };
  // In every case the movie is found at M4V00001: through the matching record, or through size and
  // content when there is no record or it names another volume.
  for (const Case& c : cases) {
    rows[0].copiedBefore = c.mark;
    const CopyResult again = copy(rows, options);
    EXPECT_EQ(again.end, CopyEnd::Completed) << c.what;
    EXPECT_EQ(again.moviesCopied, 0) << c.what;
    EXPECT_EQ(again.summary, "Copy completed: 0 of 2 movies copied. 2 already on the PSP.")
        << c.what;
    EXPECT_EQ(again.movies[0].end, MovieCopyEnd::AlreadyThere) << c.what;
    EXPECT_EQ(again.movies[0].stickName, "M4V00001.MP4") << c.what;
    // An empty progress list shows that nothing was written.
    EXPECT_TRUE(progress_.empty()) << c.what;
  }
  EXPECT_THAT(ListFolder(stickFolder(kMpeg4)), ElementsAre("M4V00001.MP4", "M4V00001.THM"));
  EXPECT_THAT(ListFolder(stickFolder(kH264)), ElementsAre("MAQ00001.MP4", "MAQ00001.THM"));

  // A different movie of the same size is no copy of this one, wherever its bytes differ.
  const std::string other = stickFolder(kMpeg4) + "/M4V00001.MP4";
  // The first, a middle and the last byte are each changed, so a comparison that skipped any part
  // of the file would miss one of them.
  for (size_t at : {size_t{0}, size_t{100 * 1024}, size_t{200 * 1024 - 1}}) {
    std::string bytes(200 * 1024, 'a');
    bytes[at] = 'x';
    WriteFile(other, bytes);
    EXPECT_FALSE(IsSameMovieOnStick(rows[0].moviePath, other, SameMovieCheck::Whole)) << at;
  }
  rows[0].copiedBefore.reset();
  // With no record and different content on the stick, the movie counts as new and takes number 2.
  const CopyResult changed = copy({rows[0]}, options);
  EXPECT_EQ(changed.movies[0].end, MovieCopyEnd::Copied);
  EXPECT_EQ(changed.movies[0].stickName, "M4V00002.MP4");
}

// A tiny tmpfs in a private mount namespace plays a full memory stick.
std::string CopyOntoFullDevice(const std::string& folder) {
  std::string stick = folder + "/stick";
  test::MakeFolder(stick);
  // A 64 KB tmpfs cannot hold the 512 KB movie.
  if (mount("tmpfs", stick.c_str(), "tmpfs", 0, "size=64k") != 0) {
    return std::string("SKIP: cannot mount a tmpfs: ") + std::strerror(errno);
  }
  std::string movie = folder + "/big.mp4";
  test::WriteFile(movie, std::string(512 * 1024, 'x'));
  std::string problems;
  // Told by the volume that the movie does not fit, the copy writes nothing at all.
  CopyResult refused = CopyToPsp(stick, {CompletedMovie{movie, VideoCodec::Mpeg4}}, {}, nullptr);
  if (refused.end != CopyEnd::NotAllFitted) problems += "the too large copy was not refused; ";
  if (refused.summary.find("space on the PSP for big.mp4 (0.5 MB)") == std::string::npos)
    problems += "summary was '" + refused.summary + "'; ";
  // The stick must stay empty, without even MP_ROOT being created.
  if (!test::ListFolder(stick).empty()) problems += "the refused copy wrote to the stick; ";
  // A volume whose free space is not known runs full during the copy.
  CopyOptions options;
  options.chunkBytes = 16 * 1024;
  // With free space unknown, the copy finds out from a failing write partway through.
  options.freeBytes = [](const std::string&) { return int64_t{-1}; };
  CopyResult result =
      CopyToPsp(stick, {CompletedMovie{movie, VideoCodec::Mpeg4}}, {}, nullptr, options);
  if (result.end != CopyEnd::NotAllFitted) problems += "the copy was not left out; ";
  if (result.movies.size() != 1 || result.movies[0].end != MovieCopyEnd::DidNotFit)
    problems += "the movie is not reported as not fitting; ";
  // The codec folder may remain, but no partial movie or temporary file may be left in it.
  std::vector<std::string> left = test::ListFolder(stick + "/MP_ROOT/100MNV01");
  if (!left.empty()) problems += "left on the stick: " + left.front() + "; ";
  return problems;
}

TEST(PspCopyOnDevice, FullDeviceReportsNoSpaceAndLeavesNoPartialFile) {
  test::TempFolder folder;
  std::string outcome = test::RunInPrivateMountNamespace(&CopyOntoFullDevice, folder.path());
  if (outcome.starts_with("SKIP: ")) GTEST_SKIP() << outcome.substr(6);
  EXPECT_EQ(outcome, "");
}

// A stick mounted on a tmpfs in a private mount namespace, unmounted before the copy or
// after its first movie: the copy stops and nothing lands on the disk beneath the mount
// path.
enum class Unmount { BeforeTheCopy, AfterTheFirstMovie };

std::string CopyFromAStickThatGoes(const std::string& folder, Unmount when) {
  const std::string stick = folder + "/stick";
  test::MakeFolder(stick);
  std::vector<CompletedMovie> rows;
  for (const char* name : {"a", "b"}) {
    const std::string movie = folder + "/" + name + ".mp4";
    test::WriteFile(movie, std::string(64 * 1024, 'x'));
    rows.push_back(CompletedMovie{movie, VideoCodec::Mpeg4});
  }
  if (mount("tmpfs", stick.c_str(), "tmpfs", 0, "size=1m") != 0) {
    return std::string("SKIP: cannot mount a tmpfs: ") + std::strerror(errno);
  }
  CopyOptions options;
  // The chosen stick's identity is taken while it is mounted, so the copy can tell when the mount
  // is gone.
  options.chosenMount = IdentifyMount(stick);
  // mountPoint must be set here, or the check on a removed stick would have nothing to compare
  // against.
  if (!options.chosenMount->mountPoint) return "the tmpfs is not seen as a mount point";
  bool unmounted = false;
  auto unmount = [&] {
    // Lazily, as a pulled stick goes: the open target file keeps the tmpfs busy.
    unmounted = umount2(stick.c_str(), MNT_DETACH) == 0;
  };
  // In this case the tmpfs is gone before the copy starts, leaving only the plain folder at the
  // stick path.
  if (when == Unmount::BeforeTheCopy) unmount();
  const CopyResult result = CopyToPsp(
      stick, rows, {},
      [&](const std::string& text, int) {
        // As the second movie begins: the first has landed, the second is being written.
        if (when == Unmount::AfterTheFirstMovie && text.starts_with("Copying b.mp4") && !unmounted)
          unmount();
      },
      options);
  std::string problems;
  if (!unmounted) problems += "the tmpfs could not be unmounted; ";
  if (result.end != CopyEnd::Failed) problems += "the copy did not fail; ";
  if (result.reason != "the PSP was removed") problems += "reason was '" + result.reason + "'; ";
  if (result.summary.find("the PSP was removed") == std::string::npos)
    problems += "summary was '" + result.summary + "'; ";
  // When unmounted after the first movie, that one movie still counts as copied.
  const int copiedBefore = when == Unmount::BeforeTheCopy ? 0 : 1;
  if (result.moviesCopied != copiedBefore)
    problems += "copied " + std::to_string(result.moviesCopied) + "; ";
  // After the lazy unmount the path is the plain folder beneath, and nothing may have been written
  // there.
  if (!test::ListFolder(stick).empty()) problems += "written beneath the mount path; ";
  return problems;
}

TEST(PspCopyOnDevice, AStickThatIsGoneStopsTheCopyAndNothingIsWrittenBeneathIt) {
  for (const Unmount when : {Unmount::BeforeTheCopy, Unmount::AfterTheFirstMovie}) {
    test::TempFolder folder;
    std::string outcome = test::RunInPrivateMountNamespace(
        when == Unmount::BeforeTheCopy
            ? +[](const std::string&
                      f) { return CopyFromAStickThatGoes(f, Unmount::BeforeTheCopy); }
            : +[](const std::string&
                      f) { return CopyFromAStickThatGoes(f, Unmount::AfterTheFirstMovie); },
        folder.path());
    // GTEST_SKIP returns from the test, so a skip in the first case also skips the second.
    if (outcome.starts_with("SKIP: ")) GTEST_SKIP() << outcome.substr(6);
    EXPECT_EQ(outcome, "") << (when == Unmount::BeforeTheCopy ? "before" : "after the first");
  }
}

// A plain folder chosen as the target (no mount point then) may be copied to as long as it
// stays on the same device.
TEST_F(PspCopyTest, APlainFolderStaysAValidTarget) {
  // A plain temporary folder is identified (known) but is not a mount point.
  const MountIdentity chosen = IdentifyMount(stick_.path());
  EXPECT_TRUE(chosen.known);
  EXPECT_TRUE(IsStillMounted(stick_.path(), chosen));
  MountIdentity elsewhere = chosen;
  // Another device number makes the same path no longer count as the chosen target.
  ++elsewhere.device;
  EXPECT_FALSE(IsStillMounted(stick_.path(), elsewhere));
  MountIdentity wasMounted = chosen;
  // A choice recorded as a mount point but now backed by a plain folder looks like a removed
  // stick, so the copy fails before creating MP_ROOT.
  wasMounted.mountPoint = true;
  CopyOptions options;
  options.chosenMount = wasMounted;
  const CopyResult result = copy({movie("clip", kMpeg4, "data")}, options);
  EXPECT_EQ(result.end, CopyEnd::Failed);
  EXPECT_EQ(result.reason, "the PSP was removed");
  EXPECT_FALSE(Exists(stick_ / "MP_ROOT"));
}

}  // namespace
}  // namespace qm
