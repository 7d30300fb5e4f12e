/*
 * Turns separately delivered video and audio packets into one movie file, with phase_ enforcing
 * the call order. The order is: add streams, set decoder configurations and metadata, call
 * writeHeader, write packets and end streams, then call finish. Each packet gets its decoding and
 * presentation times from fillTimes and is placed in a PacketQueue that orders packets across
 * streams by their time bases. drain passes ready packets to appendSample, which writes the bytes
 * straight into the media data and records each sample's offset and size in movie_. finish drains
 * what remains and hands movie_ to WriteTrailer for the index.
 */
#include "mp4/mp4_file_writer.h"

#include <utility>

#include "mp4/movie_layout.h"

namespace qm {

namespace {

// A null file becomes a null stream, which the delegating constructor handles.
std::unique_ptr<OutputStream> StreamOver(FilePtr file) {
  if (!file) return nullptr;
  return std::make_unique<StdioOutputStream>(std::move(file));
}

}  // namespace

Mp4FileWriter::Mp4FileWriter(BrandMode mode, FilePtr file)
    : Mp4FileWriter(mode, StreamOver(std::move(file))) {}

Mp4FileWriter::Mp4FileWriter(BrandMode mode, std::unique_ptr<OutputStream> stream)
    : stream_(std::move(stream)) {
  movie_.mode = mode;
  // Without a stream, phase_ never becomes Opened, so every call that checks for it is refused.
  if (!stream_) return;
  buffer_ = std::make_unique<OutputBuffer>(*stream_);
  phase_ = Phase::Opened;
}

// Returns the new track's index, or -1. Tracks are numbered in the order they are added, so video
// can be track 0 or 1. The 1/90000 time base is provisional until writeHeader replaces it with
// 1/timescale.
int Mp4FileWriter::addVideoStream(const VideoStreamParams& params) {
  if (phase_ != Phase::Opened || streamCount_ >= PacketQueue::kMaxStreams || videoIndex_ >= 0)
    return -1;
  if (params.codec != VideoCodec::H264 && params.codec != VideoCodec::Mpeg4) return -1;
  if (params.width <= 0 || params.height <= 0 || params.frameDuration <= 0 || params.timescale <= 0)
    return -1;
  int index = streamCount_;
  video_ = params;
  videoIndex_ = index;

  TrackState& t = movie_.tracks[index];
  t.bitrateKbps = params.bitrateKbps;
  t.width = params.width;
  t.height = params.height;
  t.videoTimescale = params.timescale;
  t.frameDuration = params.frameDuration;
  t.kind = TrackKind::Video;
  t.codec = params.codec;
  t.lastDts = kNoTime;
  t.timeBaseNum = 1;
  t.timeBaseDen = 90000;
  ++streamCount_;
  return index;
}

int Mp4FileWriter::addAudioStream(const AudioStreamParams& params) {
  if (phase_ != Phase::Opened || streamCount_ >= PacketQueue::kMaxStreams || audioIndex_ >= 0)
    return -1;
  if (params.sampleRateHz <= 0 || params.channels <= 0 || params.samplesPerFrame <= 0) return -1;
  int index = streamCount_;
  audio_ = params;
  audioIndex_ = index;

  TrackState& t = movie_.tracks[index];
  t.bitrateKbps = params.bitrateKbps;
  t.sampleRate = params.sampleRateHz;
  t.channels = params.channels;
  t.kind = TrackKind::Audio;
  t.audioCodec = 0;
  t.frameSize = params.samplesPerFrame;
  t.lastDts = kNoTime;
  t.timeBaseNum = 1;
  t.timeBaseDen = 90000;
  ++streamCount_;
  return index;
}

// Accepted at any point until finish; the stored configuration is used only when the index is
// written.
void Mp4FileWriter::setDecoderConfig(int stream, std::vector<uint8_t> config) {
  if (phase_ == Phase::NoOutput || phase_ == Phase::Finished) return;
  if (stream < 0 || stream >= streamCount_) return;
  movie_.tracks[stream].decoderConfig = std::move(config);
}

void Mp4FileWriter::setMovieMetadata(MovieMetadata metadata) {
  if (phase_ == Phase::NoOutput || phase_ == Phase::Finished) return;
  movie_.metadata = std::move(metadata);
}

int Mp4FileWriter::writeHeader() {
  if (phase_ != Phase::Opened) return -1;
  OutputBuffer& out = *buffer_;
  WriteFileType(out, movie_.mode);
  if (movie_.mode == BrandMode::Psp) {
    // Each add refuses a second stream of its kind, so exactly two streams means one video and one
    // audio, and video_ and audio_ are both filled for the profile.
    if (streamCount_ != 2) {
      phase_ = Phase::HeaderFailed;
      return -1;
    }
    ProfileInfo info;
    info.codec = video_.codec;
    info.videoBitrateKbps = video_.bitrateKbps;
    info.width = video_.width;
    info.height = video_.height;
    info.timescale = video_.timescale;
    info.frameDuration = video_.frameDuration;
    info.audioBitrateKbps = audio_.bitrateKbps;
    info.sampleRate = audio_.sampleRateHz;
    info.channels = audio_.channels;
    WriteProfile(out, info);
  }
  if (videoIndex_ >= 0) {
    TrackState& t = movie_.tracks[videoIndex_];
    t.tag = video_.codec == VideoCodec::H264 ? FourCc("avc1") : FourCc("mp4v");
    t.timeBaseNum = 1;
    t.timeBaseDen = video_.timescale;
    t.language = 0;
    t.mode = movie_.mode;
  }
  if (audioIndex_ >= 0) {
    TrackState& t = movie_.tracks[audioIndex_];
    t.tag = FourCc("mp4a");
    t.timeBaseNum = 1;
    t.timeBaseDen = audio_.sampleRateHz;
    t.language = 0;
    t.mode = movie_.mode;
  }
  WriteMediaDataHeader(out, movie_);
  // No creation time is stamped: the atoms say 1970-01-01, as they always have.
  movie_.time = kMp4EpochOffset;
  movie_.streamCount = streamCount_;
  out.flush();
  for (int i = 0; i < streamCount_; ++i) {
    TrackState& t = movie_.tracks[i];
    int64_t rate = t.kind == TrackKind::Video ? t.videoTimescale : t.sampleRate;
    int64_t den = static_cast<int64_t>(t.timeBaseNum) * rate;
    // The time base numerator is 1, so den equals the frame clock or the sample rate. A
    // non-positive value fails the header.
    if (den <= 0) {
      phase_ = Phase::HeaderFailed;
      return -1;
    }
    t.clock.init(den);
  }
  phase_ = Phase::Writing;
  // The phase is already Writing, so a buffered write error is reported but does not stop later
  // packets.
  return out.error();
}

bool Mp4FileWriter::fillTimes(Packet& packet) {
  TrackState& st = movie_.tracks[packet.stream];
  // A packet with no decoding time, and a presentation time that is either 0 or unset, takes the
  // track's running clock value.
  if ((packet.pts == 0 || packet.pts == kNoTime) && packet.dts == kNoTime) {
    packet.pts = packet.dts = st.clock.val;
  }
  if (packet.pts != kNoTime && packet.dts == kNoTime) packet.dts = packet.pts;
  if (packet.dts == kNoTime) return false;
  // Caller-supplied times far beyond any movie would overflow the clock arithmetic.
  constexpr int64_t kTimeLimit = int64_t{1} << 62;
  if (packet.dts > kTimeLimit || packet.dts < -kTimeLimit) return false;
  if (packet.pts != kNoTime && (packet.pts > kTimeLimit || packet.pts < -kTimeLimit)) return false;
  // A decoding time that does not rise above the track's previous one is refused. A previous value
  // of 0 or unset is not compared.
  if (st.lastDts != 0 && st.lastDts != kNoTime && st.lastDts >= packet.dts) return false;
  if (packet.pts != kNoTime && packet.pts < packet.dts) return false;
  // A packet that names only its decoding time is shown at that time.
  if (packet.pts == kNoTime) packet.pts = packet.dts;
  st.lastDts = packet.dts;
  st.clock.val = packet.dts;
  int64_t units = st.kind == TrackKind::Video ? st.frameDuration : st.frameSize;
  // After each accepted packet, the clock is set to its decoding time and advanced by timeBaseDen
  // times one frame: frameDuration for video, frameSize samples for audio. A later packet with no
  // times then follows on from it.
  st.clock.add(static_cast<int64_t>(st.timeBaseDen) * units);
  return true;
}

// The queue compares packets of different tracks by converting their times with these per-track
// bases.
std::array<TimeBase, PacketQueue::kMaxStreams> Mp4FileWriter::timeBases() const {
  std::array<TimeBase, PacketQueue::kMaxStreams> bases;
  for (size_t i = 0; i < bases.size(); ++i) {
    bases[i] = {movie_.tracks[i].timeBaseNum, movie_.tracks[i].timeBaseDen};
  }
  return bases;
}

int Mp4FileWriter::writePacket(const Packet& packet) {
  Packet local = packet;
  if (phase_ != Phase::Writing) return -1;
  if (local.stream < 0 || local.stream >= streamCount_ || local.size < 0) return -1;
  if (local.size > 0 && !local.data) return -1;
  const TrackState& st = movie_.tracks[local.stream];
  // Empty audio packets are dropped before they take a time, so they do not advance the clock.
  if (st.kind == TrackKind::Audio && local.size == 0) return 0;
  if (!fillTimes(local)) return -1;
  // Times are filled before queuing because the queue orders packets by them.
  if (!queue_.push(local, timeBases())) return -1;
  return drain(false);
}

int Mp4FileWriter::drain(bool flushing) {
  std::array<bool, PacketQueue::kMaxStreams> open{};
  for (int i = 0; i < PacketQueue::kMaxStreams; ++i) {
    // A stream is open only if it was added and endStream has not been called for it.
    open[i] = i < movie_.streamCount && !ended_[i];
  }
  while (queue_.ready(flushing, open)) {
    int result = appendSample(queue_.front());
    // The front packet is removed even when appending it fails, so a failed packet is never
    // retried.
    queue_.popFront();
    if (result < 0) return result;
    if (buffer_->error() != 0) return buffer_->error();
  }
  return 0;
}

int Mp4FileWriter::endStream(int stream) {
  // An invalid call here returns 0, not an error.
  if (phase_ != Phase::Writing || stream < 0 || stream >= streamCount_) return 0;
  ended_[stream] = true;
  return drain(false);
}

int Mp4FileWriter::writeFrame(const uint8_t* data, int size, int stream, bool keyFrame) {
  Packet packet;
  packet.data = data;
  packet.size = size;
  packet.stream = stream;
  packet.flags = keyFrame ? kPacketFlagKey : 0;
  return writePacket(packet);
}

int Mp4FileWriter::appendSample(const Packet& packet) {
  // An empty video packet has already moved the clock in fillTimes but adds no sample.
  if (packet.size == 0) return 0;
  TrackState& st = movie_.tracks[packet.stream];
  uint32_t size = static_cast<uint32_t>(packet.size);
  // Growing in steps of kIndexGrowth inside try turns an allocation failure into -1. Between these
  // steps, push_back stays within the reserved capacity.
  if (st.entryCount % kIndexGrowth == 0) {
    try {
      st.samples.reserve(static_cast<size_t>(st.entryCount) + kIndexGrowth);
    } catch (const std::exception&) {
      return -1;
    }
  }
  SampleEntry entry;
  entry.size = size;
  // The offset is taken before the bytes are written, so it is the chunk's position that the index
  // records.
  entry.pos = buffer_->tell();
  if (st.kind == TrackKind::Video) {
    if (packet.pts != packet.dts) st.hasReordering = true;
    // The offset is measured in the track's time-base units. Any nonzero offset marks the track as
    // reordered.
    entry.compositionOffset = packet.pts - packet.dts;
    entry.keyFrame = (packet.flags & kPacketFlagKey) ? 1 : 0;
    if (entry.keyFrame) ++st.keyFrameCount;
  }
  st.samples.push_back(entry);
  ++st.entryCount;
  ++st.sampleCount;
  // The total is kept so that WriteTrailer can patch the media-data size.
  movie_.mdatSize += size;
  buffer_->putBytes(packet.data, size);
  buffer_->flush();
  return 0;
}

int Mp4FileWriter::finish() {
  if (phase_ != Phase::Writing) return -1;
  // The phase is set before draining, so a failed drain still leaves the writer finished and a
  // second finish is refused.
  phase_ = Phase::Finished;
  int result = drain(true);
  if (result != 0) return result;
  OutputBuffer& out = *buffer_;
  WriteTrailer(out, movie_);
  for (TrackState& t : movie_.tracks) {
    // Swapping with empty vectors releases the index memory once the trailer has been written.
    std::vector<SampleEntry>().swap(t.samples);
    std::vector<uint8_t>().swap(t.decoderConfig);
  }
  out.flush();
  return out.error();
}

}  // namespace qm
