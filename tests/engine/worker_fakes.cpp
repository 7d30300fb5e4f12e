/*
 * Scripted fakes stand in for the media source, frame converter, both encoders, resampler, MP4
 * writer and thumbnail writer, and each one counts its calls into a log struct that FakeFactory
 * owns. The factory hands each fake a reference to its own log and to the shared script, so the
 * factory must outlive every fake it makes. Setting `missing` makes the matching create call
 * return null. The source writes each picture's frame number into the first four bytes of the
 * sample; the converter copies those bytes, and the video encoder and thumbnail writer read them
 * back, so a test can see which source frame reached each stage. FakeSink records progress calls
 * and the job's end, and can request a stop at a chosen call.
 */
#include "worker_fakes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "settings/psp_layout.h"

namespace qm::test {

// Bits of 8 give U8 and 32 give S32; any other value, not only 16, falls back to S16.
AudioFormat Pcm(int32_t rateHz, int32_t channels, int bits) {
  AudioFormat format;
  format.sampleFormat = bits == 8    ? SampleFormat::U8
                        : bits == 32 ? SampleFormat::S32
                                     : SampleFormat::S16;
  format.channels = channels;
  format.sampleRateHz = rateHz;
  return format;
}

VideoMediaType Yv12(int32_t width, int32_t height) {
  VideoMediaType type;
  type.layout = SourceLayout::YV12;
  type.width = width;
  type.height = height;
  return type;
}

// Each stamp is computed in double and truncated toward zero, so rounding error does not build up.
// For example, a period of 416666.6 gives 0, 416666, 833333 (from 833333.2).
std::vector<int64_t> FrameTimes(int count, int64_t firstHns, double periodHns) {
  std::vector<int64_t> times;
  for (int i = 0; i < count; ++i) {
    times.push_back(firstHns + static_cast<int64_t>(i * periodHns));
  }
  return times;
}

std::vector<AudioChunk> AudioChunks(const AudioFormat& format, int count, int64_t firstHns,
                                    int64_t chunkHns) {
  // Every chunk has the same size: chunkHns of sound as whole frames, truncated, times the frame
  // size. For example, 200000 hns at 48000 Hz is 960 frames. The product is taken in int64 before
  // dividing.
  const int bytes =
      static_cast<int>(chunkHns * format.sampleRateHz / 10'000'000) * format.frameBytes();
  std::vector<AudioChunk> chunks;
  for (int i = 0; i < count; ++i) chunks.push_back({firstHns + i * chunkHns, bytes});
  return chunks;
}

namespace {

// An empty path counts as absent without calling stat.
bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

class FakeSource final : public MediaSource {
 public:
  // A reader judging a jump of one stream's stamps reads on in it by up to half a second
  // of sound or a few pictures before the other stream's turn.
  static constexpr int64_t kReadAheadHns = 6'000'000;

  // Keeps references to the script and the log, which must outlive this source.
  FakeSource(const SourceScript& script, SourceLog& log)
      : script_(script),
        log_(log),
        videoPool_(SamplePool::create()),
        audioPool_(SamplePool::create()) {}

  // A non-null path is a first open and follows openOk. A null path is a reopen: it is counted, it
  // notes whether watchPath exists, and it succeeds once reopens exceeds reopenFailures. With
  // reopenFailures 2, reopens 1 and 2 fail and the third succeeds. Both kinds of open rewind, so
  // reading restarts at the first frame and chunk.
  bool open(const char* path) override {
    rewind();
    warmPools();
    error_ = {};
    if (path) {
      ++log_.opens;
      if (!script_.openOk) {
        error_ = {SourceFailure::Unreadable, "the file cannot be read as a movie",
                  "fake source: the script refuses to open"};
      }
      return script_.openOk;
    }
    ++log_.reopens;
    log_.watchedExistedAtReopen.push_back(FileExists(log_.watchPath));
    if (script_.reopenFailures < 0) return false;
    return log_.reopens > script_.reopenFailures;
  }

  const SourceError& openError() const override { return error_; }

  Rational detectFrameRate() override {
    ++log_.detectCalls;
    return script_.detectedRate;
  }

  double variableRatePeakFps() const override { return script_.variableRatePeakFps; }

  SampleRead readVideo(SamplePtr& out) override { return takeVideo(out); }
  SampleRead readAudio(SamplePtr& out) override { return takeAudio(out); }
  SampleRead tryReadVideo(SamplePtr& out) override {
    // With the default of -1 the test never defers, because nextChunk_ starts at 0 and only grows.
    if (nextChunk_ < script_.videoDeferredUntilChunk) return defer();
    return takeVideo(out);
  }
  SampleRead tryReadAudio(SamplePtr& out) override {
    if (nextFrame_ < script_.audioDeferredUntilFrame) return defer();
    return takeAudio(out);
  }

  // The file is in time order: the reader has got to the later of the two samples read
  // last, and each stream's demuxed end is its latest sample up to there.
  int64_t demuxedEndHns(int isAudio) const override {
    if (!videoRead_ && !audioRead_) return kNoTimeHns;
    // INT64_MIN lets the audio stamp win when no video has been read yet.
    int64_t position = videoRead_ ? lastVideoHns_ : INT64_MIN;
    if (audioRead_) position = std::max(position, lastAudioHns_);
    int64_t end = kNoTimeHns;
    if (isAudio) {
      for (const AudioChunk& chunk : script_.audioChunks) {
        if (chunk.timeHns <= position) end = std::max(end, chunk.timeHns);
      }
    } else {
      for (int64_t time : script_.videoTimes) {
        if (time <= position) end = std::max(end, time);
      }
    }
    return end;
  }

  // The sound up to where the reader has got, counted from its first stamp by its length.
  int64_t demuxedSoundHns() const override {
    if (!videoRead_ && !audioRead_) return kNoTimeHns;
    int64_t position = videoRead_ ? lastVideoHns_ : INT64_MIN;
    if (audioRead_) position = std::max(position, lastAudioHns_);
    if (script_.audioChunks.empty() || script_.audioChunks.front().timeHns > position) {
      return kNoTimeHns;
    }
    int64_t lengthHns = script_.audioChunks.front().timeHns;
    for (const AudioChunk& chunk : script_.audioChunks) {
      const AudioFormat format = chunk.format.value_or(script_.audioType);
      if (chunk.timeHns > position || format.frameBytes() <= 0 || format.sampleRateHz <= 0) {
        continue;
      }
      lengthHns += int64_t{chunk.bytes} / format.frameBytes() * 10'000'000 / format.sampleRateHz;
    }
    return lengthHns;
  }

  // Returns -1 when the script gives no position. With video it is frames read per thousand of all
  // frames, so 30 of 120 gives 250. With no video frames it is chunks read, and 1000 when there
  // are no chunks either.
  int readPermille() const override {
    if (!script_.reportsPosition) return -1;
    if (script_.hasVideo && !script_.videoTimes.empty()) {
      return static_cast<int>(int64_t{nextFrame_} * 1000 / int64_t(script_.videoTimes.size()));
    }
    if (script_.audioChunks.empty()) return 1000;
    return static_cast<int>(int64_t{nextChunk_} * 1000 / int64_t(script_.audioChunks.size()));
  }

  // Once this is set, takeAudio returns Ended even if chunks remain.
  void setAudioEndOfStream() override {
    ++log_.audioEndOfStream;
    audioEnded_ = true;
  }
  void stop() override { ++log_.stops; }
  void close() override {
    ++log_.closes;
    // The count is raised before the callback, so the callback sees this close counted.
    if (log_.onClose) log_.onClose();
  }
  int64_t durationHns() const override { return script_.durationHns; }
  bool hasVideo() const override { return script_.hasVideo; }
  bool hasAudio() const override { return script_.hasAudio; }
  const VideoMediaType& videoType() const override { return script_.videoType; }
  const AudioFormat& audioFormat() const override { return script_.audioType; }
  std::string title() const override { return script_.title; }

 private:
  void rewind() {
    nextFrame_ = 0;
    nextChunk_ = 0;
    audioEnded_ = false;
    videoEnded_ = false;
    videoRead_ = audioRead_ = false;
  }

  // Turn order is judged only after both streams have delivered a sample and before either has
  // ended.
  bool bothRunning() const { return videoRead_ && audioRead_ && !videoEnded_ && !audioEnded_; }

  // A negative (bottom-up) height is taken by its size. The result is never below 4 bytes, so the
  // frame number always fits.
  int32_t videoBytes() const {
    const VideoMediaType& type = script_.videoType;
    const int64_t height = type.height < 0 ? -int64_t{type.height} : type.height;
    return static_cast<int32_t>(
        std::max<int64_t>(FrameSizeOf(PixelFormatOf(type.layout), type.width, height), 4));
  }

  // Buffers for the samples a reader holds at once, made before the loops run, as a real
  // source makes them while the reader waits for its first samples.
  void warmPools() {
    int32_t audioBytes = 0;
    for (const AudioChunk& chunk : script_.audioChunks)
      audioBytes = std::max(audioBytes, chunk.bytes);
    std::vector<SamplePtr> held;
    // A reader holds a few more while it judges a jump of the stamps.
    for (int i = 0; i < 12; ++i) {
      held.push_back(videoPool_->take(videoBytes()));
      held.push_back(audioPool_->take(audioBytes));
    }
  }

  SampleRead defer() {
    ++log_.deferrals;
    return SampleRead::Deferred;
  }

  // A missing video stream or the last frame gives Ended and marks video as ended, which stops the
  // turn checks.
  SampleRead takeVideo(SamplePtr& out) {
    if (!script_.hasVideo || nextFrame_ >= static_cast<int32_t>(script_.videoTimes.size())) {
      videoEnded_ = true;
      return SampleRead::Ended;
    }
    // The stream that is behind goes first; ties go to video.
    if (bothRunning() && lastVideoHns_ - kReadAheadHns > lastAudioHns_) ++log_.turnViolations;
    out = videoPool_->take(videoBytes());
    if (!out) return SampleRead::Ended;
    // lastVideoHns_ is updated before the stamps are set, and demuxedEndHns reads it later.
    const int64_t timeHns = lastVideoHns_ = script_.videoTimes[nextFrame_];
    out->setTimes(timeHns, timeHns);
    videoRead_ = true;
    // The frame's number travels in its first bytes, through the converter to the encoder.
    std::memcpy(out->data(), &nextFrame_, sizeof nextFrame_);
    ++nextFrame_;
    ++log_.videoFramesRead;
    log_.videoReadSize = out->length();
    return SampleRead::Sample;
  }

  SampleRead takeAudio(SamplePtr& out) {
    // audioEnded_ is checked too, so reads after setAudioEndOfStream end at once.
    if (!script_.hasAudio || audioEnded_ ||
        nextChunk_ >= static_cast<int>(script_.audioChunks.size())) {
      audioEnded_ = true;
      return SampleRead::Ended;
    }
    if (bothRunning() && lastVideoHns_ <= lastAudioHns_ - kReadAheadHns) ++log_.turnViolations;
    const AudioChunk& chunk = script_.audioChunks[nextChunk_];
    out = audioPool_->take(chunk.bytes);
    if (!out) return SampleRead::Ended;
    out->setTimes(chunk.timeHns, chunk.timeHns);
    // A chunk's own format overrides the script's, which lets a test change the format part way
    // through the stream.
    out->setAudioFormat(chunk.format.value_or(script_.audioType));
    lastAudioHns_ = chunk.timeHns;
    audioRead_ = true;
    // The bytes are non-zero, so any zero bytes the audio encoder counts come from elsewhere in
    // the chain.
    std::memset(out->data(), 0x11, static_cast<size_t>(chunk.bytes));
    ++nextChunk_;
    log_.audioBytesDelivered += chunk.bytes;
    return SampleRead::Sample;
  }

  const SourceScript& script_;
  SourceLog& log_;
  SourceError error_;
  int32_t nextFrame_ = 0;
  int nextChunk_ = 0;
  bool audioEnded_ = false;
  bool videoEnded_ = false;
  bool videoRead_ = false;
  bool audioRead_ = false;
  int64_t lastVideoHns_ = 0;
  int64_t lastAudioHns_ = 0;
  // One per stream, as the real source has: each recycles buffers of its own size.
  std::shared_ptr<SamplePool> videoPool_;
  std::shared_ptr<SamplePool> audioPool_;
};

// setup sizes the output as width × height × 3 / 2, at least 4 bytes, so 16×16 gives 384. convert
// needs setup first, because before it the buffer is empty.
class FakeConverter final : public FrameConverter {
 public:
  explicit FakeConverter(ConverterLog& log) : log_(log) {}
  ~FakeConverter() override { ++log_.destroys; }
  FakeConverter(const FakeConverter&) = delete;
  FakeConverter& operator=(const FakeConverter&) = delete;
  int setup(const ConversionGeometry& g) override {
    log_.setups.push_back({g.sourceWidth, g.sourceHeight, g.sourceFormat, g.outputWidth,
                           g.outputHeight, g.flip, g.bars.top, g.bars.bottom, g.bars.left,
                           g.bars.right});
    out_.assign(std::max(4, g.outputWidth * g.outputHeight * 3 / 2), 0);
    return log_.setupResult;
  }
  // Only the four frame-number bytes are copied; the rest of the output stays zero from assign.
  // The full buffer size is returned.
  int convert(const uint8_t* frame, int, const uint8_t*& out) override {
    ++log_.converts;
    std::memcpy(out_.data(), frame, 4);
    out = out_.data();
    return static_cast<int>(out_.size());
  }

 private:
  ConverterLog& log_;
  std::vector<uint8_t> out_;
};

// Each encoder appends its own counter, so the first encode of every new encoder is marked as a
// key frame. Every output has encodeResult bytes of 0x5A; a negative value gives an empty output
// and encode returns false.
class FakeVideoEncoder final : public VideoEncoder {
 public:
  explicit FakeVideoEncoder(VideoEncoderLog& log) : log_(log) {
    log_.encodesPerEncoder.push_back(0);
    sample_.assign(static_cast<size_t>(std::max(log_.encodeResult, 0)), 0x5A);
  }
  ~FakeVideoEncoder() override { ++log_.closes; }
  bool encode(std::span<const uint8_t> picture, EncodedFrame& frame) override {
    int32_t number = 0;
    // Reads back the frame number that the source wrote and the converter carried.
    std::memcpy(&number, picture.data(), sizeof number);
    log_.encodedFrames.push_back(number);
    // The post-increment compares the old count, so only this encoder's first call gives true.
    const bool first = log_.encodesPerEncoder.back()++ == 0;
    frame = {std::span<const uint8_t>(sample_), first};
    if (log_.onEncode) log_.onEncode();
    return log_.encodeResult >= 0;
  }
  std::span<const uint8_t> decoderConfig() const override {
    static const uint8_t kConfig[] = {0, 0, 1, 0xB0, 3};
    return kConfig;
  }

 private:
  VideoEncoderLog& log_;
  std::vector<uint8_t> sample_;
};

class FakeAudioEncoder final : public AudioEncoder {
 public:
  // The frame size is 1024 samples × channels × 2 bytes, so stereo gives 4096.
  FakeAudioEncoder(AudioEncoderLog& log, int channels)
      : log_(log), frameBytes_(1024 * channels * 2) {}
  ~FakeAudioEncoder() override { ++log_.closes; }
  // Counts zero bytes, and those before the first non-zero byte this encoder saw. All input is
  // staged and the span is emptied to show it was consumed. A frame comes out once staged reaches
  // frameBytes_: in stereo, 3000 bytes gives false, and another 3000 leaves 1904 staged and gives
  // a frame. Staging lives in the shared log, so it carries across encoders.
  bool encode(std::span<const uint8_t>& pcm, std::span<const uint8_t>& frame) override {
    log_.bytesIn += static_cast<int64_t>(pcm.size());
    log_.maxInputBytes = std::max(log_.maxInputBytes, static_cast<int>(pcm.size()));
    for (uint8_t byte : pcm) {
      if (byte == 0) {
        ++log_.zeroBytes;
        if (!heardSound_) ++log_.leadingZeroBytes;
      } else {
        heardSound_ = true;
      }
    }
    log_.staged += static_cast<int64_t>(pcm.size());
    pcm = {};
    if (log_.onEncode) log_.onEncode();
    if (log_.staged < frameBytes_) return false;
    // The rest of the frames that input made come out of the calls with nothing left.
    log_.staged -= frameBytes_;
    return nextFrame(frame);
  }
  // Staged bytes give one last frame and are cleared. After that, each of extraFlushes allows one
  // more frame; with 2, two more frames come out before false.
  bool drain(std::span<const uint8_t>& frame) override {
    if (log_.staged == 0) {
      if (log_.extraFlushes <= 0) return false;
      --log_.extraFlushes;
    }
    log_.staged = 0;
    ++log_.drainedFrames;
    if (log_.onFlush) log_.onFlush();
    return nextFrame(frame);
  }
  std::span<const uint8_t> decoderConfig() const override {
    static const uint8_t kConfig[] = {0x11, 0x90};
    return kConfig;
  }
  int samplesPerChannel() const override { return 1024; }

 private:
  // The frame is static, so the span handed out stays valid after the call.
  bool nextFrame(std::span<const uint8_t>& frame) {
    static const uint8_t kFrame[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    frame = kFrame;
    ++log_.framesOut;
    return true;
  }

  AudioEncoderLog& log_;
  int frameBytes_;
  bool heardSound_ = false;
};

class FakeResampler final : public AudioResampler {
 public:
  explicit FakeResampler(ResamplerLog& log) : log_(log) {}
  ~FakeResampler() override { ++log_.closes; }
  bool open(const AudioFormat& source, int outChannels, int outRateHz) override {
    ++log_.opens;
    log_.sources.push_back(source);
    source_ = source;
    log_.outChannels = outChannels;
    log_.outRateHz = outRateHz;
    return log_.openResult;
  }
  // Rate conversion by frame count (the fraction carried over), channels by layout;
  // silence stays silence.
  int convert(uint8_t* out, int capacity, const PcmBlock& in) override {
    if (log_.convertFails) return -1;
    const int64_t planeBytes = in.frames * source_.bytesPerSample();
    log_.bytesIn += in.frames * source_.frameBytes();
    const int64_t scaled = in.frames * log_.outRateHz + remainder_;
    remainder_ = scaled % source_.sampleRateHz;
    int64_t outBytes = scaled / source_.sampleRateHz * log_.outChannels * 2;
    // Output is cut to the capacity and the cut is flagged, so a test can see undersized buffers.
    if (outBytes > capacity) {
      log_.outputCut = true;
      outBytes = capacity;
    }
    // Silence of unsigned 8-bit PCM is its middle value.
    const uint8_t quiet = source_.sampleFormat == SampleFormat::U8 ? 0x80 : 0;
    bool silent = true;
    // Planar input is checked plane by plane at offsets of in.planeBytes. Interleaved input is
    // checked once as a whole block.
    for (int plane = 0; plane < (source_.planar ? source_.channels : 1); ++plane) {
      const uint8_t* at = in.data + plane * in.planeBytes;
      const int64_t bytes = source_.planar ? planeBytes : in.frames * source_.frameBytes();
      silent = silent && std::all_of(at, at + bytes, [quiet](uint8_t b) { return b == quiet; });
    }
    // Silent input gives zero output and any sound gives 0x22, so the audio encoder's leading-zero
    // count measures silence that comes through.
    std::memset(out, silent ? 0 : 0x22, outBytes);
    log_.bytesOut += outBytes;
    return static_cast<int>(outBytes);
  }

 private:
  ResamplerLog& log_;
  AudioFormat source_;
  int64_t remainder_ = 0;
};

class FakeWriter final : public Mp4Writer {
 public:
  // Holds the file until the writer is destroyed.
  FakeWriter(WriterLog& log, BrandMode mode, FilePtr file) : log_(log), file_(std::move(file)) {
    ++log_.opens;
    log_.mode = mode;
  }
  ~FakeWriter() override { ++log_.closes; }
  FakeWriter(const FakeWriter&) = delete;
  FakeWriter& operator=(const FakeWriter&) = delete;
  // Stream indexes follow the order of the add calls: the first is 0 and the second is 1.
  int addVideoStream(const VideoStreamParams& p) override {
    log_.videoStreamArgs = {ToInt(p.codec), p.bitrateKbps,   p.width,
                            p.height,       p.frameDuration, p.timescale};
    return streams_++;
  }
  int addAudioStream(const AudioStreamParams& p) override {
    log_.audioStreamArgs = {p.bitrateKbps, p.sampleRateHz, p.channels, p.samplesPerFrame};
    return streams_++;
  }
  void setDecoderConfig(int stream, std::vector<uint8_t> config) override {
    // at() throws std::out_of_range for a stream beyond the two slots the log makes.
    log_.configs.at(stream) = std::move(config);
    log_.configSet.at(stream) = true;
  }
  void setMovieMetadata(MovieMetadata metadata) override {
    // Only the first metadata call records how many headers came before it.
    if (log_.metadata.empty()) log_.headersBeforeMetadata = log_.headers;
    log_.metadata.push_back(std::move(metadata));
  }
  int writeHeader() override {
    ++log_.headers;
    return 0;
  }
  // Every packet is recorded, failing ones too, with whether its stream's configuration was
  // already set. With writeErrorAfter 3, packets 0 to 2 return 0 and later ones return writeError.
  int writePacket(const Packet& packet) override {
    const int index = static_cast<int>(log_.packets.size());
    log_.packets.push_back({packet.stream, packet.size, (packet.flags & kPacketFlagKey) != 0,
                            log_.configSet.at(packet.stream),
                            packet.pts != kNoTime || packet.dts != kNoTime});
    if (log_.writeErrorAfter >= 0 && index >= log_.writeErrorAfter) return log_.writeError;
    return 0;
  }
  // Goes through writePacket, so the same recording and error rules apply.
  int writeFrame(const uint8_t* data, int size, int stream, bool keyFrame) override {
    Packet packet;
    packet.data = data;
    packet.size = size;
    packet.stream = stream;
    packet.flags = keyFrame ? kPacketFlagKey : 0;
    return writePacket(packet);
  }
  int finish() override {
    ++log_.finishes;
    // The packet count is taken before onFinish runs, so packets the callback causes do not count
    // in it.
    log_.packetsAtFinish = static_cast<int>(log_.packets.size());
    if (log_.onFinish) log_.onFinish();
    return log_.finishResult;
  }

 private:
  WriterLog& log_;
  FilePtr file_;
  int streams_ = 0;
};

class FakeThumbnail final : public ThumbnailWriter {
 public:
  explicit FakeThumbnail(ThumbnailLog& log) : log_(log) {}
  bool prepare(const VideoMediaType& type, const Margins& bars) override {
    log_.typeHeight = type.height;
    log_.bars = bars;
    log_.taken.reserve(4096);  // nothing is allocated while frames flow
    return log_.prepareResult;
  }
  // Frames are recorded only while there is reserved room, so the list never grows during a run.
  // The returned spread comes from the test's spreadOf.
  double take(const uint8_t* frame) override {
    std::memcpy(&taken_, frame, sizeof taken_);
    if (log_.taken.size() < log_.taken.capacity()) log_.taken.push_back(taken_);
    return log_.spreadOf(taken_);
  }
  // keep stores the last frame taken; write fails until keep has followed a take.
  void keep() override { kept_ = taken_; }
  bool write(const std::string& moviePath) override {
    if (kept_ < 0) return false;
    log_.writes.emplace_back(moviePath, kept_);
    // On disk like the real one's, so that whether a job leaves it behind shows.
    if (std::FILE* file = std::fopen(ThumbnailPathOf(moviePath).c_str(), "wb")) std::fclose(file);
    return true;
  }

 private:
  ThumbnailLog& log_;
  int32_t taken_ = -1;
  int32_t kept_ = -1;
};

}  // namespace

FakeFactory::FakeFactory() {
  // Room for long runs, so that recording never allocates while the worker loops.
  video.encodedFrames.reserve(1 << 17);
  writer.packets.reserve(1 << 18);
}

std::unique_ptr<MediaSource> FakeFactory::createMediaSource() {
  if (missing == Component::Source) return nullptr;
  return std::make_unique<FakeSource>(script, source);
}
std::unique_ptr<FrameConverter> FakeFactory::createFrameConverter() {
  if (missing == Component::Converter) return nullptr;
  return std::make_unique<FakeConverter>(converter);
}
// The parameters are logged even when the open is refused; the codec is recorded only for encoders
// actually made.
std::unique_ptr<VideoEncoder> FakeFactory::createVideoEncoder(VideoCodec codec,
                                                              const VideoEncoderParams& params,
                                                              std::string& error) {
  if (missing == Component::VideoEncoder) return nullptr;
  video.opens.push_back(params);
  if (video.openResult != 0) {
    error = "refused";
    return nullptr;
  }
  // The statistics file appears under the reserved name, as the libraries make it.
  if (params.pass == EncoderPass::First && !params.statsFile.empty()) {
    if (std::FILE* f = std::fopen(params.statsFile.c_str(), "w")) {
      std::fclose(f);
      video.statsFileCreated = true;
    }
  }
  videoCodecs.push_back(codec);
  return std::make_unique<FakeVideoEncoder>(video);
}
std::unique_ptr<AudioEncoder> FakeFactory::createAudioEncoder(const AudioEncoderParams& params,
                                                              std::string& error) {
  if (missing == Component::AudioEncoder) return nullptr;
  audio.opens.push_back(params);
  if (audio.openResult != 0) {
    error = "refused";
    return nullptr;
  }
  ++audioEncodersMade;
  return std::make_unique<FakeAudioEncoder>(audio, params.channels);
}
std::unique_ptr<AudioResampler> FakeFactory::createAudioResampler() {
  if (missing == Component::Resampler) return nullptr;
  ++resamplersMade;
  return std::make_unique<FakeResampler>(resampler);
}
std::unique_ptr<Mp4Writer> FakeFactory::createMp4Writer(BrandMode mode, FilePtr file) {
  if (missing == Component::Writer) return nullptr;
  // The count rises before the possible throw, so a writer that failed to be made still counts.
  ++writersMade;
  // As the real writer, which cannot be made without memory for its buffers.
  if (writer.outOfMemory) throw std::bad_alloc();
  return std::make_unique<FakeWriter>(writer, mode, std::move(file));
}
std::unique_ptr<ThumbnailWriter> FakeFactory::createThumbnailWriter() {
  if (missing == Component::Thumbnail) return nullptr;
  return std::make_unique<FakeThumbnail>(thumbnail);
}

FakeSink::FakeSink() {
  calls.reserve(1 << 18);
}

// The progress callback captures this sink, so the sink must outlive the job's use of it.
void FakeSink::attach(ConversionJob& job) {
  job.stop = stop.get_token();
  job.onProgress = [this](int percent, int passesLeft) { onProgress(percent, passesLeft); };
}

void FakeSink::onProgress(int percent, int passesLeft) {
  calls.emplace_back(percent, passesLeft);
  if (onCall) onCall();
  // Only calls of the chosen pass are counted, starting from 0. With cancelPassesLeft 1 and
  // cancelAtCall 2, the third call of that pass requests the stop. The default of -1 never
  // matches.
  if (passesLeft == cancelPassesLeft && callsInCancelPass_++ == cancelAtCall) stop.request_stop();
}

// A canceled end adds no call. The snapshot of the call count lets ending() spot progress reported
// after the end.
void FakeSink::finish(const WorkerEnd& end) {
  ++ends_;
  outcome_ = end.outcome;
  if (end.outcome != Outcome::Canceled) {
    calls.emplace_back(end.outcome == Outcome::Completed ? 100 : -1, end.passesLeft);
  }
  callsAtEnd_ = calls.size();
}

// Several covers more than one end, or calls made after the end. The final return is reached only
// for an outcome outside the three listed.
FakeSink::Ending FakeSink::ending() const {
  if (ends_ == 0) return Ending::None;
  if (ends_ > 1 || calls.size() != callsAtEnd_) return Ending::Several;
  switch (*outcome_) {
    case Outcome::Completed:
      return Ending::Completed;
    case Outcome::Canceled:
      return Ending::Canceled;
    case Outcome::Failed:
      return Ending::Failed;
  }
  return Ending::Several;
}

}  // namespace qm::test
