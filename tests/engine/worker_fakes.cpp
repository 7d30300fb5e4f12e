#include "worker_fakes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qm::test {

WaveFormat Pcm(uint32_t rateHz, uint16_t channels, uint16_t bits) {
  WaveFormat format;
  format.formatTag = kWaveFormatPcm;
  format.channels = channels;
  format.samplesPerSec = rateHz;
  format.bitsPerSample = bits;
  format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  format.avgBytesPerSec = rateHz * format.blockAlign;
  return format;
}

VideoMediaType Yv12(int32_t width, int32_t height) {
  VideoMediaType type;
  type.subtype = VideoSubtype::YV12;
  type.width = width;
  type.height = height;
  return type;
}

std::vector<int64_t> FrameTimes(int count, int64_t firstHns, double periodHns) {
  std::vector<int64_t> times;
  for (int i = 0; i < count; ++i) {
    times.push_back(firstHns + static_cast<int64_t>(i * periodHns));
  }
  return times;
}

std::vector<AudioChunk> AudioChunks(const WaveFormat& format, int count, int64_t firstHns,
                                    int64_t chunkHns) {
  const int bytes =
      static_cast<int>(chunkHns * format.samplesPerSec / 10'000'000) * format.blockAlign;
  std::vector<AudioChunk> chunks;
  for (int i = 0; i < count; ++i) chunks.push_back({firstHns + i * chunkHns, bytes});
  return chunks;
}

namespace {

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

class FakeSource final : public MediaSource {
 public:
  FakeSource(const SourceScript& script, SourceLog& log) : script_(script), log_(log) {}

  bool Open(const char* path) override {
    Rewind();
    if (path) {
      ++log_.opens;
      return script_.openOk;
    }
    ++log_.reopens;
    log_.watchedExistedAtReopen.push_back(FileExists(log_.watchPath));
    if (script_.reopenFailures < 0) return false;
    return log_.reopens > script_.reopenFailures;
  }

  void DetectFrameRate(int32_t& rate, int32_t& scale) override {
    ++log_.detectCalls;
    rate = script_.detectRate;
    scale = script_.detectScale;
  }

  int ReadSample(uint8_t* dst, int size, int64_t& startTimeHns, int isAudio) override {
    return isAudio ? ReadAudio(dst, size, startTimeHns) : ReadVideo(dst, size, startTimeHns);
  }

  int TryReadSample(uint8_t* dst, int size, int64_t& startTimeHns, int isAudio) override {
    const bool defer = isAudio ? nextFrame_ < script_.audioDeferredUntilFrame
                               : nextChunk_ < script_.videoDeferredUntilChunk;
    if (defer) {
      ++log_.deferrals;
      return kSampleDeferred;
    }
    return ReadSample(dst, size, startTimeHns, isAudio);
  }

  // The file is in time order: the reader has got to the later of the two samples read
  // last, and each stream's demuxed end is its latest sample up to there.
  int64_t demuxedEndHns(int isAudio) const override {
    if (!videoRead_ && !audioRead_) return kNoTimeHns;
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

  int readPermille() const override {
    if (!script_.reportsPosition) return -1;
    if (script_.hasVideo && !script_.videoTimes.empty()) {
      return static_cast<int>(int64_t{nextFrame_} * 1000 / int64_t(script_.videoTimes.size()));
    }
    if (script_.audioChunks.empty()) return 1000;
    return static_cast<int>(int64_t{nextChunk_} * 1000 / int64_t(script_.audioChunks.size()));
  }

  void SetAudioEndOfStream() override {
    ++log_.audioEndOfStream;
    audioEnded_ = true;
  }
  void Stop() override { ++log_.stops; }
  void Close() override {
    ++log_.closes;
    if (log_.onClose) log_.onClose();
  }
  int64_t durationHns() const override { return script_.durationHns; }
  bool hasVideo() const override { return script_.hasVideo; }
  bool hasAudio() const override { return script_.hasAudio; }
  const VideoMediaType& videoType() const override { return script_.videoType; }
  const WaveFormat& audioType() const override { return script_.audioType; }
  std::string title() const override { return script_.title; }

 private:
  void Rewind() {
    nextFrame_ = 0;
    nextChunk_ = 0;
    chunkOffset_ = 0;
    audioEnded_ = false;
    videoEnded_ = false;
    videoRead_ = audioRead_ = false;
  }

  bool BothRunning() const { return videoRead_ && audioRead_ && !videoEnded_ && !audioEnded_; }

  int ReadVideo(uint8_t* dst, int size, int64_t& timeHns) {
    if (!script_.hasVideo || nextFrame_ >= static_cast<int32_t>(script_.videoTimes.size())) {
      videoEnded_ = true;
      return 0;
    }
    // The stream that is behind goes first; ties go to video.
    if (BothRunning() && lastVideoHns_ > lastAudioHns_) ++log_.turnViolations;
    timeHns = lastVideoHns_ = script_.videoTimes[nextFrame_];
    videoRead_ = true;
    // The frame's number travels in its first bytes, through the converter to the encoder.
    if (dst && size >= 4) std::memcpy(dst, &nextFrame_, sizeof nextFrame_);
    ++nextFrame_;
    ++log_.videoFramesRead;
    log_.videoReadSize = size;
    return size;
  }

  // Honours the capacity: a chunk larger than it comes out in pieces, each stamped with
  // the time of its first sample.
  int ReadAudio(uint8_t* dst, int capacity, int64_t& timeHns) {
    if (!script_.hasAudio || audioEnded_ ||
        nextChunk_ >= static_cast<int>(script_.audioChunks.size())) {
      audioEnded_ = true;
      return 0;
    }
    if (BothRunning() && lastVideoHns_ <= lastAudioHns_) ++log_.turnViolations;
    log_.audioCapacitySeen = std::max(log_.audioCapacitySeen, capacity);
    const AudioChunk& chunk = script_.audioChunks[nextChunk_];
    const WaveFormat& format = script_.audioType;
    const int n = std::min(chunk.bytes - chunkOffset_, capacity);
    timeHns = chunk.timeHns +
              int64_t{chunkOffset_ / format.blockAlign} * 10'000'000 / format.samplesPerSec;
    lastAudioHns_ = timeHns;
    audioRead_ = true;
    std::memset(dst, 0x11, n);
    chunkOffset_ += n;
    if (chunkOffset_ >= chunk.bytes) {
      ++nextChunk_;
      chunkOffset_ = 0;
    }
    log_.audioBytesDelivered += n;
    return n;
  }

  const SourceScript& script_;
  SourceLog& log_;
  int32_t nextFrame_ = 0;
  int nextChunk_ = 0;
  int chunkOffset_ = 0;
  bool audioEnded_ = false;
  bool videoEnded_ = false;
  bool videoRead_ = false;
  bool audioRead_ = false;
  int64_t lastVideoHns_ = 0;
  int64_t lastAudioHns_ = 0;
};

class FakeConverter final : public FrameConverter {
 public:
  explicit FakeConverter(ConverterLog& log) : log_(log) {}
  void Reset() override { ++log_.resets; }
  int Setup(int srcWidth, int srcHeight, PixelFormat format, int outWidth, int outHeight, bool flip,
            int top, int bottom, int left, int right) override {
    log_.setups.push_back(
        {srcWidth, srcHeight, format, outWidth, outHeight, flip, top, bottom, left, right});
    out_.assign(std::max(4, outWidth * outHeight * 3 / 2), 0);
    return log_.setupResult;
  }
  int Convert(const uint8_t* frame, int, const uint8_t*& out) override {
    ++log_.converts;
    std::memcpy(out_.data(), frame, 4);
    out = out_.data();
    return static_cast<int>(out_.size());
  }
  void Destroy() override { ++log_.destroys; }

 private:
  ConverterLog& log_;
  std::vector<uint8_t> out_;
};

class FakeVideoEncoder final : public EncoderAdapter {
 public:
  explicit FakeVideoEncoder(VideoEncoderLog& log) : log_(log) {
    log_.encodesPerEncoder.push_back(0);
  }
  int Prepare() override { return log_.prepareResult; }
  void Close() override { ++log_.closes; }
  int Open(const VideoJobParams& params) override {
    log_.opens.push_back(params);
    if (log_.openResult != 0) {
      error_ = "refused";
      return log_.openResult;
    }
    // The statistics file appears under the reserved name, as the libraries make it.
    if (params.pass == 1 && !params.statsFile.empty()) {
      if (std::FILE* f = std::fopen(params.statsFile.c_str(), "w")) {
        std::fclose(f);
        log_.statsFileCreated = true;
      }
    }
    return 0;
  }
  int Encode(const uint8_t* in, int, uint8_t* out, int capacity, bool& keyFrame) override {
    int32_t frame = 0;
    std::memcpy(&frame, in, sizeof frame);
    log_.encodedFrames.push_back(frame);
    keyFrame = log_.encodesPerEncoder.back()++ == 0;
    const int n = std::min(log_.encodeResult, capacity);
    if (n > 0) std::memset(out, 0x5A, n);
    if (log_.onEncode) log_.onEncode();
    return n;
  }
  int GetDecoderConfig(const uint8_t*& bytes) override {
    static const uint8_t kConfig[] = {0, 0, 1, 0xB0, 3};
    bytes = kConfig;
    return sizeof kConfig;
  }

 private:
  VideoEncoderLog& log_;
};

class FakeAudioEncoder final : public EncoderAdapter {
 public:
  explicit FakeAudioEncoder(AudioEncoderLog& log) : log_(log) {}
  int Prepare() override { return 0; }
  void Close() override { ++log_.closes; }
  int Open(const AudioJobParams& params) override {
    log_.opens.push_back(params);
    frameBytes_ = 1024 * params.channels * 2;
    return log_.openResult;
  }
  int Encode(const uint8_t* in, int inBytes, uint8_t* out, int capacity, bool&) override {
    log_.bytesIn += inBytes;
    log_.maxInputBytes = std::max(log_.maxInputBytes, inBytes);
    for (int i = 0; i < inBytes; ++i) {
      if (in[i] == 0) {
        ++log_.zeroBytes;
        if (!heardSound_) ++log_.leadingZeroBytes;
      } else {
        heardSound_ = true;
      }
    }
    log_.staged += inBytes;
    int written = 0;
    while (log_.staged >= frameBytes_ && written + 2 + kRecordBytes <= capacity) {
      log_.staged -= frameBytes_;
      written += Record(out + written);
    }
    if (log_.onEncode) log_.onEncode();
    return written;
  }
  int Flush(uint8_t* out, int capacity) override {
    if (capacity < 2 + kRecordBytes) return 0;
    if (log_.staged == 0) {
      if (log_.extraFlushes <= 0) return 0;
      --log_.extraFlushes;
    }
    log_.staged = 0;
    ++log_.flushedRecords;
    const int written = Record(out);
    if (log_.onFlush) log_.onFlush();
    return written;
  }
  int GetDecoderConfig(const uint8_t*& bytes) override {
    static const uint8_t kConfig[] = {0x11, 0x90};
    bytes = kConfig;
    return sizeof kConfig;
  }
  int samplesPerChannel() const override { return 1024; }

 private:
  static constexpr uint16_t kRecordBytes = 6;
  int Record(uint8_t* out) {
    std::memcpy(out, &kRecordBytes, 2);
    std::memset(out + 2, 0xAA, kRecordBytes);
    ++log_.recordsOut;
    return 2 + kRecordBytes;
  }

  AudioEncoderLog& log_;
  int frameBytes_ = 4096;
  bool heardSound_ = false;
};

class FakeResampler final : public AudioResampler {
 public:
  explicit FakeResampler(ResamplerLog& log) : log_(log) {}
  int Open(const WaveFormat& source, int outChannels, int outSampleRate) override {
    ++log_.opens;
    source_ = source;
    log_.outChannels = outChannels;
    log_.outRateHz = outSampleRate;
    return log_.openResult;
  }
  // Rate conversion by frame count (the fraction carried over), channels by layout;
  // silence stays silence.
  int Convert(uint8_t* out, int capacity, const uint8_t* in, int inBytes) override {
    log_.bytesIn += inBytes;
    const int64_t inFrames = inBytes / source_.blockAlign;
    const int64_t scaled = inFrames * log_.outRateHz + remainder_;
    remainder_ = scaled % source_.samplesPerSec;
    int64_t outBytes = scaled / source_.samplesPerSec * log_.outChannels * 2;
    if (outBytes > capacity) {
      log_.outputCut = true;
      outBytes = capacity;
    }
    // Silence of unsigned 8-bit PCM is its middle value.
    const uint8_t quiet = source_.bitsPerSample == 8 ? 0x80 : 0;
    const bool silent = std::all_of(in, in + inBytes, [quiet](uint8_t b) { return b == quiet; });
    std::memset(out, silent ? 0 : 0x22, outBytes);
    log_.bytesOut += outBytes;
    return static_cast<int>(outBytes);
  }
  void Close() override { ++log_.closes; }

 private:
  ResamplerLog& log_;
  WaveFormat source_;
  int64_t remainder_ = 0;
};

class FakeWriter final : public Mp4Writer {
 public:
  explicit FakeWriter(WriterLog& log) : log_(log) {}
  int open(BrandMode mode, FilePtr file) override {
    ++log_.opens;
    log_.mode = mode;
    file_ = std::move(file);
    return log_.openResult;
  }
  int addVideoStream(int videoFormat, int bitrateKbps, int width, int height, int frameDurationNum,
                     int frameRateDen) override {
    log_.videoStreamArgs = {videoFormat, bitrateKbps,      width,
                            height,      frameDurationNum, frameRateDen};
    return streams_++;
  }
  int addAudioStream(int bitrateKbps, int sampleRate, int channels, int frameSize) override {
    log_.audioStreamArgs = {bitrateKbps, sampleRate, channels, frameSize};
    return streams_++;
  }
  void setDecoderConfig(int stream, std::vector<uint8_t> config) override {
    log_.configs.at(stream) = std::move(config);
    log_.configSet.at(stream) = true;
  }
  void setMovieMetadata(MovieMetadata metadata) override {
    if (log_.metadata.empty()) log_.headersBeforeMetadata = log_.headers;
    log_.metadata.push_back(std::move(metadata));
  }
  int writeHeader() override {
    ++log_.headers;
    return 0;
  }
  int writePacket(Packet& packet) override {
    const int index = static_cast<int>(log_.packets.size());
    log_.packets.push_back({packet.stream, packet.size, (packet.flags & kPacketFlagKey) != 0,
                            log_.configSet.at(packet.stream),
                            packet.pts != kNoTime || packet.dts != kNoTime});
    if (log_.writeErrorAfter >= 0 && index >= log_.writeErrorAfter) return log_.writeError;
    return 0;
  }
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
    log_.packetsAtFinish = static_cast<int>(log_.packets.size());
    if (log_.onFinish) log_.onFinish();
    return log_.finishResult;
  }
  void close() override {
    ++log_.closes;
    file_.reset();
  }

 private:
  WriterLog& log_;
  FilePtr file_;
  int streams_ = 0;
};

class FakeThumbnail final : public ThumbnailWriter {
 public:
  explicit FakeThumbnail(ThumbnailLog& log) : log_(log) {}
  void write(const std::string& moviePath, const VideoMediaType& type,
             const uint8_t* frame) override {
    int32_t number = 0;
    std::memcpy(&number, frame, sizeof number);
    log_.writes.emplace_back(moviePath, number);
    log_.typeHeight = type.height;
  }

 private:
  ThumbnailLog& log_;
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
std::unique_ptr<EncoderAdapter> FakeFactory::createVideoEncoder(VideoFormat format) {
  if (missing == Component::VideoEncoder) return nullptr;
  videoFormats.push_back(format);
  return std::make_unique<FakeVideoEncoder>(video);
}
std::unique_ptr<EncoderAdapter> FakeFactory::createAudioEncoder() {
  if (missing == Component::AudioEncoder) return nullptr;
  ++audioEncodersMade;
  return std::make_unique<FakeAudioEncoder>(audio);
}
std::unique_ptr<AudioResampler> FakeFactory::createAudioResampler() {
  if (missing == Component::Resampler) return nullptr;
  ++resamplersMade;
  return std::make_unique<FakeResampler>(resampler);
}
std::unique_ptr<Mp4Writer> FakeFactory::createMp4Writer() {
  if (missing == Component::Writer) return nullptr;
  ++writersMade;
  return std::make_unique<FakeWriter>(writer);
}
std::unique_ptr<ThumbnailWriter> FakeFactory::createThumbnailWriter() {
  if (missing == Component::Thumbnail) return nullptr;
  return std::make_unique<FakeThumbnail>(thumbnail);
}

FakeSink::FakeSink() {
  calls.reserve(1 << 18);
}

void FakeSink::attach(ConversionJob& job) {
  job.stop = stop.get_token();
  job.onProgress = [this](int percent, int passesLeft) { onProgress(percent, passesLeft); };
}

void FakeSink::onProgress(int percent, int passesLeft) {
  calls.emplace_back(percent, passesLeft);
  if (onCall) onCall();
  if (passesLeft == cancelPassesLeft && callsInCancelPass_++ == cancelAtCall) stop.request_stop();
}

void FakeSink::finish(const WorkerEnd& end) {
  ++ends_;
  outcome_ = end.outcome;
  if (end.outcome != Outcome::Canceled) {
    calls.emplace_back(end.outcome == Outcome::Completed ? 100 : -1, end.passesLeft);
  }
  callsAtEnd_ = calls.size();
}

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
