// Scripted and recording stand-ins for every component the conversion worker drives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "engine/component_factory.h"
#include "engine/conversion_job.h"

namespace qm::test {

// Interleaved PCM of 8 (unsigned), 16 or 32 bits.
AudioFormat Pcm(int32_t rateHz, int32_t channels, int bits);
VideoMediaType Yv12(int32_t width, int32_t height);

struct AudioChunk {
  int64_t timeHns;
  int bytes;
  std::optional<AudioFormat> format = {};  // the script's audioType unless set
};

// count timestamps from firstHns, periodHns apart (truncated like a decoder's stamps).
std::vector<int64_t> FrameTimes(int count, int64_t firstHns, double periodHns);
// count chunks of chunkHns each, back to back from firstHns.
std::vector<AudioChunk> AudioChunks(const AudioFormat& format, int count, int64_t firstHns,
                                    int64_t chunkHns);

struct SourceScript {
  bool openOk = true;
  bool hasVideo = true;
  bool hasAudio = true;
  VideoMediaType videoType = Yv12(16, 16);
  AudioFormat audioType = Pcm(48000, 2, 16);
  int64_t durationHns = 0;
  Rational detectedRate{25, 1};
  double variableRatePeakFps = 0;  // a picture whose rate varies up to this
  std::vector<int64_t> videoTimes;
  std::vector<AudioChunk> audioChunks;
  int reopenFailures = 0;  // open(nullptr) fails this many times first; -1 = always
  std::string title;       // the container's title tag
  // The reader's place in the file follows the pictures read (the sound when there is no
  // picture); otherwise it is unknown.
  bool reportsPosition = false;
  // TryReadVideo defers the picture until this many sound chunks have been read, and the
  // sound (TryReadAudio) until this many pictures have (a stream late in the file); -1 = never.
  int videoDeferredUntilChunk = -1;
  int audioDeferredUntilFrame = -1;
};

struct SourceLog {
  int opens = 0;
  int reopens = 0;
  int closes = 0;
  int stops = 0;
  int detectCalls = 0;
  int audioEndOfStream = 0;
  int videoFramesRead = 0;
  int videoReadSize = 0;  // bytes of each picture handed out
  int deferrals = 0;
  int64_t audioBytesDelivered = 0;
  // Reads of a stream that was not the one behind while both were running (beyond the
  // read-ahead of judging a jump).
  int turnViolations = 0;
  std::string watchPath;  // whether this file exists is noted at every rebuild
  std::vector<bool> watchedExistedAtReopen;
  std::function<void()> onClose;  // after every close()
};

struct SetupArgs {
  int srcWidth = 0, srcHeight = 0;
  PixelFormat format = PixelFormat::YV12;
  int outWidth = 0, outHeight = 0;
  bool flip = false;
  int top = 0, bottom = 0, left = 0, right = 0;
};

struct ConverterLog {
  int setupResult = 0;
  std::vector<SetupArgs> setups;
  int destroys = 0;  // converters destroyed
  int converts = 0;
};

struct VideoEncoderLog {
  int openResult = 0;
  int encodeResult = 8;  // bytes per frame; 0 for none, negative for a library error
  std::vector<VideoEncoderParams> opens;
  std::vector<int32_t> encodedFrames;  // source frame number behind each encoded picture
  std::vector<int> encodesPerEncoder;
  int closes = 0;
  bool statsFileCreated = false;
  std::function<void()> onEncode;  // after every Encode
};

struct AudioEncoderLog {
  int openResult = 0;
  std::vector<AudioEncoderParams> opens;
  int64_t bytesIn = 0;
  int64_t zeroBytes = 0;
  int64_t leadingZeroBytes = 0;  // silence before the first sound
  int maxInputBytes = 0;
  int64_t staged = 0;
  int framesOut = 0;
  int drainedFrames = 0;
  // drain still hands out a frame this many times once nothing is staged (an encoder
  // slow to drain).
  int extraFlushes = 0;
  int closes = 0;
  std::function<void()> onEncode;  // after every Encode
  std::function<void()> onFlush;   // after every Flush
};

struct ResamplerLog {
  bool openResult = true;
  int opens = 0;
  std::vector<AudioFormat> sources;  // of every open
  int outChannels = 0;
  int outRateHz = 0;
  int64_t bytesIn = 0;
  int64_t bytesOut = 0;
  bool outputCut = false;     // a call would have produced more than the capacity
  bool convertFails = false;  // every conversion is refused
  int closes = 0;             // resamplers destroyed
};

struct PacketRecord {
  int stream;
  int size;
  bool key;
  bool configBefore;  // the stream's decoder configuration was set before this packet
  bool timed;         // carried a presentation or decoding time
};

struct WriterLog {
  bool outOfMemory = false;  // making the writer throws std::bad_alloc
  int finishResult = 0;
  int writeErrorAfter = -1;  // packets accepted before writes return an error; -1 = never
  int writeError = -28;      // what they return then: -ENOSPC, as the real output does
  int opens = 0;             // writers made over a file
  BrandMode mode = BrandMode::Mp4;
  std::vector<int> videoStreamArgs;  // format, kbps, width, height, duration, rate
  std::vector<int> audioStreamArgs;  // kbps, rate, channels, frame size
  std::vector<std::vector<uint8_t>> configs{2};
  std::vector<bool> configSet = std::vector<bool>(2, false);
  int headers = 0;
  std::vector<MovieMetadata> metadata;  // every setMovieMetadata, in order
  int headersBeforeMetadata = -1;       // writeHeader calls made before the first one
  std::vector<PacketRecord> packets;
  int packetsAtFinish = -1;
  int finishes = 0;
  int closes = 0;  // writers destroyed, each closing its file
  std::function<void()> onFinish;
};

struct ThumbnailLog {
  std::vector<std::pair<std::string, int32_t>> writes;  // path, source frame number kept
  int32_t typeHeight = 0;
  Margins bars;
  bool prepareResult = true;
  std::vector<int32_t> taken;  // source frame numbers looked at, in order
  // The spread of light of a source frame, by its number; every frame shows plenty unless
  // a test says otherwise.
  std::function<double(int32_t)> spreadOf = [](int32_t) { return 50.0; };
};

enum class Component {
  None,
  Source,
  Converter,
  VideoEncoder,
  AudioEncoder,
  Resampler,
  Writer,
  Thumbnail
};

class FakeFactory : public ComponentFactory {
 public:
  FakeFactory();
  std::unique_ptr<MediaSource> createMediaSource() override;
  std::unique_ptr<FrameConverter> createFrameConverter() override;
  std::unique_ptr<VideoEncoder> createVideoEncoder(VideoCodec codec,
                                                   const VideoEncoderParams& params,
                                                   std::string& error) override;
  std::unique_ptr<AudioEncoder> createAudioEncoder(const AudioEncoderParams& params,
                                                   std::string& error) override;
  std::unique_ptr<AudioResampler> createAudioResampler() override;
  std::unique_ptr<Mp4Writer> createMp4Writer(BrandMode mode, FilePtr file) override;
  std::unique_ptr<ThumbnailWriter> createThumbnailWriter() override;

  SourceScript script;
  Component missing = Component::None;  // this component cannot be created
  SourceLog source;
  ConverterLog converter;
  VideoEncoderLog video;
  AudioEncoderLog audio;
  ResamplerLog resampler;
  WriterLog writer;
  ThumbnailLog thumbnail;
  std::vector<VideoCodec> videoCodecs;  // of every video encoder made
  int audioEncodersMade = 0;            // opened ones: each must be closed
  int resamplersMade = 0;
  int writersMade = 0;
};

// Records the worker's progress and its end; asks the job to stop at the chosen progress
// call of the chosen pass. The end is logged as one last call, 100 for completed and -1
// for failed, so that a run reads as one sequence.
class FakeSink {
 public:
  FakeSink();
  // Wires the job's progress reports and its stop token to this sink.
  void attach(ConversionJob& job);
  void onProgress(int percent, int passesLeft);
  void finish(const WorkerEnd& end);

  enum class Ending { None, Completed, Canceled, Failed, Several };
  // The one outcome the job reported, and that it was the last call.
  Ending ending() const;

  std::vector<std::pair<int, int>> calls;  // percent, passes left
  int cancelPassesLeft = 0;
  int cancelAtCall = -1;  // counted among the calls of that pass, from 0
  std::function<void()> onCall;
  std::stop_source stop;

 private:
  int callsInCancelPass_ = 0;
  int ends_ = 0;
  std::optional<Outcome> outcome_;
  size_t callsAtEnd_ = 0;
};

}  // namespace qm::test
