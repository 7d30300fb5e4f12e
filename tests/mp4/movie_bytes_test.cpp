// Every byte of small movies, compared with images assembled here from the layout's
// tables rather than from the writer's own output.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mp4/avc_config.h"
#include "mp4/movie_layout.h"
#include "mp4/mp4_file_writer.h"
#include "mp4_test_util.h"
#include "support/psp_title_reader.h"

namespace qm {
namespace {

using test::Atom;
using test::Bytes;
using test::SparseMemoryStream;

constexpr uint32_t kMovieTime = 0x7C25B080;  // 1970-01-01 counted from 1904
// Twelve bytes that follow the four-letter name in both uuid atoms, the PROF profile and the
// per-track USMT.
const uint8_t kUuidTail[12] = {0x21, 0xD2, 0x4F, 0xCE, 0xBB, 0x88,
                               0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};

Bytes UuidTail() {
  Bytes b;
  for (uint8_t x : kUuidTail) b.u8(x);
  return b;
}

// ftyp body: major brand, minor version, then the compatible brands. PSP gives 8 + 4 + 4 + 3·4 =
// 28 bytes, the 0x1C that pspStart checks.
Bytes FileType(const char* major, uint32_t minor, std::vector<const char*> compatible) {
  Bytes body;
  body.tag(major).be32(minor);
  for (const char* c : compatible) body.tag(c);
  return Atom("ftyp", body);
}

// The defaults are a 320×240 H.264 movie at 30000/1001 with 44.1 kHz stereo at 128 kbit/s, which
// the expected track helpers below also assume.
struct Settings {
  VideoCodec codec = VideoCodec::H264;
  int videoKbps = 768;
  int width = 320;
  int height = 240;
  int frameDuration = 1001;
  int timescale = 30000;
  int audioKbps = 128;
  int sampleRate = 44100;
  int channels = 2;
};

// levelField 0: the value of the first firmware's sizes.
Bytes Profile(const Settings& s, uint32_t videoKbps, uint32_t frameRate, uint32_t levelField = 0) {
  bool h264 = s.codec == VideoCodec::H264;
  // Defaults of 0x0015 for H.264 and 0x0103 for MPEG-4; full-screen cases pass their own value.
  if (levelField == 0) levelField = h264 ? 0x0015 : 0x0103;
  Bytes b;
  // Header 32 bytes (size, uuid, PROF, tail, two words), then FPRF 20, APRF 44 and VPRF 52: 32 +
  // 20 + 44 + 52 = 148.
  b.be32(148).tag("uuid").tag("PROF").add(UuidTail()).be32(0).be32(3);
  b.be32(20).tag("FPRF").zeros(12);
  b.be32(44).tag("APRF").be32(0).be32(2).tag("mp4a").be32(0x20F).be32(0);
  b.be32(s.audioKbps).be32(s.audioKbps).be32(s.sampleRate).be32(s.channels);
  b.be32(52).tag("VPRF").be32(0).be32(1).tag(h264 ? "avc1" : "mp4v");
  b.be16(h264 ? 0x014D : 0).be16(levelField).be32(0);
  // The video rate comes from the caller rather than from Settings because the writer can cap it;
  // frameRate is likewise given as the expected word.
  b.be32(videoKbps).be32(videoKbps).be32(frameRate).be32(frameRate);
  b.be16(s.width).be16(s.height).be32(0x00010001);
  return b;
}

// Same call order as a real job: metadata, streams, audio configuration, header, packets, finish.
// The video configuration is set just before the first video packet, and videoKeys is read once
// per video packet in order.
std::vector<uint8_t> WriteMovie(BrandMode mode, const Settings& s, std::vector<uint8_t> audioConfig,
                                std::vector<uint8_t> videoConfig,
                                const std::vector<std::pair<int, std::vector<uint8_t>>>& packets,
                                const std::vector<bool>& videoKeys,
                                const MovieMetadata* metadata = nullptr) {
  // The shared buffer outlives the stream the writer owns, so the whole file can still be read
  // after finish.
  auto file = std::make_shared<SparseMemoryStream::Shared>();
  Mp4FileWriter writer(mode, std::make_unique<SparseMemoryStream>(file));
  if (metadata) writer.setMovieMetadata(*metadata);
  EXPECT_EQ(writer.addVideoStream({.codec = s.codec,
                                   .bitrateKbps = s.videoKbps,
                                   .width = s.width,
                                   .height = s.height,
                                   .timescale = s.timescale,
                                   .frameDuration = s.frameDuration}),
            0);
  EXPECT_EQ(writer.addAudioStream({.bitrateKbps = s.audioKbps,
                                   .sampleRateHz = s.sampleRate,
                                   .channels = s.channels,
                                   .samplesPerFrame = 1024}),
            1);
  writer.setDecoderConfig(1, std::move(audioConfig));
  EXPECT_EQ(writer.writeHeader(), 0);
  size_t videoSeen = 0;
  bool configSet = false;
  for (const auto& [stream, payload] : packets) {
    if (stream == 0) {
      if (!configSet) writer.setDecoderConfig(0, videoConfig);
      configSet = true;
      bool key = videoKeys.at(videoSeen++);
      EXPECT_EQ(writer.writeFrame(payload.data(), static_cast<int>(payload.size()), 0, key), 0);
    } else {
      Packet p;
      p.data = payload.data();
      p.size = static_cast<int32_t>(payload.size());
      p.stream = 1;
      p.flags = kPacketFlagKey;
      EXPECT_EQ(writer.writePacket(p), 0);
    }
  }
  EXPECT_EQ(writer.finish(), 0);
  return SparseMemoryStream::read(*file, 0, file->size);
}

// Bytes that vary with the seed, so a sample at a wrong offset shows up as a byte difference. Seed
// 0 gives 1, 8, 15, …
std::vector<uint8_t> Pattern(size_t size, int seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
  return v;
}

// The identity matrix: 1.0 as 16.16 in the first two diagonal places and as 2.30 in the last.
Bytes Matrix() {
  Bytes b;
  b.be32(0x10000).be32(0).be32(0).be32(0).be32(0x10000).be32(0).be32(0).be32(0).be32(0x40000000);
  return b;
}

// Expected contents of one track. Each sample is its own chunk, so offsets holds one entry per
// sample.
struct TrackExpect {
  bool video = true;
  uint32_t trackId = 1;
  uint32_t timescale = 0;
  uint32_t sampleDuration = 0;
  uint32_t durationMs = 0;
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> syncSamples;  // empty = no "stss"
  Bytes sampleEntry;
};

Bytes TrackAtom(const TrackExpect& t, bool psp) {
  uint32_t count = static_cast<uint32_t>(t.sizes.size());
  Bytes tkhd;
  // Version 0 with flags 0x0F, both times set to kMovieTime, and a duration in the movie's
  // 1000-per-second timescale.
  tkhd.u8(0)
      .be24(0x0F)
      .be32(kMovieTime)
      .be32(kMovieTime)
      .be32(t.trackId)
      .be32(0)
      .be32(t.durationMs);
  // Volume 1.0 in 8.8 form for sound and 0 for video, followed by the matrix.
  tkhd.zeros(12).be16(t.video ? 0 : 0x0100).be16(0).add(Matrix());
  // Width and height are 16.16 fixed point, so 320 becomes 320<<16; sound tracks have 0.
  tkhd.be32(t.video ? 320u << 16 : 0).be32(t.video ? 240u << 16 : 0);

  Bytes elst;
  // One edit covering the whole track from media time 0 at rate 1.0.
  elst.be32(0).be32(1).be32(t.durationMs).be32(0).be32(0x10000);

  Bytes mdhd;
  // Media duration is samples × duration per sample: 3 × 1001 = 3003 for video and 4 × 1024 = 4096
  // for audio.
  mdhd.be32(0).be32(kMovieTime).be32(kMovieTime).be32(t.timescale).be32(count * t.sampleDuration);
  mdhd.be16(0).be16(0);

  Bytes hdlr;
  // Both handler names are 12 characters, stored after a length byte of 12.
  hdlr.be32(0).be32(0).tag(t.video ? "vide" : "soun").zeros(12).u8(12);
  for (char c : std::string(t.video ? "VideoHandler" : "SoundHandler"))
    hdlr.u8(static_cast<uint8_t>(c));

  Bytes mediaHeader;
  if (t.video) {
    mediaHeader.be32(20).tag("vmhd").be32(1).zeros(8);
  } else {
    mediaHeader.be32(16).tag("smhd").zeros(8);
  }
  Bytes url;
  // Flag 1 marks the media as being in this same file.
  url.be32(1);
  Bytes dref;
  dref.be32(0).be32(1).add(Atom("url ", url));

  Bytes stsd;
  stsd.be32(0).be32(1).add(t.sampleEntry);
  Bytes stts;
  // One run: every sample has the same duration.
  stts.be32(0).be32(1).be32(count).be32(t.sampleDuration);
  Bytes stsc;
  // From chunk 1 onward, one sample per chunk, using sample description 1.
  stsc.be32(0).be32(1).be32(1).be32(1).be32(1);
  Bytes stsz;
  bool constant = true;
  // Equal sizes use the single size field with no table (audio: 20 for all 4); unequal ones list
  // each size (video: 100, 50, 60).
  for (uint32_t s : t.sizes) constant = constant && s == t.sizes[0];
  if (constant) {
    stsz.be32(0).be32(t.sizes[0]).be32(count);
  } else {
    stsz.be32(0).be32(0).be32(count);
    for (uint32_t s : t.sizes) stsz.be32(s);
  }
  Bytes stco;
  stco.be32(0).be32(count);
  for (uint32_t o : t.offsets) stco.be32(o);

  Bytes stbl;
  stbl.add(Atom("stsd", stsd)).add(Atom("stts", stts));
  // No stss means every sample is a sync sample.
  if (!t.syncSamples.empty()) {
    Bytes stss;
    stss.be32(0).be32(static_cast<uint32_t>(t.syncSamples.size()));
    for (uint32_t n : t.syncSamples) stss.be32(n);
    stbl.add(Atom("stss", stss));
  }
  stbl.add(Atom("stsc", stsc)).add(Atom("stsz", stsz)).add(Atom("stco", stco));

  Bytes minf;
  minf.add(mediaHeader).add(Atom("dinf", Atom("dref", dref))).add(Atom("stbl", stbl));
  Bytes mdia;
  mdia.add(Atom("mdhd", mdhd)).add(Atom("hdlr", hdlr)).add(Atom("minf", minf));

  Bytes trak;
  trak.add(Atom("tkhd", tkhd));
  // PSP mode places edts between tkhd and mdia.
  if (psp) trak.add(Atom("edts", Atom("elst", elst)));
  trak.add(Atom("mdia", mdia));
  if (psp) {
    // USMT is 8 + 4 + 12 = 24 bytes of its own plus the 28-byte MTDT inside it, 52 in total.
    trak.be32(52).tag("uuid").tag("USMT").add(UuidTail());
    trak.be32(28).tag("MTDT").be16(1).be16(18).be32(0x0A).be16(0x55C4).be16(0).be32(1).be32(0);
  }
  return Atom("trak", trak);
}

// Visual sample entry fixed at 320×240 and 72 dpi (0x480000). The name's length byte plus its 31
// characters fill the 32-byte compressor name field; depth is 24 and the predefined field is −1.
Bytes VideoEntryPrefix(const char* tag) {
  Bytes b;
  b.zeros(6).be16(1).be16(0).be16(0).tag("PNV ").be32(0x200).be32(0x200).be16(320).be16(240);
  b.be32(0x480000).be32(0x480000).be32(0).be16(1);
  std::string name = "Quillmarsh Pocket Video Encoder";
  b.u8(static_cast<uint32_t>(name.size()));
  for (char c : name) b.u8(static_cast<uint8_t>(c));
  b.be16(0x18).be16(0xFFFF);
  (void)tag;
  return b;
}

// The declared 18 bytes cover the header, nclc and three 16-bit values; the four zero bytes after
// them close the sample entry.
Bytes ColrAndTail() {
  Bytes b;
  b.be32(18).tag("colr").tag("nclc").be16(6).be16(1).be16(6).be32(0);
  return b;
}

// ES descriptor (tag 3), decoder config (tag 4: MPEG-4 audio 0x40, stream type 0x15, bit rates
// 128000), the fixed two-byte config 0x12 0x10 (tag 5) and SL config (tag 6). Size: 9 + 15 + 4 + 3
// + 8 = 39.
Bytes AudioEntry(uint16_t esId) {
  Bytes esds;
  esds.be32(0).raw({0x03, 0x19}).be16(esId).u8(0);
  esds.raw({0x04, 0x11, 0x40, 0x15, 0, 0, 0}).be32(128000).be32(128000);
  esds.raw({0x05, 0x02, 0x12, 0x10}).raw({0x06, 0x01, 0x02});
  EXPECT_EQ(esds.size() + 8, 39u) << "a two-byte AudioSpecificConfig gives a 39-byte esds";
  Bytes body;
  // Stereo, 16-bit, with 0xAC44 = 44100 as the whole-number part of the 16.16 sample rate.
  body.zeros(6)
      .be16(1)
      .be16(0)
      .be16(0)
      .be32(0)
      .be16(2)
      .be16(16)
      .be16(0xFFFE)
      .be16(0)
      .be16(0xAC44)
      .be16(0);
  body.add(Atom("esds", esds));
  return Atom("mp4a", body);
}

// Video 0, audio A0 A1, video 1, A2, video 2, A3: the order the interleaving produces for
// 29.97 fps video with 1024-sample frames at 44.1 kHz.
const std::vector<int> kFileOrder = {0, 1, 1, 0, 1, 0, 1};

// Three video packets of 100, 50 and 60 bytes (seeds 0–2) and four 20-byte audio packets (seeds
// 100–103), in kFileOrder.
struct Tiny {
  std::vector<std::pair<int, std::vector<uint8_t>>> packets;
  std::vector<uint32_t> videoSizes = {100, 50, 60};
  uint32_t audioSize = 20;
  Tiny() {
    size_t v = 0, a = 0;
    for (int stream : kFileOrder) {
      if (stream == 0) {
        packets.emplace_back(0, Pattern(videoSizes[v], static_cast<int>(v)));
        ++v;
      } else {
        packets.emplace_back(1, Pattern(audioSize, 100 + static_cast<int>(a)));
        ++a;
      }
    }
  }
  // mdat payload and the chunk offsets of each stream.
  Bytes mdat(std::vector<uint32_t>& videoOffsets, std::vector<uint32_t>& audioOffsets,
             uint32_t start) const {
    // Offsets are absolute: start plus the bytes so far. With start 192, video 0 is at 192, A0 at
    // 292, A1 at 312 and video 1 at 332.
    Bytes b;
    for (const auto& [stream, payload] : packets) {
      (stream == 0 ? videoOffsets : audioOffsets)
          .push_back(start + static_cast<uint32_t>(b.size()));
      b.raw(payload);
    }
    return b;
  }
};

// Timescale 1000, rate 1.0, volume 1.0, 10 reserved bytes, matrix, 24 zero bytes, then next track
// ID 3 after the two tracks.
Bytes MovieHeader(uint32_t durationMs) {
  Bytes mvhd;
  mvhd.be32(0)
      .be32(kMovieTime)
      .be32(kMovieTime)
      .be32(1000)
      .be32(durationMs)
      .be32(0x10000)
      .be16(0x100);
  mvhd.zeros(10).add(Matrix()).zeros(24).be32(3);
  return Atom("mvhd", mvhd);
}

// A value outside the named modes, such as 9, falls back to the QuickTime brand.
TEST(MovieBytes, FileTypeOfEveryBrandMode) {
  struct Case {
    BrandMode mode;
    Bytes expected;
  };
  const Case cases[] = {
      {BrandMode::Mp4, FileType("isom", 0x200, {"mp41"})},
      {BrandMode::QuickTime, FileType("qt  ", 0x200, {"qt  "})},
      {BrandMode::ThreeGpp, FileType("3gp4", 0x200, {"3gp4"})},
      {BrandMode::Psp, FileType("MSNV", 0x0100002C, {"MSNV", "isom", "mp42"})},
      {BrandMode::ThreeGpp2, FileType("3g2a", 0x200, {"3g2a"})},
      {BrandMode::M4v, FileType("M4V ", 1, {"M4V ", "M4A ", "mp42", "isom"})},
      {static_cast<BrandMode>(9), FileType("qt  ", 0x200, {"qt  "})},
  };
  for (const Case& c : cases) {
    auto file = std::make_shared<SparseMemoryStream::Shared>();
    SparseMemoryStream stream(file);
    OutputBuffer out(stream);
    WriteFileType(out, c.mode);
    out.flush();
    EXPECT_EQ(SparseMemoryStream::read(*file, 0, file->size), c.expected.v)
        << static_cast<int>(c.mode);
  }
  // Spells out the PSP ftyp literally, so the FileType helper itself is checked too.
  const std::vector<uint8_t> pspStart = {0,   0,   0,   0x1C, 'f', 't',  'y', 'p', 'M', 'S',
                                         'N', 'V', 1,   0,    0,   0x2C, 'M', 'S', 'N', 'V',
                                         'i', 's', 'o', 'm',  'm', 'p',  '4', '2'};
  EXPECT_EQ(cases[3].expected.v, pspStart);
}

// Only writeHeader runs, so the file ends with wide and an mdat header whose size is still 0;
// mdatPos is 28 + 148 + 8 = 184, where that header starts.
TEST(MovieBytes, ProfileAtomForH264AndMpeg4) {
  struct Case {
    Settings s;
    uint32_t videoKbps;
    uint32_t frameRate;
    uint32_t levelField = 0;
  };
  Settings h264;  // 768 + 128 kbit/s is capped to 672 + 128
  Settings mpeg4;
  mpeg4.codec = VideoCodec::Mpeg4;
  mpeg4.videoKbps = 500;
  mpeg4.audioKbps = 96;
  mpeg4.frameDuration = 1000;
  mpeg4.timescale = 25000;
  mpeg4.sampleRate = 48000;
  mpeg4.channels = 1;
  mpeg4.width = 368;
  mpeg4.height = 208;
  Settings film = mpeg4;
  film.frameDuration = 1001;
  film.timescale = 24000;
  Settings fast = h264;  // a 32-bit product would wrap here; the exact value is kept
  fast.timescale = 60000;
  fast.videoKbps = 300;
  // Full screen: H.264 level 2.1 is what the field always announced; MPEG-4 names
  // Simple Profile level 4a.
  Settings h264Full = h264;
  h264Full.width = 480;
  h264Full.height = 272;
  Settings mpeg4Full = mpeg4;
  mpeg4Full.width = 480;
  mpeg4Full.height = 272;
  const Case cases[] = {
      {h264, 672, 0x001DF853},
      {mpeg4, 500, 0x00190000},
      {film, 500, 0x0017F9DC},
      {fast, 300, 0x003BF0A7},
      {h264Full, 672, 0x001DF853, 0x0015},
      {mpeg4Full, 500, 0x00190000, 0x0104},
  };
  for (const Case& c : cases) {
    const Settings& s = c.s;
    auto file = std::make_shared<SparseMemoryStream::Shared>();
    Mp4FileWriter writer(BrandMode::Psp, std::make_unique<SparseMemoryStream>(file));
    writer.addVideoStream({.codec = s.codec,
                           .bitrateKbps = s.videoKbps,
                           .width = s.width,
                           .height = s.height,
                           .timescale = s.timescale,
                           .frameDuration = s.frameDuration});
    writer.addAudioStream({.bitrateKbps = s.audioKbps,
                           .sampleRateHz = s.sampleRate,
                           .channels = s.channels,
                           .samplesPerFrame = 1024});
    ASSERT_EQ(writer.writeHeader(), 0);
    Bytes expected;
    expected.add(FileType("MSNV", 0x0100002C, {"MSNV", "isom", "mp42"}));
    expected.add(Profile(s, c.videoKbps, c.frameRate, c.levelField));
    expected.be32(8).tag("wide").be32(0).tag("mdat");
    EXPECT_EQ(SparseMemoryStream::read(*file, 0, file->size), expected.v) << s.timescale;
    // The mdat header sits right after ftyp, the profile and wide.
    EXPECT_EQ(writer.movieState().mdatPos, 28 + 148 + 8);
  }
}

// The whole file must match; the loop reports the first byte that differs.
TEST(MovieBytes, TinyH264MovieByteForByte) {
  Settings s;
  Tiny tiny;
  const std::vector<uint8_t> startCodeConfig = {0,    0, 0, 1, 0x67, 0x42, 0xC0, 0x0D, 0xAA,
                                                0xBB, 0, 0, 0, 1,    0x68, 0xCE, 0x3C, 0x80};
  std::vector<uint8_t> written = WriteMovie(BrandMode::Psp, s, {0x12, 0x10}, startCodeConfig,
                                            tiny.packets, {true, false, false});

  // ftyp 28 + profile 148 + wide 8 + mdat header 8 = 192, where the first sample starts.
  const uint32_t mdatStart = 28 + 148 + 8 + 8;
  std::vector<uint32_t> videoOffsets, audioOffsets;
  Bytes payload = tiny.mdat(videoOffsets, audioOffsets, mdatStart);

  // The SPS keeps the first zero of the PPS's four-byte start code.
  Bytes avcC;
  // Version 1, then profile, compatibility and level copied from SPS bytes 1–3, 0xFF for 4-byte
  // lengths, 0xE1 for one SPS, then its length.
  avcC.raw({0x01, 0x42, 0xC0, 0x0D, 0xFF, 0xE1})
      .be16(7)
      .raw({0x67, 0x42, 0xC0, 0x0D, 0xAA, 0xBB, 0x00});
  // One PPS, 4 bytes long.
  avcC.u8(1).be16(4).raw({0x68, 0xCE, 0x3C, 0x80});
  Bytes avc1;
  avc1.add(VideoEntryPrefix("avc1")).add(Atom("avcC", avcC)).add(ColrAndTail());

  TrackExpect video;
  video.trackId = 1;
  video.timescale = 30000;
  video.sampleDuration = 1001;
  video.durationMs = 101;  // 3003 / 30000 s = 100.1 ms, rounded up
  video.sizes = tiny.videoSizes;
  video.offsets = videoOffsets;
  // Keys {true, false, false}: only sample 1 is a sync sample.
  video.syncSamples = {1};
  video.sampleEntry = Atom("avc1", avc1);

  TrackExpect audio;
  audio.video = false;
  audio.trackId = 2;
  audio.timescale = 44100;
  audio.sampleDuration = 1024;
  audio.durationMs = 93;  // 4096 / 44100 s = 92.88 ms
  audio.sizes = {20, 20, 20, 20};
  audio.offsets = audioOffsets;
  audio.sampleEntry = AudioEntry(2);

  Bytes expected;
  expected.add(FileType("MSNV", 0x0100002C, {"MSNV", "isom", "mp42"}));
  expected.add(Profile(s, 672, 0x001DF853));
  expected.be32(8).tag("wide");
  // The mdat size counts its own 8-byte header.
  expected.be32(static_cast<uint32_t>(payload.size() + 8)).tag("mdat").add(payload);
  Bytes moov;
  // The movie duration of 101 ms is the longer of the two tracks (101 against 93).
  moov.add(MovieHeader(101)).add(TrackAtom(video, true)).add(TrackAtom(audio, true));
  expected.add(Atom("moov", moov));

  ASSERT_EQ(written.size(), expected.size());
  for (size_t i = 0; i < written.size(); ++i) {
    ASSERT_EQ(written[i], expected.v[i]) << "first difference at byte " << i;
  }
}

// Every frame is a key frame, so the expected video track has no stss.
TEST(MovieBytes, Mpeg4MovieWithOnlyKeyFramesHasEsdsAndNoStss) {
  Settings s;
  s.codec = VideoCodec::Mpeg4;
  Tiny tiny;
  const std::vector<uint8_t> vol = {0x00, 0x00, 0x01, 0x20, 0x08, 0xC8, 0x0D, 0x88};
  std::vector<uint8_t> written =
      WriteMovie(BrandMode::Psp, s, {0x12, 0x10}, vol, tiny.packets, {true, true, true});

  std::vector<uint32_t> videoOffsets, audioOffsets;
  Bytes payload = tiny.mdat(videoOffsets, audioOffsets, 28 + 148 + 8 + 8);

  Bytes esds;
  esds.be32(0).raw({0x03, 0x1F}).be16(1).u8(0);  // 3 + (13 + 10 + 2) + 3 = 31
  // MPEG-4 Visual (0x20) with stream type 0x11 carries the uncapped 768 kbit/s, while the profile
  // atom gets the capped 672.
  esds.raw({0x04, 0x17, 0x20, 0x11, 0, 0, 0}).be32(768000).be32(768000);
  esds.raw({0x05, 0x08}).raw(vol).raw({0x06, 0x01, 0x02});
  Bytes mp4v;
  mp4v.add(VideoEntryPrefix("mp4v")).add(Atom("esds", esds)).add(ColrAndTail());

  TrackExpect video;
  video.timescale = 30000;
  video.sampleDuration = 1001;
  video.durationMs = 101;
  video.sizes = tiny.videoSizes;
  video.offsets = videoOffsets;
  video.sampleEntry = Atom("mp4v", mp4v);
  TrackExpect audio;
  audio.video = false;
  audio.trackId = 2;
  audio.timescale = 44100;
  audio.sampleDuration = 1024;
  audio.durationMs = 93;
  audio.sizes = {20, 20, 20, 20};
  audio.offsets = audioOffsets;
  audio.sampleEntry = AudioEntry(2);

  Bytes expected;
  expected.add(FileType("MSNV", 0x0100002C, {"MSNV", "isom", "mp42"}));
  // With the codec set to MPEG-4, Profile writes mp4v and the default level 0x0103.
  expected.add(Profile(s, 672, 0x001DF853));
  expected.be32(8)
      .tag("wide")
      .be32(static_cast<uint32_t>(payload.size() + 8))
      .tag("mdat")
      .add(payload);
  Bytes moov;
  moov.add(MovieHeader(101)).add(TrackAtom(video, true)).add(TrackAtom(audio, true));
  expected.add(Atom("moov", moov));
  EXPECT_EQ(written, expected.v);
}

// Too-short input and input without a PPS give an avcC with an empty body. In the three-byte case
// the SEI between the units is dropped, leaving a 5-byte SPS and a 2-byte PPS.
TEST(MovieBytes, AvcConfigurationRecordForEveryInputForm) {
  struct Case {
    const char* what;
    std::vector<uint8_t> config;
    std::vector<uint8_t> expectedBody;
  };
  const Case cases[] = {
      {"too short", {0, 0, 0, 1, 0x67, 0x42}, {}},
      {"three-byte start codes, SEI between",
       {0, 0, 0, 1, 0x67, 0x4D, 0x40, 0x15, 0x01, 0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x68, 0xEE},
       {1, 0x4D, 0x40, 0x15, 0xFF, 0xE1, 0, 5, 0x67, 0x4D, 0x40, 0x15, 0x01, 1, 0, 2, 0x68, 0xEE}},
      {"no PPS", {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x0D, 0x01}, {}},
      {"already a record",
       {1, 0x42, 0xC0, 0x0D, 0xFF, 0xE1, 0, 4},
       {1, 0xFF, 0xE1, 0, 0xFF, 1, 0x42, 0xC0, 0x0D, 0xFF, 0xE1, 0, 4}},
  };
  for (const Case& c : cases) {
    auto file = std::make_shared<SparseMemoryStream::Shared>();
    SparseMemoryStream stream(file);
    OutputBuffer out(stream);
    std::vector<uint8_t> config = c.config;
    WriteAvcConfig(out, config);
    out.flush();
    Bytes body;
    body.raw(c.expectedBody);
    EXPECT_EQ(SparseMemoryStream::read(*file, 0, file->size), Atom("avcC", body).v) << c.what;
  }
}

TEST(MovieBytes, OtherModesHaveNoProfileEditListOrMetadata) {
  Settings s;
  Tiny tiny;
  std::vector<uint8_t> written = WriteMovie(
      BrandMode::Mp4, s, {0x12, 0x10}, {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x0D, 0, 0, 0, 1, 0x68, 0xCE},
      tiny.packets, {true, false, true});
  ASSERT_GT(written.size(), 40u);
  // Mp4 ftyp is 20 bytes (isom, minor, mp41), so wide's tag sits at 24 and mdat's tag at 32 with
  // no profile in between.
  EXPECT_EQ(std::string(written.begin() + 24, written.begin() + 28), "wide")
      << "no profile after ftyp";
  EXPECT_EQ(std::string(written.begin() + 32, written.begin() + 36), "mdat");
  for (int trak = 0; trak < 2; ++trak) {
    auto trakBox = test::FindBox(written, "moov/trak", trak);
    ASSERT_TRUE(trakBox);
    std::vector<std::string> children;
    for (const auto& b :
         test::ChildrenOf(written, trakBox->offset + 8, trakBox->offset + trakBox->size)) {
      children.push_back(b.type);
    }
    // Mp4 mode writes neither edts nor the USMT uuid.
    EXPECT_EQ(children, (std::vector<std::string>{"tkhd", "mdia"}));
  }
  // Keys {true, false, true} give two sync samples, 1 and 3; the count sits 12 bytes in, after the
  // header and the version and flags.
  auto stss = test::FindBox(written, "moov/trak/mdia/minf/stbl/stss");
  ASSERT_TRUE(stss);
  EXPECT_EQ(test::ReadBe32(written, stss->offset + 12), 2u);
  EXPECT_EQ(test::ReadBe32(written, stss->offset + 16), 1u);
  EXPECT_EQ(test::ReadBe32(written, stss->offset + 20), 3u);
}

// The title atom is the only addition: it closes the movie atom, which follows the media
// data, so only the movie atom's size changes and every chunk offset stays.
TEST(MovieBytes, MovieTitleAddsOnlyItsAtomAndTheMovieAtomSize) {
  const MovieMetadata metadata{"Caf\xC3\xA9 \xF0\x9F\x8E\xAC", {2026, 12, 13, 5, 7, 9}, "QM 1.0"};
  // The title atom written on its own, to compare with what the writer appends.
  auto atomOf = [&metadata] {
    auto file = std::make_shared<SparseMemoryStream::Shared>();
    SparseMemoryStream stream(file);
    OutputBuffer out(stream);
    WriteMovieMetadata(out, metadata);
    out.flush();
    return SparseMemoryStream::read(*file, 0, file->size);
  };
  const std::vector<uint8_t> atomBytes = atomOf();
  struct Case {
    VideoCodec codec;
    std::vector<uint8_t> config;
    std::vector<bool> keys;
  };
  const Case cases[] = {
      {VideoCodec::H264,
       {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x0D, 0xAA, 0, 0, 0, 1, 0x68, 0xCE},
       {true, false, false}},
      {VideoCodec::Mpeg4, {0x00, 0x00, 0x01, 0x20, 0x08, 0xC8, 0x0D, 0x88}, {true, true, true}},
  };
  for (const Case& c : cases) {
    Settings s;
    s.codec = c.codec;
    Tiny tiny;
    const std::vector<uint8_t> plain =
        WriteMovie(BrandMode::Psp, s, {0x12, 0x10}, c.config, tiny.packets, c.keys);
    const std::vector<uint8_t> titled =
        WriteMovie(BrandMode::Psp, s, {0x12, 0x10}, c.config, tiny.packets, c.keys, &metadata);
    auto moov = test::FindBox(plain, "moov");
    ASSERT_TRUE(moov);
    ASSERT_EQ(moov->offset + moov->size, plain.size()) << "the movie atom ends the file";
    ASSERT_EQ(titled.size(), plain.size() + atomBytes.size());

    std::vector<uint8_t> expected = plain;
    // The movie atom's size is patched big-endian into its first four bytes.
    const uint32_t moovSize = static_cast<uint32_t>(moov->size + atomBytes.size());
    for (int i = 0; i < 4; ++i)
      expected[moov->offset + i] = static_cast<uint8_t>(moovSize >> (24 - 8 * i));
    expected.insert(expected.end(), atomBytes.begin(), atomBytes.end());
    EXPECT_EQ(titled, expected) << "codec " << ToInt(c.codec);
    EXPECT_EQ(test::ReadMovieTitle(titled), metadata.title);
    EXPECT_EQ(test::ReadMovieTitle(plain), std::nullopt);
  }
  // Other layouts have no place for it.
  Settings s;
  Tiny tiny;
  // Mp4 mode ignores the metadata: both files are identical.
  EXPECT_EQ(
      WriteMovie(BrandMode::Mp4, s, {0x12, 0x10}, {}, tiny.packets, {true, true, true}, &metadata),
      WriteMovie(BrandMode::Mp4, s, {0x12, 0x10}, {}, tiny.packets, {true, true, true}));
}

// In QuickTime mode hdlr's predefined field holds the component type mhlr ahead of vide. 45 = 8 +
// 4 + 4 + 4 + 12 + 1 + 12.
TEST(MovieBytes, QuickTimeHandlerNamesItsComponentType) {
  Settings s;
  Tiny tiny;
  std::vector<uint8_t> written =
      WriteMovie(BrandMode::QuickTime, s, {0x12, 0x10}, {}, tiny.packets, {true, true, true});
  auto hdlr = test::FindBox(written, "moov/trak/mdia/hdlr");
  ASSERT_TRUE(hdlr);
  EXPECT_EQ(hdlr->size, 45u);
  EXPECT_EQ(std::string(written.begin() + hdlr->offset + 12, written.begin() + hdlr->offset + 20),
            "mhlrvide");
  // The avc1 sample entry is still written when the video configuration given is empty.
  auto avcC = test::FindBox(written, "moov/trak/mdia/minf/stbl/stsd/avc1");
  ASSERT_TRUE(avcC);
}

}  // namespace
}  // namespace qm
