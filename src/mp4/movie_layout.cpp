/*
 * Writes the container's atoms: ftyp, the PSP profile uuid, the wide and mdat headers, and at the
 * end the moov tree with one trak per track that has samples. WriteMediaDataHeader records where
 * mdat's size field sits, and WriteTrailer later patches that size once the media data is written.
 * WriteTrailer then fills each track's timing and id fields from its stream, and writes moov from
 * mvhd down to the per-sample tables. Atoms of fixed size are written with literal lengths, so
 * each literal must match the bytes written after it. Variable atoms are sized by beginAtom and
 * endAtom.
 */
#include "mp4/movie_layout.h"

#include <algorithm>
#include <cstring>

#include "mp4/avc_config.h"
#include "mp4/movie_metadata.h"
#include "mp4/video_level.h"

namespace qm {
namespace {

// Durations in mvhd, tkhd and the edit list are counted in milliseconds.
constexpr int32_t kMovieTimescale = 1000;

void PutZeros(OutputBuffer& out, int count) {
  for (int i = 0; i < count; ++i) out.putByte(0);
}

// The identity transform: 1.0 in 16.16 fixed point on the diagonal, and 1.0 in 2.30 for the last
// entry.
void PutMatrix(OutputBuffer& out) {
  const uint32_t matrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
  for (uint32_t v : matrix) out.putBe32(v);
}

// Track duration in movie-timescale units, rounded up so the track is never cut.
int64_t MovieDuration(const TrackState& t) {
  // Example, per the rounding above: 90001 units at timescale 90000 become 1001 ms, not 1000.
  return Rescale(t.duration, kMovieTimescale, t.timescale, RoundingMode::Up);
}

// The movie lasts as long as its longest track with samples. The next free track id written at the
// end is one past the highest id used.
void WriteMovieHeader(OutputBuffer& out, const MovieState& movie) {
  int64_t duration = 0;
  uint32_t maxTrackId = 1;
  for (const TrackState& t : movie.tracks) {
    if (t.entryCount <= 0) continue;
    duration = std::max(duration, MovieDuration(t));
    maxTrackId = std::max(maxTrackId, t.trackId);
  }
  // Version 1 widens both times and the duration from 4 to 8 bytes, hence 120 instead of 108.
  bool version1 = duration >= 0xFFFFFFFFLL;
  out.putBe32(version1 ? 120 : 108);
  out.putTag("mvhd");
  out.putByte(version1 ? 1 : 0);
  PutZeros(out, 3);
  if (version1) {
    out.putBe64(static_cast<uint64_t>(movie.time));
    out.putBe64(static_cast<uint64_t>(movie.time));
  } else {
    out.putBe32(static_cast<uint32_t>(movie.time));
    out.putBe32(static_cast<uint32_t>(movie.time));
  }
  // WriteTrailer sets movieTimescale just before calling this.
  out.putBe32(movie.movieTimescale);
  if (version1) {
    out.putBe64(static_cast<uint64_t>(duration));
  } else {
    out.putBe32(static_cast<uint32_t>(duration));
  }
  // Rate 1.0 in 16.16, then volume 1.0 in 8.8.
  out.putBe32(0x00010000);
  out.putBe16(0x0100);
  PutZeros(out, 10);
  PutMatrix(out);
  // The six predefined 32-bit fields, all zero.
  PutZeros(out, 24);
  out.putBe32(maxTrackId + 1);
}

void PutCreationTimes(OutputBuffer& out, const TrackState& t, bool version1) {
  for (int i = 0; i < 2; ++i) {
    if (version1) {
      out.putBe64(
          static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(t.creationTime))));
    } else {
      out.putBe32(t.creationTime);
    }
  }
}

void WriteTrackHeader(OutputBuffer& out, const TrackState& t) {
  int64_t duration = MovieDuration(t);
  bool version1 = duration >= 0x7FFFFFFF;
  // Version 1 widens both times and the duration by 4 bytes each: 104 instead of 92.
  out.putBe32(version1 ? 104 : 92);
  out.putTag("tkhd");
  out.putByte(version1 ? 1 : 0);
  out.putByte(0);
  out.putByte(0);
  // The four low flag bits: enabled, in movie, in preview, in poster.
  out.putByte(0x0F);
  PutCreationTimes(out, t, version1);
  out.putBe32(t.trackId);
  out.putBe32(0);
  if (version1) {
    out.putBe64(static_cast<uint64_t>(duration));
  } else {
    out.putBe32(static_cast<uint32_t>(duration));
  }
  // Reserved bytes, layer and alternate group. Audio then gets volume 1.0; video gets 0.
  PutZeros(out, 12);
  out.putBe16(t.kind == TrackKind::Audio ? 0x0100 : 0);
  out.putBe16(0);
  PutMatrix(out);
  if (t.kind == TrackKind::Video) {
    // 16.16 fixed point: a width of 480 is written as 480 × 65536.
    out.putBe32(static_cast<uint32_t>(static_cast<int64_t>(t.width) * 65536));
    out.putBe32(static_cast<uint32_t>(static_cast<int64_t>(t.height) * 65536));
  } else {
    out.putBe32(0);
    out.putBe32(0);
  }
}

// Fixed 36 bytes: the edts header holds one elst of 28 bytes with a single entry.
void WriteEditList(OutputBuffer& out, const TrackState& t) {
  out.putBe32(36);
  out.putTag("edts");
  out.putBe32(28);
  out.putTag("elst");
  out.putBe32(0);
  out.putBe32(1);
  // The one entry spans the whole track, in milliseconds.
  out.putBe32(static_cast<uint32_t>(MovieDuration(t)));
  // A reordered track's first picture is shown after its first sample is decoded (a frame
  // later with B-frames): the movie starts there.
  out.putBe32(t.hasReordering && !t.samples.empty()
                  ? static_cast<uint32_t>(t.samples.front().compositionOffset)
                  : 0);
  // Media rate 1.0 in 16.16.
  out.putBe32(0x00010000);
}

// Unlike tkhd, this duration is in the track's own timescale, so version 1 depends on that count.
void WriteMediaHeader(OutputBuffer& out, const TrackState& t) {
  bool version1 = t.duration >= 0x7FFFFFFF;
  out.putBe32(version1 ? 44 : 32);
  out.putTag("mdhd");
  out.putByte(version1 ? 1 : 0);
  PutZeros(out, 3);
  PutCreationTimes(out, t, version1);
  out.putBe32(t.timescale);
  if (version1) {
    out.putBe64(static_cast<uint64_t>(t.duration));
  } else {
    out.putBe32(static_cast<uint32_t>(t.duration));
  }
  out.putBe16(t.language);
  out.putBe16(0);
}

// The name ends the atom as a length byte followed by its characters.
void WriteHandler(OutputBuffer& out, const TrackState& t) {
  int64_t atom = out.beginAtom("hdlr");
  out.putBe32(0);
  // QuickTime files name a component type here; the other brands write zero.
  if (t.mode == BrandMode::QuickTime) {
    out.putTag("mhlr");
  } else {
    out.putBe32(0);
  }
  bool video = t.kind == TrackKind::Video;
  out.putTag(video ? "vide" : "soun");
  PutZeros(out, 12);
  const char* name = video ? "VideoHandler" : "SoundHandler";
  out.putByte(static_cast<uint32_t>(std::strlen(name)));
  out.putTag(name);
  out.endAtom(atom);
}

// Fixed 28 bytes: one "url " entry whose flag 1 says the media data is in this same file.
void WriteDataInformation(OutputBuffer& out) {
  int64_t atom = out.beginAtom("dinf");
  out.putBe32(28);
  out.putTag("dref");
  out.putBe32(0);
  out.putBe32(1);
  out.putBe32(12);
  out.putTag("url ");
  out.putBe32(1);
  out.endAtom(atom);
}

// The descriptor sizes nest. The ES descriptor holds the 2-byte track id and 1 flag byte, the
// decoder config descriptor, and the 1-byte SL config descriptor. The decoder config holds 13
// fixed bytes plus the optional decoder-specific info.
void WriteEsds(OutputBuffer& out, const TrackState& t) {
  uint32_t configSize = static_cast<uint32_t>(t.decoderConfig.size());
  uint32_t dsi = configSize > 0 ? DescriptorSize(configSize) : 0;
  int64_t atom = out.beginAtom("esds");
  out.putBe32(0);
  PutDescriptor(out, 0x03, 3 + DescriptorSize(13 + dsi) + DescriptorSize(1));
  out.putBe16(t.trackId);
  out.putByte(0);
  PutDescriptor(out, 0x04, 13 + dsi);
  bool audio = t.kind == TrackKind::Audio;
  // Object types: 0x40 for AAC audio, 0x20 for MPEG-4 visual, 0x21 for H.264.
  uint8_t objectType = audio ? 0x40 : (t.codec == VideoCodec::Mpeg4 ? 0x20 : 0x21);
  out.putByte(objectType);
  // Stream type shifted left by two with the reserved bit set: 5 (audio) gives 0x15 and 4 (visual)
  // gives 0x11.
  out.putByte(audio ? 0x15 : 0x11);
  PutZeros(out, 3);
  // Kilobits to bits, e.g. 128 becomes 128000, used for both the maximum and the average. The
  // 3-byte buffer size before it stays zero.
  uint32_t bitrate = static_cast<uint32_t>(static_cast<int64_t>(t.bitrateKbps) * 1000);
  out.putBe32(bitrate);
  out.putBe32(bitrate);
  if (configSize > 0) {
    PutDescriptor(out, 0x05, configSize);
    out.putBytes(t.decoderConfig.data(), configSize);
  }
  // SL config with predefined value 2.
  PutDescriptor(out, 0x06, 1);
  out.putByte(0x02);
  out.endAtom(atom);
}

// Non-const because WriteAvcConfig may rewrite decoderConfig in place. The size word written as 0
// is patched by endAtom from the position saved first.
void WriteVideoSampleEntry(OutputBuffer& out, TrackState& t) {
  int64_t atom = out.tell();
  out.putBe32(0);
  out.putLe32(t.tag);
  PutZeros(out, 6);
  out.putBe16(1);
  out.putBe16(0);
  out.putBe16(0);
  out.putTag("PNV ");
  out.putBe32(0x200);
  out.putBe32(0x200);
  out.putBe16(static_cast<uint32_t>(t.width));
  out.putBe16(static_cast<uint32_t>(t.height));
  // Horizontal and vertical resolution, 72 dpi in 16.16.
  out.putBe32(0x00480000);
  out.putBe32(0x00480000);
  out.putBe32(0);
  out.putBe16(1);
  // The compressor name takes 32 bytes in all: a length byte, then the name padded with zeros to
  // 31 characters.
  constexpr int kNameLength = sizeof(kCompressorName) - 1;
  static_assert(kNameLength <= 31);
  out.putByte(kNameLength);
  out.putTag(kCompressorName);
  PutZeros(out, 31 - kNameLength);
  // Depth 24, then -1 for no colour table.
  out.putBe16(0x0018);
  out.putBe16(0xFFFF);
  if (t.codec == VideoCodec::H264) {
    WriteAvcConfig(out, t.decoderConfig);
  } else {
    WriteEsds(out, t);
  }
  out.putBe32(18);
  out.putTag("colr");
  out.putTag("nclc");
  out.putBe16(6);
  out.putBe16(1);
  out.putBe16(6);
  out.putBe32(0);
  out.endAtom(atom);
}

// Version, revision and vendor are zero. Then come the channels, 16-bit samples, compression id
// 0xFFFE and packet size 0.
void WriteAudioSampleEntry(OutputBuffer& out, const TrackState& t) {
  int64_t atom = out.tell();
  out.putBe32(0);
  out.putLe32(t.tag);
  PutZeros(out, 6);
  out.putBe16(1);
  out.putBe16(0);
  out.putBe16(0);
  out.putBe32(0);
  out.putBe16(static_cast<uint32_t>(t.channels));
  out.putBe16(16);
  out.putBe16(0xFFFE);
  out.putBe16(0);
  // The sample rate is the integer part of a 16.16 value: 44100 is written as 44100 followed by a
  // zero fraction.
  out.putBe16(static_cast<uint32_t>(t.sampleRate));
  out.putBe16(0);
  WriteEsds(out, t);
  out.endAtom(atom);
}

void WriteSampleDescription(OutputBuffer& out, TrackState& t) {
  int64_t atom = out.beginAtom("stsd");
  out.putBe32(0);
  out.putBe32(1);
  if (t.kind == TrackKind::Video) {
    WriteVideoSampleEntry(out, t);
  } else {
    WriteAudioSampleEntry(out, t);
  }
  out.endAtom(atom);
}

// A single run: all sampleCount samples share one duration, e.g. 300 frames of 1001 units.
void WriteTimeToSample(OutputBuffer& out, const TrackState& t) {
  out.putBe32(24);
  out.putTag("stts");
  out.putBe32(0);
  out.putBe32(1);
  out.putBe32(t.sampleCount);
  out.putBe32(t.sampleDuration);
}

// How long after its decoding each sample is shown, in runs of equal offsets; written only
// for a track whose pictures are reordered (B-frames).
void WriteCompositionOffsets(OutputBuffer& out, const TrackState& t) {
  // Returns one past the last sample whose offset equals sample i's. Offsets 1001, 1001, 0, 2002
  // give runs of 2, 1 and 1.
  auto runEnd = [&](int32_t i) {
    int32_t end = i + 1;
    while (end < t.entryCount &&
           t.samples[end].compositionOffset == t.samples[i].compositionOffset) {
      ++end;
    }
    return end;
  };
  // The runs are counted in a first pass because their count comes before the entries.
  uint32_t runs = 0;
  for (int32_t i = 0; i < t.entryCount; i = runEnd(i)) ++runs;
  int64_t atom = out.beginAtom("ctts");
  out.putBe32(0);
  out.putBe32(runs);
  for (int32_t i = 0; i < t.entryCount;) {
    const int32_t end = runEnd(i);
    out.putBe32(static_cast<uint32_t>(end - i));
    out.putBe32(static_cast<uint32_t>(t.samples[i].compositionOffset));
    i = end;
  }
  out.endAtom(atom);
}

// Sample numbers are 1-based. WriteSampleTable calls this only when some video sample is not a key
// frame, since a missing stss means every sample is a sync sample.
void WriteSyncSamples(OutputBuffer& out, const TrackState& t) {
  uint32_t count = 0;
  for (int32_t i = 0; i < t.entryCount; ++i) count += t.samples[i].keyFrame ? 1 : 0;
  int64_t atom = out.beginAtom("stss");
  out.putBe32(0);
  out.putBe32(count);
  for (int32_t i = 0; i < t.entryCount; ++i) {
    if (t.samples[i].keyFrame) out.putBe32(static_cast<uint32_t>(i + 1));
  }
  out.endAtom(atom);
}

// Every chunk holds one sample: one run, from the first chunk on, says so for all of them.
void WriteSampleToChunk(OutputBuffer& out, const TrackState& t) {
  int64_t atom = out.beginAtom("stsc");
  out.putBe32(0);
  out.putBe32(t.entryCount > 0 ? 1 : 0);
  if (t.entryCount > 0) {
    out.putBe32(1);  // first chunk
    out.putBe32(1);  // samples per chunk
    out.putBe32(1);  // sample description
  }
  out.endAtom(atom);
}

void WriteSampleSizes(OutputBuffer& out, const TrackState& t) {
  bool constant = true;
  for (int32_t i = 1; i < t.entryCount && constant; ++i) {
    constant = t.samples[i].size == t.samples[i - 1].size;
  }
  int64_t atom = out.beginAtom("stsz");
  out.putBe32(0);
  // Equal sizes need no table: sizes 4, 4, 4 write sample size 4 and count 3. An empty track
  // writes size 0.
  if (constant) {
    out.putBe32(t.entryCount > 0 ? t.samples[0].size : 0);
    out.putBe32(t.sampleCount);
  } else {
    out.putBe32(0);
    out.putBe32(t.sampleCount);
    for (int32_t i = 0; i < t.entryCount; ++i) out.putBe32(t.samples[i].size);
  }
  out.endAtom(atom);
}

void WriteChunkOffsets(OutputBuffer& out, const TrackState& t) {
  // moov follows the media data, so a write position past 32 bits means sample offsets may need 64
  // bits.
  bool wide = out.tell() > 0xFFFFFFFFLL;
  int64_t atom = out.beginAtom(wide ? "co64" : "stco");
  out.putBe32(0);
  out.putBe32(static_cast<uint32_t>(t.entryCount));
  for (int32_t i = 0; i < t.entryCount; ++i) {
    if (wide) {
      out.putBe64(static_cast<uint64_t>(t.samples[i].pos));
    } else {
      out.putBe32(static_cast<uint32_t>(t.samples[i].pos));
    }
  }
  out.endAtom(atom);
}

// The order of the tables inside stbl follows the calls below; ctts and stss are written only when
// needed.
void WriteSampleTable(OutputBuffer& out, TrackState& t) {
  int64_t atom = out.beginAtom("stbl");
  WriteSampleDescription(out, t);
  WriteTimeToSample(out, t);
  if (t.hasReordering) WriteCompositionOffsets(out, t);
  if (t.kind == TrackKind::Video && static_cast<int64_t>(t.keyFrameCount) < t.entryCount) {
    WriteSyncSamples(out, t);
  }
  WriteSampleToChunk(out, t);
  WriteSampleSizes(out, t);
  WriteChunkOffsets(out, t);
  out.endAtom(atom);
}

void WriteMediaInformation(OutputBuffer& out, TrackState& t) {
  int64_t atom = out.beginAtom("minf");
  if (t.kind == TrackKind::Video) {
    // vmhd carries flag 1, then graphics mode and colour as zeros. smhd carries a zero balance and
    // reserved bytes.
    out.putBe32(20);
    out.putTag("vmhd");
    out.putBe32(1);
    PutZeros(out, 8);
  } else {
    out.putBe32(16);
    out.putTag("smhd");
    PutZeros(out, 8);
  }
  WriteDataInformation(out);
  WriteSampleTable(out, t);
  out.endAtom(atom);
}

void WriteMedia(OutputBuffer& out, TrackState& t) {
  int64_t atom = out.beginAtom("mdia");
  WriteMediaHeader(out, t);
  WriteHandler(out, t);
  WriteMediaInformation(out, t);
  out.endAtom(atom);
}

// The literal 52 holds only while kPspUuidTail is 12 bytes, completing with "USMT" a 16-byte UUID,
// followed by the 28-byte MTDT.
void WriteTrackMetadata(OutputBuffer& out) {
  out.putBe32(52);
  out.putTag("uuid");
  out.putTag("USMT");
  out.putBytes(kPspUuidTail, sizeof(kPspUuidTail));
  out.putBe32(28);
  out.putTag("MTDT");
  out.putBe16(1);
  out.putBe16(18);
  out.putBe32(0x0A);
  out.putBe16(0x55C4);
  out.putBe16(0);
  out.putBe32(1);
  out.putBe32(0);
}

void WriteTrack(OutputBuffer& out, TrackState& t) {
  int64_t atom = out.beginAtom("trak");
  WriteTrackHeader(out, t);
  bool psp = t.mode == BrandMode::Psp;
  if (psp || t.hasReordering) WriteEditList(out, t);
  WriteMedia(out, t);
  if (psp) WriteTrackMetadata(out);
  out.endAtom(atom);
}

// The minor version is 0x200 unless the PSP or M4V brand sets its own. Any mode not listed,
// QuickTime included, gets "qt  ".
const char* MajorBrandOf(BrandMode mode, uint32_t& minor) {
  minor = 0x00000200;
  switch (mode) {
    case BrandMode::Mp4:
      return "isom";
    case BrandMode::ThreeGpp:
      return "3gp4";
    case BrandMode::Psp:
      minor = 0x0100002C;
      return "MSNV";
    case BrandMode::ThreeGpp2:
      return "3g2a";
    case BrandMode::M4v:
      minor = 0x00000001;
      return "M4V ";
    default:
      return "qt  ";
  }
}

}  // namespace

// Major brand and minor version first, then the compatible brands chosen by the mode.
void WriteFileType(OutputBuffer& out, BrandMode mode) {
  int64_t atom = out.beginAtom("ftyp");
  uint32_t minor = 0;
  out.putTag(MajorBrandOf(mode, minor));
  out.putBe32(minor);
  switch (mode) {
    case BrandMode::Mp4:
      out.putTag("mp41");
      break;
    case BrandMode::ThreeGpp:
      out.putTag("3gp4");
      break;
    case BrandMode::Psp:
      out.putTag("MSNV");
      out.putTag("isom");
      out.putTag("mp42");
      break;
    case BrandMode::ThreeGpp2:
      out.putTag("3g2a");
      break;
    case BrandMode::M4v:
      out.putTag("M4V ");
      out.putTag("M4A ");
      out.putTag("mp42");
      out.putTag("isom");
      break;
    default:
      out.putTag("qt  ");
      break;
  }
  out.endAtom(atom);
}

// Frames per second in 16.16. Example: 30000 / 1001 gives 30000 × 65536 / 1001 = 1964115, about
// 29.97. The value is capped at 32 bits, and zero or negative inputs give 0.
uint32_t ProfileFrameRate(int32_t timescale, int32_t frameDuration) {
  if (frameDuration <= 0 || timescale <= 0) return 0;
  int64_t value = static_cast<int64_t>(timescale) * 65536 / frameDuration;
  return static_cast<uint32_t>(std::min<int64_t>(value, 0xFFFFFFFFLL));
}

void WriteProfile(OutputBuffer& out, const ProfileInfo& info) {
  // The PSP reads the bitrates as a budget: the two together never exceed 800 kbit/s.
  int32_t audioKbps = info.audioBitrateKbps;
  // Example: audio 128 and video 768 leave video 672. Audio above 800 leaves video 0.
  int32_t videoKbps = std::max(0, std::min(info.videoBitrateKbps, 800 - audioKbps));
  uint32_t frameRate = ProfileFrameRate(info.timescale, info.frameDuration);
  bool h264 = info.codec == VideoCodec::H264;

  // 148 = 8 header bytes, 16 of UUID, 8 of version and count, plus the three entries of 20, 44 and
  // 52 bytes.
  out.putBe32(148);
  out.putTag("uuid");
  out.putTag("PROF");
  out.putBytes(kPspUuidTail, sizeof(kPspUuidTail));
  out.putBe32(0);
  out.putBe32(3);

  out.putBe32(20);
  out.putTag("FPRF");
  PutZeros(out, 12);

  out.putBe32(44);
  out.putTag("APRF");
  out.putBe32(0);
  out.putBe32(2);
  out.putTag("mp4a");
  out.putBe32(0x020F);
  out.putBe32(0);
  out.putBe32(static_cast<uint32_t>(audioKbps));
  out.putBe32(static_cast<uint32_t>(audioKbps));
  out.putBe32(static_cast<uint32_t>(info.sampleRate));
  out.putBe32(static_cast<uint32_t>(info.channels));

  out.putBe32(52);
  out.putTag("VPRF");
  out.putBe32(0);
  out.putBe32(1);
  out.putTag(h264 ? "avc1" : "mp4v");
  // H.264 is announced as Main profile level 2.1 at the least: the Baseline streams made
  // here also meet Main (x264 sets constraint_set1) and need at most level 2.1 at the
  // sizes offered. MPEG-4 names its Simple Profile level as the stream's header does.
  const int32_t level = VideoLevelFor(info.codec, info.width, info.height);
  // For H.264, profile 77 (Main), and a level byte of at least 21: level 13 is written as 21.
  // MPEG-4 puts 0x01 before its level.
  out.putBe16(h264 ? 0x014D : 0x0000);
  out.putBe16(h264 ? static_cast<uint32_t>(std::max(level, 21))
                   : 0x0100 | static_cast<uint32_t>(level));
  out.putBe32(0);
  out.putBe32(static_cast<uint32_t>(videoKbps));
  out.putBe32(static_cast<uint32_t>(videoKbps));
  out.putBe32(frameRate);
  out.putBe32(frameRate);
  out.putBe16(static_cast<uint32_t>(info.width));
  out.putBe16(static_cast<uint32_t>(info.height));
  out.putBe32(0x00010001);
}

// mdatPos marks mdat's 32-bit size field, written as 0 until WriteTrailer patches it. The 8-byte
// wide atom just before it is the room for a 64-bit header.
void WriteMediaDataHeader(OutputBuffer& out, MovieState& movie) {
  out.putBe32(8);
  out.putTag("wide");
  out.flush();
  movie.mdatPos = out.tell();
  movie.mdatSize = 0;
  out.putBe32(0);
  out.putTag("mdat");
}

void WriteTrailer(OutputBuffer& out, MovieState& movie) {
  int64_t end = out.tell();
  int64_t size = movie.mdatSize;
  // The size includes the 8-byte header: 1000 bytes of media give 1008.
  if (size + 8 <= 0xFFFFFFFFLL) {
    out.seek(movie.mdatPos);
    out.putBe32(static_cast<uint32_t>(size + 8));
  } else {
    // The media data no longer fits a 32-bit size: its header grows to 16 bytes over the
    // "wide" placeholder reserved for exactly this.
    out.seek(movie.mdatPos - 8);
    // Size 1 means a 64-bit size follows, and that size counts the 16-byte header.
    out.putBe32(1);
    out.putTag("mdat");
    out.putBe64(static_cast<uint64_t>(size + 16));
  }
  out.flush();
  // Back to the end, so moov follows the media data.
  out.seek(end);

  // This must be set before WriteMovieHeader, which writes it.
  movie.movieTimescale = kMovieTimescale;
  for (int32_t i = 0; i < movie.streamCount && i < static_cast<int32_t>(movie.tracks.size()); ++i) {
    TrackState& t = movie.tracks[i];
    if (t.kind == TrackKind::Video) {
      // Video counts in its own timescale at one frame duration per sample. Audio counts in
      // samples per second at frameSize samples per frame.
      t.timescale = static_cast<uint32_t>(t.videoTimescale);
      t.sampleDuration = static_cast<uint32_t>(t.frameDuration);
    } else {
      t.timescale = static_cast<uint32_t>(t.sampleRate);
      t.sampleDuration = static_cast<uint32_t>(t.frameSize);
    }
    // Example: 300 samples of 1001 at timescale 30000 give 300300 units, which become 10010 ms in
    // tkhd.
    t.duration = static_cast<int64_t>(static_cast<uint64_t>(t.sampleCount) * t.sampleDuration);
    t.creationTime = static_cast<uint32_t>(movie.time);
    // Ids follow stream order, so a track left out below for lack of samples still takes its
    // number.
    t.trackId = static_cast<uint32_t>(i + 1);
  }
  int64_t atom = out.beginAtom("moov");
  WriteMovieHeader(out, movie);
  for (TrackState& t : movie.tracks) {
    // Only tracks with samples get a trak; the mvhd loop skips the same tracks.
    if (t.entryCount > 0) WriteTrack(out, t);
  }
  if (movie.mode == BrandMode::Psp && movie.metadata) WriteMovieMetadata(out, *movie.metadata);
  out.endAtom(atom);
}

}  // namespace qm
