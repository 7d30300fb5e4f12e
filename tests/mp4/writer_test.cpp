// The writer's streams, timing, interleaving, index growth, ownership and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "mp4/mp4_file_writer.h"
#include "mp4_test_util.h"

namespace qm {
namespace {

using test::SparseMemoryStream;

// Each test gets a fresh writer in the PSP brand unless a derived fixture passes another mode. The
// writer writes into an in-memory stream that shares `file`, and the test reads the finished bytes
// back through `file`.
struct WriterFixture : ::testing::Test {
  explicit WriterFixture(BrandMode mode = BrandMode::Psp)
      : writer(mode, std::make_unique<SparseMemoryStream>(file)) {}

  // This must stay declared above `writer`. Members are built in declaration order, and the
  // writer's initializer hands this pointer to the stream, so moving it below would pass an empty
  // pointer.
  std::shared_ptr<SparseMemoryStream::Shared> file = std::make_shared<SparseMemoryStream::Shared>();
  Mp4FileWriter writer;
  // `video()` and `audio()` send the first `size` bytes of this buffer, so any size above 512
  // needs the buffer resized first, as the silent-stream test does.
  std::vector<uint8_t> payload = std::vector<uint8_t>(512, 0x42);

  // Video always takes index 0 and audio index 1. With the defaults, a picture lasts 1001/30000 s
  // (33.37 ms) and a sound frame 1024/44100 s (23.2 ms); the interleaving tests derive their times
  // from these.
  void openPsp(int frameDuration = 1001, int timescale = 30000, int sampleRate = 44100,
               int frameSize = 1024) {
    ASSERT_EQ(writer.addVideoStream({.codec = VideoCodec::H264,
                                     .bitrateKbps = 768,
                                     .width = 320,
                                     .height = 240,
                                     .timescale = timescale,
                                     .frameDuration = frameDuration}),
              0);
    ASSERT_EQ(writer.addAudioStream({.bitrateKbps = 128,
                                     .sampleRateHz = sampleRate,
                                     .channels = 2,
                                     .samplesPerFrame = frameSize}),
              1);
    // Stream 1 gets a two-byte decoder configuration, which must be set before the header is
    // written.
    writer.setDecoderConfig(1, {0x12, 0x10});
    ASSERT_EQ(writer.writeHeader(), 0);
  }
  // Each call is one picture on stream 0 with no time of its own. The return value is the writer's
  // result: 0 when accepted, negative when refused.
  int video(int size = 64, bool key = true) {
    return writer.writeFrame(payload.data(), size, 0, key);
  }
  // Leaves the packet's times at their defaults so the writer times the sound from its own clock;
  // every packet is marked as a key frame.
  int audio(int size = 64) {
    Packet p;
    p.data = payload.data();
    p.size = size;
    p.stream = 1;
    p.flags = kPacketFlagKey;
    return writer.writePacket(p);
  }
  // Counts only the samples that have left the queue for the file; packets still waiting to be
  // interleaved are not included.
  int written(int stream) const { return writer.movieState().tracks[stream].entryCount; }
  std::vector<uint8_t> contents() const { return SparseMemoryStream::read(*file, 0, file->size); }

  // The streams of the chunks in file order, from the finished movie's chunk offsets.
  std::vector<std::pair<int64_t, int>> chunkOrder(const std::vector<uint8_t>& d) {
    // Each entry pairs a chunk's file position with its track, so sorting by position gives the
    // tracks in file order.
    std::vector<std::pair<int64_t, int>> chunks;
    for (int trak = 0; trak < 2; ++trak) {
      // This reads only 32-bit chunk offsets, so it serves files whose media stays below 4 GiB.
      auto stco = test::FindBox(d, "moov/trak/mdia/minf/stbl/stco", trak);
      EXPECT_TRUE(stco);
      // A missing box returns early, and the caller's size check then fails instead of the read
      // running out of bounds.
      if (!stco) return chunks;
      // The entry count comes after the 8-byte box header and 4 bytes of version and flags; the
      // 4-byte entries start at 16.
      uint32_t count = test::ReadBe32(d, stco->offset + 12);
      for (uint32_t i = 0; i < count; ++i)
        chunks.emplace_back(test::ReadBe32(d, stco->offset + 16 + 4 * i), trak);
    }
    std::sort(chunks.begin(), chunks.end());
    return chunks;
  }
};

// Packets leave the queue only when every live stream has one waiting, and then in order of
// decoding time.
TEST_F(WriterFixture, InterleavesByDecodingTimeOnceBothStreamsWait) {
  openPsp();
  // Two video frames before any audio: nothing can leave yet.
  EXPECT_EQ(video(), 0);
  EXPECT_EQ(video(), 0);
  EXPECT_EQ(written(0) + written(1), 0);
  // Both pictures are still held in the queue, since no sound has arrived to compare them against.
  EXPECT_EQ(writer.queuedPackets(), 2u);
  // Audio at 0 s goes behind video at 0 s (it arrived later); both leave, video 1001
  // (33.4 ms) waits for audio to pass it.
  EXPECT_EQ(audio(), 0);
  EXPECT_EQ(written(0), 1);
  EXPECT_EQ(written(1), 1);
  EXPECT_EQ(audio(), 0);  // 23.2 ms
  EXPECT_EQ(written(1), 2);
  EXPECT_EQ(written(0), 1);
  EXPECT_EQ(audio(), 0);  // 46.4 ms: now video 33.4 ms leaves
  EXPECT_EQ(written(0), 2);
  EXPECT_EQ(written(1), 2);
  // The rest in the worker's alternating pattern.
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(video(), 0);
    EXPECT_EQ(audio(), 0);
    if (i % 3 == 0) {
      EXPECT_EQ(audio(), 0);
    }
    // After every round, the newest packet of one stream has no later packet of the other stream
    // to be weighed against, so it stays queued.
    EXPECT_GE(writer.queuedPackets(), 1u) << "the last packet waits for the other stream";
  }
  // Finishing flushes whatever is still queued, so the counts below include every packet sent.
  EXPECT_EQ(writer.finish(), 0);
  int videoCount = written(0), audioCount = written(1);

  // Expected: every packet in order of time in seconds, ties in order of arrival (the
  // only ties here are the two packets at 0 s, video first).
  std::vector<std::pair<long double, int>> expected;
  // Video entries go in first, so the stable sort keeps a picture ahead of a sound that has the
  // same time.
  for (int k = 0; k < videoCount; ++k) expected.emplace_back(k * 1001.0L / 30000, 0);
  for (int j = 0; j < audioCount; ++j) expected.emplace_back(j * 1024.0L / 44100, 1);
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<uint8_t> d = contents();
  auto chunks = chunkOrder(d);
  // This comparison assumes each packet became its own chunk, one offset per packet.
  ASSERT_EQ(chunks.size(), expected.size());
  for (size_t i = 0; i < chunks.size(); ++i)
    EXPECT_EQ(chunks[i].second, expected[i].second) << "chunk " << i;
}

// A picture of 1/25 s and a sound of 1024/25600 s are both 0.04 s long, so pairs of packets share
// exact instants in different time bases.
TEST_F(WriterFixture, EqualTimesInDifferentTimeBasesLeaveInArrivalOrder) {
  // Video frames of 1/25 s and audio frames of 1024/25600 s: the same instants.
  openPsp(1, 25, 25600, 1024);
  // Times are a0=0, v0=0, v1=0.04, a1=0.04, a2=0.08, v2=0.08, v3=0.12 and a3=0.12. Each tie has to
  // leave in the order it arrived, which is the whole sequence unchanged.
  const int arrival[] = {1, 0, 0, 1, 1, 0, 0, 1};  // a0 v0 v1 a1 a2 v2 v3 a3
  for (int stream : arrival) EXPECT_EQ(stream == 0 ? video() : audio(), 0);
  ASSERT_EQ(writer.finish(), 0);
  auto chunks = chunkOrder(contents());
  std::vector<int> order;
  for (const auto& c : chunks) order.push_back(c.second);
  EXPECT_EQ(order, (std::vector<int>{1, 0, 0, 1, 1, 0, 0, 1}));
}

// Ending a stream stops it from holding the other stream's packets back.
TEST_F(WriterFixture, AStreamThatHasEndedHoldsNothingBack) {
  openPsp();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(audio(), 0);
  // Three sounds at 0, 23.2 and 46.4 ms are still queued when their stream ends.
  EXPECT_EQ(writer.endStream(1), 0);
  // The sound already queued still takes its turn among the pictures (0, 23 and 46 ms
  // against 0 and 33 ms); once it has, pictures go straight to the file.
  EXPECT_EQ(video(), 0);
  EXPECT_EQ(written(0) + written(1), 2);
  // The count of 101 is the first picture plus these hundred. With the queued sound used up and
  // its stream ended, each picture leaves at once, so the queue ends empty.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(video(), 0);
  EXPECT_EQ(writer.queuedPackets(), 0u);
  EXPECT_EQ(written(0), 101);
  ASSERT_EQ(writer.finish(), 0);
}

TEST_F(WriterFixture, AStreamThatFallsSilentHoldsBackNoMoreThanTheCeiling) {
  openPsp();
  EXPECT_EQ(audio(), 0);
  // The buffer grows to 64 KiB so each picture below can read a full 64 KiB frame from it.
  payload.assign(64 << 10, 0x42);
  // 20 MB of pictures and no more sound: the queue lets its head go past its ceiling.
  for (int i = 0; i < 320; ++i) EXPECT_EQ(video(64 << 10), 0);
  // More than half the pictures reach the file even though the sound stream never ended; the
  // queue's byte ceiling releases its head.
  EXPECT_GT(written(0), 150);
  // What stays queued is bounded by the ceiling plus one frame, the frame that pushed the queue
  // over.
  EXPECT_LE(writer.queuedPackets() * (64 << 10), size_t{PacketQueue::kMaxQueuedBytes} + (64 << 10));
  // The sound that comes back late is still written, in its own order.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(audio(), 0);
  ASSERT_EQ(writer.finish(), 0);
  // This is the one sound sent before the pictures plus the ten late ones.
  EXPECT_EQ(written(1), 11);
  EXPECT_EQ(written(0), 320);
}

TEST_F(WriterFixture, AudioPacketsOfSizeZeroChangeNothing) {
  openPsp();
  EXPECT_EQ(audio(), 0);
  // The clock is copied here so it can be compared after the empty packet.
  FracCounter before = writer.movieState().tracks[1].clock;
  // The empty sound is accepted, yet the clock, the queue (still only the first sound) and the
  // last decoding time all stay as they were.
  EXPECT_EQ(audio(0), 0);
  const FracCounter& after = writer.movieState().tracks[1].clock;
  EXPECT_EQ(after.val, before.val);
  EXPECT_EQ(after.num, before.num);
  EXPECT_EQ(writer.queuedPackets(), 1u);
  EXPECT_EQ(writer.movieState().tracks[1].lastDts, 0);
}

// This fixture uses the MP4 brand, which the index test shows accepts a file with a picture stream
// alone.
struct Mp4BrandWriterFixture : WriterFixture {
  Mp4BrandWriterFixture() : WriterFixture(BrandMode::Mp4) {}
};

TEST_F(Mp4BrandWriterFixture, SampleIndexGrowsInSteps) {
  // Video is the only stream here, so each picture goes straight to the file without waiting for
  // another stream.
  ASSERT_EQ(writer.addVideoStream({.codec = VideoCodec::Mpeg4,
                                   .bitrateKbps = 500,
                                   .width = 320,
                                   .height = 240,
                                   .timescale = 25000,
                                   .frameDuration = 1000}),
            0);
  ASSERT_EQ(writer.writeHeader(), 0);
  const TrackState& track = writer.movieState().tracks[0];
  // The run crosses one growth step by two samples.
  const int total = Mp4FileWriter::kIndexGrowth + 2;
  for (int i = 0; i < total; ++i) {
    // Sizes 1..3 in turn: every sample is a chunk right after the previous one.
    ASSERT_EQ(video(1 + i % 3, i % 10 == 0), 0);
    if (i == 0) {
      // The index reserves a whole step on the first sample. Capacity stays at 16384 through
      // sample kIndexGrowth - 1 and doubles to 32768 on the next, so these checks expect
      // kIndexGrowth to be 16384, as the key-frame numbers below also assume.
      EXPECT_EQ(track.samples.capacity(), 16384u);
    }
    if (i == Mp4FileWriter::kIndexGrowth - 1) {
      EXPECT_EQ(track.samples.capacity(), 16384u);
    }
    if (i == Mp4FileWriter::kIndexGrowth) {
      EXPECT_EQ(track.samples.capacity(), 32768u);
    }
  }
  ASSERT_EQ(writer.finish(), 0);
  std::vector<uint8_t> d = contents();
  auto stco = test::FindBox(d, "moov/trak/mdia/minf/stbl/stco");
  auto stsz = test::FindBox(d, "moov/trak/mdia/minf/stbl/stsz");
  auto stss = test::FindBox(d, "moov/trak/mdia/minf/stbl/stss");
  ASSERT_TRUE(stco && stsz && stss);
  ASSERT_EQ(test::ReadBe32(d, stco->offset + 12), static_cast<uint32_t>(total));
  // The sample-size box holds a common-size field at 12, so its count sits at 16 and its table
  // starts at 20.
  ASSERT_EQ(test::ReadBe32(d, stsz->offset + 16), static_cast<uint32_t>(total));
  // The MP4 brand writes a 20-byte file type box, where PSP writes 28.
  uint32_t expectedPos = 20 + 8 + 8;  // ftyp of the MP4 brand, "wide", media-data header
  for (int i = 0; i < total; ++i) {
    ASSERT_EQ(test::ReadBe32(d, stco->offset + 16 + 4 * i), expectedPos) << i;
    ASSERT_EQ(test::ReadBe32(d, stsz->offset + 20 + 4 * i), static_cast<uint32_t>(1 + i % 3)) << i;
    expectedPos += 1 + i % 3;
  }
  // With 16386 samples and a key frame every tenth, there are (16386 + 9) / 10 = 1639 key frames.
  EXPECT_EQ(test::ReadBe32(d, stss->offset + 12), static_cast<uint32_t>((total + 9) / 10));
  // Entry 1638 is i = 16380; the table stores sample numbers counting from 1, so it reads 16381.
  EXPECT_EQ(test::ReadBe32(d, stss->offset + 16 + 4 * 1638), 16381u) << "the last key frame";
}

TEST_F(WriterFixture, StreamWithoutSamplesGetsNoTrack) {
  openPsp();
  // The 300-byte picture is written at finish; the sample-size check below confirms it.
  EXPECT_EQ(video(300), 0);  // waits for audio that never comes
  EXPECT_EQ(written(0), 0);
  EXPECT_EQ(writer.finish(), 0);
  std::vector<uint8_t> d = contents();
  EXPECT_EQ(std::string(d.begin() + 84, d.begin() + 88), "APRF") << "the profile still names both";
  // The header still records the 44100 Hz rate of the sound stream that never sent anything.
  EXPECT_EQ(test::ReadBe32(d, 28 + 88), 44100u);
  EXPECT_TRUE(test::FindBox(d, "moov/trak", 0));
  EXPECT_FALSE(test::FindBox(d, "moov/trak", 1));
  auto mvhd = test::FindBox(d, "moov/mvhd");
  ASSERT_TRUE(mvhd);
  // In a version 0 movie header, the duration follows creation time, modification time and
  // timescale, at offset 24.
  EXPECT_EQ(test::ReadBe32(d, mvhd->offset + 24), 34u) << "1001/30000 s rounded up to ms";
  // The next track ID sits at offset 104 of a version 0 movie header. It is 2 because only one
  // track was written.
  EXPECT_EQ(test::ReadBe32(d, mvhd->offset + 104), 2u) << "next track ID";
  auto stsz = test::FindBox(d, "moov/trak/mdia/minf/stbl/stsz");
  ASSERT_TRUE(stsz);
  // The 20 bytes are the 8-byte header, version and flags, the common size and the count, with no
  // size table.
  EXPECT_EQ(stsz->size, 20u) << "a one-sample track has the constant form";
  EXPECT_EQ(test::ReadBe32(d, stsz->offset + 12), 300u);
}

TEST_F(WriterFixture, FailedHeaderRefusesPacketsAndFinishWithoutLeaks) {
  ASSERT_EQ(writer.addVideoStream({.codec = VideoCodec::H264,
                                   .bitrateKbps = 768,
                                   .width = 320,
                                   .height = 240,
                                   .timescale = 30000,
                                   .frameDuration = 1001}),
            0);
  // A 100-byte configuration is given to the only stream, video, before the header fails.
  writer.setDecoderConfig(0, std::vector<uint8_t>(100, 1));
  EXPECT_EQ(writer.writeHeader(), -1) << "the PSP layout needs both streams";
  EXPECT_EQ(file->size, 28) << "only the file type was written";
  // After a failed header, every later call returns -1, including a second header.
  EXPECT_EQ(audio(), -1);
  EXPECT_EQ(video(), -1);
  EXPECT_EQ(writer.finish(), -1);
  EXPECT_EQ(writer.writeHeader(), -1);
}

TEST_F(WriterFixture, PacketsAfterFinishAreRefused) {
  openPsp();
  EXPECT_EQ(video(32), 0);  // waits in the queue for sound
  EXPECT_EQ(audio(), 0);
  EXPECT_EQ(video(), 0);
  EXPECT_EQ(writer.finish(), 0);
  // A second finish is refused, and so is any packet after the first finish.
  EXPECT_EQ(writer.finish(), -1);
  EXPECT_EQ(video(), -1);
  EXPECT_EQ(audio(8), -1);
}

TEST_F(WriterFixture, StreamsAndTimesThatMakeNoSenseAreRefused) {
  // Zero width, zero timescale, a codec value outside the enum and zero samples per frame are each
  // refused.
  EXPECT_EQ(writer.addVideoStream({.codec = VideoCodec::H264,
                                   .bitrateKbps = 768,
                                   .width = 0,
                                   .height = 240,
                                   .timescale = 30000,
                                   .frameDuration = 1001}),
            -1);
  EXPECT_EQ(writer.addVideoStream({.codec = VideoCodec::H264,
                                   .bitrateKbps = 768,
                                   .width = 320,
                                   .height = 240,
                                   .timescale = 0,
                                   .frameDuration = 1001}),
            -1);
  EXPECT_EQ(writer.addVideoStream({.codec = static_cast<VideoCodec>(2),
                                   .bitrateKbps = 768,
                                   .width = 320,
                                   .height = 240,
                                   .timescale = 30000,
                                   .frameDuration = 1001}),
            -1);
  EXPECT_EQ(writer.addAudioStream(
                {.bitrateKbps = 128, .sampleRateHz = 44100, .channels = 2, .samplesPerFrame = 0}),
            -1);
  // Audio first: it takes index 0.
  EXPECT_EQ(
      writer.addAudioStream(
          {.bitrateKbps = 128, .sampleRateHz = 44100, .channels = 2, .samplesPerFrame = 1024}),
      0);
  // A second stream of either kind is refused.
  EXPECT_EQ(
      writer.addAudioStream(
          {.bitrateKbps = 128, .sampleRateHz = 44100, .channels = 2, .samplesPerFrame = 1024}),
      -1);
  EXPECT_EQ(writer.addVideoStream({.codec = VideoCodec::H264,
                                   .bitrateKbps = 768,
                                   .width = 320,
                                   .height = 240,
                                   .timescale = 30000,
                                   .frameDuration = 1001}),
            1);
  EXPECT_EQ(writer.addVideoStream({.codec = VideoCodec::H264,
                                   .bitrateKbps = 768,
                                   .width = 320,
                                   .height = 240,
                                   .timescale = 30000,
                                   .frameDuration = 1001}),
            -1);
  EXPECT_EQ(writer.writeHeader(), 0);
  // No stream can be added once the header is written.
  EXPECT_EQ(
      writer.addAudioStream(
          {.bitrateKbps = 128, .sampleRateHz = 44100, .channels = 2, .samplesPerFrame = 1024}),
      -1);

  // The writer checks the stream index, a negative size and null data.
  EXPECT_EQ(writer.writeFrame(payload.data(), 4, 2, true), -1) << "no stream 2";
  EXPECT_EQ(writer.writeFrame(payload.data(), -4, 1, true), -1);
  EXPECT_EQ(writer.writeFrame(nullptr, 4, 1, true), -1);
  // Stream 1 is video here, since audio took index 0.
  Packet p;
  p.data = payload.data();
  p.size = 4;
  p.stream = 1;
  p.dts = 5000;
  EXPECT_EQ(writer.writePacket(p), 0);
  EXPECT_EQ(p.pts, kNoTime) << "the caller's packet keeps its unset time";
  // Decoding times must strictly increase, so repeating 5000 is refused.
  EXPECT_EQ(writer.writePacket(p), -1) << "decoding time not increasing";
  p.dts = 6000;
  p.pts = 5500;
  EXPECT_EQ(writer.writePacket(p), -1) << "shown before decoded";
  p.pts = INT64_MAX;
  // A showing time of INT64_MAX is refused too.
  EXPECT_EQ(writer.writePacket(p), -1) << "a time no clock can hold";
  p.pts = 9000;
  EXPECT_EQ(writer.writePacket(p), 0);
  // The clock moves one frame duration past the last decoding time: 6000 + 1001.
  EXPECT_EQ(writer.movieState().tracks[1].clock.val, 6000 + 1001);
}

TEST_F(WriterFixture, WriteFailuresReachPacketsAndFinish) {
  openPsp();
  EXPECT_EQ(video(), 0);
  EXPECT_EQ(audio(), 0);
  // Every write from the current count on fails, with shortWrite set.
  file->failFromWrite = file->writes;
  file->shortWrite = true;
  int result = 0;
  // The OR of the two results stays 0 while both succeed and turns negative once either fails,
  // which ends the loop within four rounds.
  for (int i = 0; i < 4 && result == 0; ++i) result = video() | audio();
  EXPECT_LT(result, 0);
  EXPECT_LT(writer.finish(), 0);
}

TEST(WriterDevice, FullDiskIsReportedByFinish) {
  // On Linux, writes to /dev/full fail with no space left.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  Mp4FileWriter writer(BrandMode::Psp, FilePtr(full));
  writer.addVideoStream({.codec = VideoCodec::H264,
                         .bitrateKbps = 768,
                         .width = 320,
                         .height = 240,
                         .timescale = 30000,
                         .frameDuration = 1001});
  writer.addAudioStream(
      {.bitrateKbps = 128, .sampleRateHz = 44100, .channels = 2, .samplesPerFrame = 1024});
  // Only finish is checked. Buffered stdio writes may report the error only when data is flushed,
  // so earlier calls could still return 0.
  writer.writeHeader();
  std::vector<uint8_t> frame(1000, 7);
  // Five 1000-byte frames alternate between stream 0 and stream 1.
  for (int i = 0; i < 5; ++i) writer.writeFrame(frame.data(), 1000, i % 2, true);
  EXPECT_NE(writer.finish(), 0);
}

TEST(WriterLargeFile, LongDurationsUseVersionOneHeaders) {
  auto file = std::make_shared<SparseMemoryStream::Shared>();
  Mp4FileWriter writer(BrandMode::Psp, std::make_unique<SparseMemoryStream>(file));
  // Frames of 2^30 seconds: three of them last longer than any 32-bit duration.
  ASSERT_EQ(writer.addVideoStream({.codec = VideoCodec::Mpeg4,
                                   .bitrateKbps = 500,
                                   .width = 320,
                                   .height = 240,
                                   .timescale = 1,
                                   .frameDuration = 1 << 30}),
            0);
  ASSERT_EQ(writer.addAudioStream(
                {.bitrateKbps = 128, .sampleRateHz = 8000, .channels = 1, .samplesPerFrame = 1024}),
            1);
  ASSERT_EQ(writer.writeHeader(), 0);
  uint8_t byte = 1;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(writer.writeFrame(&byte, 1, 0, true), 0);
  ASSERT_EQ(writer.writeFrame(&byte, 1, 1, true), 0);
  ASSERT_EQ(writer.finish(), 0);
  std::vector<uint8_t> d = SparseMemoryStream::read(*file, 0, file->size);

  const uint64_t videoUnits = 3ULL << 30;      // timescale 1
  // 3·2^30 s in milliseconds is 3,221,225,472,000, beyond 32 bits, so the durations below need
  // 64-bit fields.
  const uint64_t videoMs = videoUnits * 1000;  // beyond 32 bits
  auto mvhd = test::FindBox(d, "moov/mvhd");
  ASSERT_TRUE(mvhd);
  test::Bytes mvhdHead;
  // A version 1 header is 120 bytes, against 108 for version 0. The first 40 bytes hold size, tag,
  // version and flags, two 64-bit times, the timescale and the 64-bit duration.
  mvhdHead.be32(120)
      .tag("mvhd")
      .be32(0x01000000)
      .be64(0x7C25B080)
      .be64(0x7C25B080)
      .be32(1000)
      .be64(videoMs);
  EXPECT_EQ(std::vector<uint8_t>(d.begin() + mvhd->offset, d.begin() + mvhd->offset + 40),
            mvhdHead.v);
  EXPECT_EQ(mvhd->size, 120u);

  auto tkhd = test::FindBox(d, "moov/trak/tkhd", 0);
  ASSERT_TRUE(tkhd);
  test::Bytes tkhdHead;
  // Flags 0x0F come after version 1. Then come two 64-bit times, track ID 1, a reserved word and
  // the 64-bit duration in movie milliseconds, 44 bytes in all.
  tkhdHead.be32(104)
      .tag("tkhd")
      .be32(0x0100000F)
      .be64(0x7C25B080)
      .be64(0x7C25B080)
      .be32(1)
      .be32(0)
      .be64(videoMs);
  EXPECT_EQ(std::vector<uint8_t>(d.begin() + tkhd->offset, d.begin() + tkhd->offset + 44),
            tkhdHead.v);

  auto mdhd = test::FindBox(d, "moov/trak/mdia/mdhd", 0);
  ASSERT_TRUE(mdhd);
  test::Bytes mdhdBytes;
  // The media duration is in the track's own timescale of 1, so it is the raw unit count. The
  // language and reserved fields close the 44 bytes.
  mdhdBytes.be32(44)
      .tag("mdhd")
      .be32(0x01000000)
      .be64(0x7C25B080)
      .be64(0x7C25B080)
      .be32(1)
      .be64(videoUnits);
  mdhdBytes.be16(0).be16(0);
  EXPECT_EQ(std::vector<uint8_t>(d.begin() + mdhd->offset, d.begin() + mdhd->offset + 44),
            mdhdBytes.v);

  auto elst = test::FindBox(d, "moov/trak/edts/elst", 0);
  ASSERT_TRUE(elst);
  // The segment duration follows the 8-byte header, version and flags, and the entry count.
  EXPECT_EQ(test::ReadBe32(d, elst->offset + 16), static_cast<uint32_t>(videoMs)) << "low 32 bits";

  // The short audio track keeps version 0.
  auto audioTkhd = test::FindBox(d, "moov/trak/tkhd", 1);
  auto audioMdhd = test::FindBox(d, "moov/trak/mdia/mdhd", 1);
  ASSERT_TRUE(audioTkhd && audioMdhd);
  // 92 and 32 are the version 0 sizes of these boxes.
  EXPECT_EQ(audioTkhd->size, 92u);
  EXPECT_EQ(audioMdhd->size, 32u);
}

TEST(WriterLargeFile, MediaDataBeyondFourGigabytesTakesOverWideAndUsesCo64) {
  auto file = std::make_shared<SparseMemoryStream::Shared>();
  Mp4FileWriter writer(BrandMode::Psp, std::make_unique<SparseMemoryStream>(file));
  ASSERT_EQ(writer.addVideoStream({.codec = VideoCodec::H264,
                                   .bitrateKbps = 768,
                                   .width = 320,
                                   .height = 240,
                                   .timescale = 30000,
                                   .frameDuration = 1001}),
            0);
  ASSERT_EQ(
      writer.addAudioStream(
          {.bitrateKbps = 128, .sampleRateHz = 44100, .channels = 2, .samplesPerFrame = 1024}),
      1);
  ASSERT_EQ(writer.writeHeader(), 0);
  // Video frames of 32 MiB. Their bytes do not matter and are left as the allocator gives
  // them (fresh zero pages, mostly), which the in-memory file does not store.
  const int32_t frameBytes = 32 << 20;
  // The frame bytes are left uninitialized; only their count matters.
  const auto videoFrame = std::make_unique_for_overwrite<uint8_t[]>(frameBytes);
  // 129 frames of 32 MiB come to 4128 MiB, past the 32-bit limit.
  const int frames = 129;  // 4.03 GiB
  uint8_t audioFrame[6] = {1, 2, 3, 4, 5, 6};
  for (int i = 0; i < frames; ++i) {
    ASSERT_EQ(writer.writeFrame(videoFrame.get(), frameBytes, 0, true), 0);
    ASSERT_EQ(writer.writeFrame(audioFrame, 6, 1, true), 0);
  }
  ASSERT_EQ(writer.finish(), 0);

  // 129 · 33,554,432 + 129 · 6 = 4,328,522,502 bytes.
  const int64_t mediaBytes = int64_t{frameBytes} * frames + 6 * frames;
  const int64_t mdatPos = 28 + 148 + 8;
  ASSERT_GT(mediaBytes, int64_t{0xFFFFFFFF});
  // The 16-byte large header starts 8 bytes before mdatPos, in the slot the 8-byte box takes in
  // smaller files. Its size field is 1, and the 64-bit size that follows counts the header too:
  // mediaBytes + 16.
  std::vector<uint8_t> head = SparseMemoryStream::read(*file, mdatPos - 8, 16);
  test::Bytes largeHeader;
  largeHeader.be32(1).tag("mdat").be64(static_cast<uint64_t>(mediaBytes + 16));
  EXPECT_EQ(head, largeHeader.v);

  // The movie box follows directly after the media data.
  const int64_t moovPos = mdatPos + 8 + mediaBytes;
  std::vector<uint8_t> moov = SparseMemoryStream::read(*file, moovPos, file->size - moovPos);
  ASSERT_EQ(std::string(moov.begin() + 4, moov.begin() + 8), "moov");
  std::vector<std::pair<uint64_t, uint32_t>> chunks;  // position, size
  for (int trak = 0; trak < 2; ++trak) {
    // Each track switches from 32-bit offsets to 8-byte co64 entries, which start at offset 16.
    EXPECT_FALSE(test::FindBox(moov, "moov/trak/mdia/minf/stbl/stco", trak));
    auto co64 = test::FindBox(moov, "moov/trak/mdia/minf/stbl/co64", trak);
    ASSERT_TRUE(co64);
    ASSERT_EQ(test::ReadBe32(moov, co64->offset + 12), static_cast<uint32_t>(frames));
    for (int i = 0; i < frames; ++i) {
      chunks.emplace_back(test::ReadBe64(moov, co64->offset + 16 + 8 * i),
                          trak == 0 ? frameBytes : 6);
    }
  }
  // The chunks tile the media data without gaps, the later ones beyond 4 GiB.
  std::sort(chunks.begin(), chunks.end());
  // The first chunk begins right after the 16-byte large header.
  uint64_t expectedPos = mdatPos + 8;
  for (const auto& [pos, size] : chunks) {
    ASSERT_EQ(pos, expectedPos);
    expectedPos += size;
  }
  EXPECT_EQ(expectedPos, static_cast<uint64_t>(moovPos));
  EXPECT_GT(chunks.back().first, 0xFFFFFFFFULL);
  // Payload bytes arrive where the index says.
  uint64_t lastAudio = 0;
  for (const auto& [pos, size] : chunks) {
    if (size == 6) lastAudio = pos;
  }
  EXPECT_EQ(SparseMemoryStream::read(*file, static_cast<int64_t>(lastAudio), 6),
            std::vector<uint8_t>(audioFrame, audioFrame + 6));
}

}  // namespace
}  // namespace qm
