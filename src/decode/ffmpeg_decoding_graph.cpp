/*
 * Opens one input file and streams its decoded picture and sound into two capture queues. open()
 * must come first: it probes the file, picks a picture stream that is not a still and a sound
 * stream, sets up their decoders, the picture filters and the packers, and discards every other
 * stream. seek() may follow, then run() starts one thread in stream(), which reads packets,
 * records how far each stream has got, decodes the wanted ones and pushes the packed results.
 * stop() sets the one stop_source that the thread's loop and FFmpeg's interrupt callback both
 * watch, closes the queues and joins the thread.
 */
#include "decode/ffmpeg_decoding_graph.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>

#include "decode/av_error_text.h"
#include "decode/frame_time_scan.h"
#include "decode/stream_choice.h"
#include "decode/text_subtitles.h"

namespace qm {
namespace {

// Sets the library-wide log level once per process; later opens skip it.
void QuietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The best picture stream that is a movie; cover art and other still pictures are not.
int BestVideoStream(AVFormatContext* format) {
  // av_find_best_stream may choose an attached picture such as cover art; the fallback then takes
  // the first movie stream by index, and -1 means none.
  const int best = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  auto isMovie = [format](unsigned index) {
    const AVStream* stream = format->streams[index];
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
  };
  if (best >= 0 && isMovie(static_cast<unsigned>(best))) return best;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (isMovie(i)) return static_cast<int>(i);
  }
  return -1;
}

// Skips empty notes and joins the rest with "; ": adding "a", "" and then "b" gives "a; b".
void AddNote(std::string& notes, const std::string& note) {
  if (note.empty()) return;
  if (!notes.empty()) notes += "; ";
  notes += note;
}

}  // namespace

FfmpegDecodingGraph::~FfmpegDecodingGraph() {
  stop();
}

// A nonzero answer makes blocking libavformat calls give up. stop_ is the only flag it checks, and
// both stop() and the job's stop set it.
int FfmpegDecodingGraph::interrupted(void* graph) {
  const auto* self = static_cast<FfmpegDecodingGraph*>(graph);
  return self->stop_.stop_requested() ? 1 : 0;
}

void FfmpegDecodingGraph::setStopToken(std::stop_token stop) {
  // The callback holds its own copy of stop_, which shares its state. If the job has already
  // stopped, std::stop_callback runs the callback at once, so the graph starts out stopped.
  jobStop_.emplace(std::move(stop), [source = stop_]() mutable { source.request_stop(); });
}

bool FfmpegDecodingGraph::planRestoration(const std::string& path, const SourceOptions& options,
                                          const PictureShape& decoded, PictureFixes& fixes,
                                          std::string& error) {
  const AVStream* stream = format_->streams[videoIndex_];
  std::string note;
  fixes.film =
      PlanInverseTelecine(stream, videoIndex_, path, options, format_->interrupt_callback, note);
  filmRestored_ = fixes.film.cadence != FilmCadence::None;
  AddNote(note_, note);
  // Cleared so that the tone-mapping planner's note does not repeat the telecine text.
  note.clear();
  // Inverse telecine deinterlaces what it leaves combed itself.
  if (fixes.film.cadence == FilmCadence::Hard) fixes.watchForInterlace = false;
  fixes.toneMapping = PlanToneMapping(stream, decoded.width, decoded.height, note);
  AddNote(note_, note);
  // The filters are opened only after every fix is decided, with the stream's time base and
  // average frame rate.
  return videoFilter_.open(fixes, decoded, stream->time_base, stream->avg_frame_rate, error);
}

bool FfmpegDecodingGraph::setUpVideo(const std::string& path, const SourceOptions& options,
                                     std::string& error) {
  const AVStream* stream = format_->streams[videoIndex_];
  const AVCodecContext* decoder = videoDecoder_.context();
  PictureShape decoded;
  // The decoder's size wins; the container's is used while the decoder still reports 0.
  decoded.width = decoder->width > 0 ? decoder->width : stream->codecpar->width;
  decoded.height = decoder->height > 0 ? decoder->height : stream->codecpar->height;
  decoded.format = decoder->pix_fmt;
  decoded.sampleAspect =
      av_guess_sample_aspect_ratio(format_.get(), const_cast<AVStream*>(stream), nullptr);
  PictureFixes fixes;
  std::string note;
  // `ok` lets each later step run only after the earlier ones succeed, while the notes gathered so
  // far are still added.
  bool ok = PlanPictureFixes(format_.get(), stream, path, options, fixes, note, error);
  // Input read through polling is read only once, so only a plain file path gives the subtitle
  // track a reader of its own.
  if (fixes.bitmapSubtitles != nullptr && !pollingInput_) {
    // A regular file can be read twice: the subtitle track keeps up with the pictures.
    fixes.bitmapSubtitleFile = path;
    fixes.bitmapSubtitleInterrupt = format_->interrupt_callback;
  }
  ok = ok &&
       BoundTextSubtitles(fixes, options.subtitleCharset, format_->interrupt_callback, note, error);
  AddNote(note_, note);
  if (ok) ok = planRestoration(path, options, decoded, fixes, error);
  AddNote(note_, videoFilter_.note());
  ok = ok && videoPacker_.setup(videoFilter_.output(), stream, error);
  return ok;
}

bool FfmpegDecodingGraph::open(const std::string& path, const SourceOptions& options,
                               SourceError& error) {
  QuietLibraries();
  // Returns false so that every failure can be returned directly; the detail starts with the
  // quoted path.
  auto failed = [&error, &path](SourceFailure kind, std::string reason, const std::string& what) {
    error = {kind, std::move(reason), "\"" + path + "\": " + what};
    return false;
  };
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) {
    return failed(SourceFailure::OutOfMemory, "out of memory", "avformat_alloc_context failed");
  }
  // Installed before opening, so the stop already applies while the file is opened and probed.
  raw->interrupt_callback.callback = &FfmpegDecodingGraph::interrupted;
  raw->interrupt_callback.opaque = this;
  if (NeedsPollingInput(path)) {
    std::string why;
    pollingInput_ = PollingInput::open(path, raw->interrupt_callback, why);
    if (!pollingInput_) {
      avformat_free_context(raw);
      return failed(SourceFailure::Unreadable, "the file cannot be opened", why);
    }
    raw->pb = pollingInput_->context();
  }
  // On failure avformat_open_input frees the context itself.
  int result = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  // On failure `raw` is gone and format_ is still empty, so nothing is left to close.
  if (result < 0) {
    return failed(SourceFailure::Unreadable, "the file cannot be read as a movie",
                  "avformat_open_input: " + AvErrorDetail(result));
  }
  // From here on format_ owns the context and closes it on every later failure.
  format_.reset(raw);
  result = avformat_find_stream_info(raw, nullptr);
  if (result < 0) {
    return failed(SourceFailure::Unreadable, "the file cannot be read as a movie",
                  "avformat_find_stream_info: " + AvErrorDetail(result));
  }

  // Microseconds become hundreds of nanoseconds: 90,000,000 µs (90 s) gives 900,000,000.
  durationHns_ = (raw->duration != AV_NOPTS_VALUE && raw->duration > 0)
                     ? av_rescale_q(raw->duration, AV_TIME_BASE_Q, kHnsTimeBase)
                     : 0;
  if (const AVDictionaryEntry* tag = av_dict_get(raw->metadata, "title", nullptr, 0)) {
    title_ = tag->value != nullptr ? tag->value : "";
  }
  // MPEG transport and program streams start far from zero; both streams are counted
  // from the same file start so that they stay in step.
  fileStartHns_ = raw->start_time != AV_NOPTS_VALUE
                      ? av_rescale_q(raw->start_time, AV_TIME_BASE_Q, kHnsTimeBase)
                      : 0;

  if (raw->pb != nullptr) {
    const int64_t size = avio_size(raw->pb);
    // A size that is unknown or not positive becomes -1, so readPermille() answers -1.
    fileBytes_ = size > 0 ? size : -1;
  }

  std::string why;
  videoIndex_ = BestVideoStream(raw);
  if (videoIndex_ >= 0) {
    const AVCodecParameters* parameters = raw->streams[videoIndex_]->codecpar;
    // Dropping the picture here is not fatal: `why` keeps the reason, and it is reported only if
    // no sound works either.
    if (parameters->width <= 0 || parameters->height <= 0) {
      why = "the picture size is unknown";
      videoIndex_ = -1;
    } else if (videoDecoder_.open(raw->streams[videoIndex_], why)) {
      std::string problem;
      // Once the decoder is open, a failed set-up fails the whole open even if sound is present.
      if (!setUpVideo(path, options, problem)) {
        return failed(SourceFailure::Unsupported, "the picture cannot be prepared: " + problem,
                      "picture set-up: " + problem);
      }
      videoType_ = videoPacker_.type();
    } else {
      videoIndex_ = -1;
    }
  }
  const StreamPick audio =
      PickAudioStream(raw, options.audioTrack,
                      av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, videoIndex_, nullptr, 0));
  audioIndex_ = audio.index;
  AddNote(note_, audio.note);
  if (audioIndex_ >= 0) {
    std::string audioWhy;
    if (audioDecoder_.open(raw->streams[audioIndex_], audioWhy) &&
        audioPacker_.setup(audioDecoder_.context(), audioWhy)) {
      audioFormat_ = audioPacker_.format();
    } else {
      audioIndex_ = -1;
      // A reason from the picture, if any, comes first.
      if (why.empty()) why = audioWhy;
    }
  }
  if (!videoType_ && !audioFormat_) {
    return failed(SourceFailure::NoStreams, "the file has no picture or sound that can be decoded",
                  why.empty() ? std::string("no decodable stream") : why);
  }
  // Only the chosen streams (picture, sound, picture subtitles) are read at all.
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    // Packets of discarded streams are dropped by the demuxer, so the loop in stream() never sees
    // them.
    if (static_cast<int>(i) != videoIndex_ && static_cast<int>(i) != audioIndex_ &&
        static_cast<int>(i) != videoFilter_.subtitleStream()) {
      raw->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  return true;
}

FrameTiming FfmpegDecodingGraph::scanFrameTiming(const std::string& path) const {
  // Film brought back from telecine runs at the film's rate, however its fields were spread.
  if (!videoType_ || filmRestored_) return {};
  return FrameTimingOf(ScanFrameTimes(format_.get(), videoIndex_, path));
}

bool FfmpegDecodingGraph::seek(int64_t timeHns) {
  if (!format_) return false;
  // Callers count from the file start, so the container's start is added back. With stream -1 the
  // target is in AV_TIME_BASE units, and max_ts = target picks a point at or before it. The
  // subtitle reader is moved first.
  const int64_t target = av_rescale_q(timeHns + fileStartHns_, kHnsTimeBase, AV_TIME_BASE_Q);
  videoFilter_.seekSubtitles(target);
  return avformat_seek_file(format_.get(), -1, INT64_MIN, target, target, 0) >= 0;
}

bool FfmpegDecodingGraph::run(CaptureQueue* video, CaptureQueue* audio) {
  // A queue is kept only for a stream that open() found; the other stays null.
  videoQueue_ = videoType_ ? video : nullptr;
  audioQueue_ = audioFormat_ ? audio : nullptr;
  try {
    thread_ = std::thread([this] { stream(); });
  } catch (const std::system_error&) {
    // Starting the thread can throw; here stop() finds no joinable thread and only closes the
    // queues.
    stop();
    return false;
  }
  return true;
}

void FfmpegDecodingGraph::stop() {
  // Order matters: first stop the reading loop and FFmpeg's blocking calls, then close the queues
  // to release a push that waits for room, and only then join. Joining first could wait forever on
  // a full queue.
  stop_.request_stop();
  for (CaptureQueue* queue : {videoQueue_, audioQueue_}) {
    if (queue != nullptr) queue->close();
  }
  if (thread_.joinable()) thread_.join();
}

int FfmpegDecodingGraph::readPermille() const {
  if (fileBytes_ <= 0) return -1;
  // The read position can pass the reported size, so it is clamped: 250 of 1000 bytes gives 250.
  const int64_t read = std::clamp<int64_t>(readBytes_.load(), 0, fileBytes_);
  return static_cast<int>(read * 1000 / fileBytes_);
}

void FfmpegDecodingGraph::noteSoundLength(const AVPacket* packet) {
  // Once one packet's length is unknown, the sample count stays abandoned for the rest of the run.
  if (!soundLengthKnown_) return;
  // The sound's own length, from its samples: its stamps may lie about it.
  auto* parameters = format_->streams[audioIndex_]->codecpar;
  const int samples = av_get_audio_frame_duration2(parameters, packet->size);
  if (samples <= 0 || parameters->sample_rate <= 0) {
    soundLengthKnown_ = false;
    demuxedSound_.store(INT64_MIN);
    return;
  }
  // Capped like the stamps. Per packet, 1024 samples at 48000 Hz add 10,240,000,000 / 48000 =
  // 213,333 after truncation.
  constexpr int64_t kLimitHns = int64_t{1} << 60;
  soundLengthHns_ = std::min(
      kLimitHns, soundLengthHns_ + int64_t{samples} * 10'000'000 / parameters->sample_rate);
  // Counts from the first mapped sound stamp, or from 0 while none has come.
  const int64_t startHns = soundStartHns_ != INT64_MIN ? soundStartHns_ : 0;
  demuxedSound_.store(startHns + soundLengthHns_);
}

void FfmpegDecodingGraph::noteDemuxed(const AVPacket* packet) {
  const bool video = packet->stream_index == videoIndex_;
  if (!video && packet->stream_index != audioIndex_) return;
  const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  // A packet without a stamp does not move the clock; sound still counts its samples.
  if (time == AV_NOPTS_VALUE) {
    if (!video) noteSoundLength(packet);
    return;
  }
  const AVRational base = format_->streams[packet->stream_index]->time_base;
  // Clamped far beyond any film so that the sums below stay within 64 bits.
  constexpr int64_t kLimitHns = int64_t{1} << 60;
  // Both terms are clamped to ±2^60 so that this difference and the sums below cannot overflow.
  const int64_t startHns =
      std::clamp<int64_t>(av_rescale_q(time, base, kHnsTimeBase), -kLimitHns, kLimitHns) -
      std::clamp(fileStartHns_, -kLimitHns, kLimitHns);
  const int64_t durationHns = std::clamp<int64_t>(
      packet->duration > 0 ? av_rescale_q(packet->duration, base, kHnsTimeBase) : 0, 0, kLimitHns);
  // A packet far from where its stream had got to is taken as following on: the time
  // tells where the stream's content has got to, not where its clock jumped.
  DemuxedClock& clock = video ? videoClock_ : audioClock_;
  int64_t mappedHns = std::clamp(startHns + clock.shiftHns, -kLimitHns, kLimitHns);
  // The first packet of a stream is never shifted. Example: with the clock at 500,000,000 (50 s),
  // a packet mapped to 3000 s is more than 10 s away, so the shift grows by their difference and
  // the packet is placed at 50 s. Later packets keep that shift.
  if (clock.endHns != INT64_MIN &&
      (mappedHns - clock.endHns > kDemuxedJumpHns || clock.endHns - mappedHns > kDemuxedJumpHns)) {
    clock.shiftHns = std::clamp(clock.shiftHns + clock.endHns - mappedHns, -kLimitHns, kLimitHns);
    mappedHns = clock.endHns;
  }
  clock.endHns = std::clamp(mappedHns + durationHns, -kLimitHns, kLimitHns);
  (video ? demuxedVideoEnd_ : demuxedAudioEnd_).store(clock.endHns);
  if (!video) {
    // The first sound stamp is taken after the shift, so it matches demuxedAudioEnd_.
    if (soundStartHns_ == INT64_MIN) soundStartHns_ = mappedHns;
    noteSoundLength(packet);
  }
}

void FfmpegDecodingGraph::deliverVideo(const AVFrame* frame) {
  // A frame that the packer refuses is dropped.
  if (!videoPacker_.prepare(frame)) return;
  const AVStream* stream = format_->streams[videoIndex_];
  // Without a packet duration, the packer's per-frame duration is used.
  const int64_t durationHns =
      frame->pkt_duration > 0 ? av_rescale_q(frame->pkt_duration, stream->time_base, kHnsTimeBase)
                              : videoPacker_.frameDurationHns();
  const int64_t startHns = videoDecoder_.frameStartHns(frame, fileStartHns_, durationHns);
  auto fill = [this, frame](uint8_t* dst, int32_t) { videoPacker_.write(frame, dst); };
  videoQueue_->push(videoPacker_.frameBytes(), startHns, startHns + durationHns, fill);
}

void FfmpegDecodingGraph::deliverAudio(const AVFrame* frame) {
  if (!audioPacker_.prepare(frame)) return;
  // av_rescale rounds to nearest: 1024 samples at 44100 Hz give 232,200.
  const int64_t durationHns = av_rescale(frame->nb_samples, 10000000, frame->sample_rate);
  const int64_t startHns = audioDecoder_.frameStartHns(frame, fileStartHns_, durationHns);
  auto fill = [this, frame](uint8_t* dst, int32_t) { audioPacker_.write(frame, dst); };
  // The frame's own format goes with the block, since it may differ from the announced one.
  audioQueue_->push(audioPacker_.frameBytes(), startHns, startHns + durationHns, fill,
                    audioPacker_.frameFormat());
}

void FfmpegDecodingGraph::stream() {
  auto deliver = [this](const AVFrame* frame) { deliverVideo(frame); };
  // Each decoded picture goes through the filters, which hand every finished picture to `deliver`.
  auto onVideo = [this, &deliver](const AVFrame* frame) { videoFilter_.push(frame, deliver); };
  auto onAudio = [this](const AVFrame* frame) { deliverAudio(frame); };
  // A stream whose queue the reader has closed (the audio of a first pass of two) is not
  // decoded at all: its samples would only be dropped.
  auto wanted = [](CaptureQueue* queue) { return queue != nullptr && !queue->closed(); };
  try {
    PacketPtr packet(av_packet_alloc());
    int retries = 0;
    // Also ends at once if the packet could not be allocated.
    while (packet && !stop_.stop_requested()) {
      const int result = av_read_frame(format_.get(), packet.get());
      // EAGAIN is retried 999 times, 1 ms apart; after that it falls through as a failure and ends
      // reading.
      if (result == AVERROR(EAGAIN) && ++retries < 1000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      // The end of the file, or a read error: what was decoded so far stands.
      if (result < 0) break;
      retries = 0;
      // Atomic because readPermille() is called from another thread.
      if (format_->pb != nullptr) readBytes_.store(avio_tell(format_->pb));
      // Runs before the `wanted` checks, so progress is tracked even for a stream whose queue is
      // closed.
      noteDemuxed(packet.get());
      if (packet->stream_index == videoIndex_ && wanted(videoQueue_)) {
        videoDecoder_.decode(packet.get(), onVideo);
      } else if (packet->stream_index == audioIndex_ && wanted(audioQueue_)) {
        audioDecoder_.decode(packet.get(), onAudio);
      } else if (packet->stream_index == videoFilter_.subtitleStream()) {
        videoFilter_.decodeSubtitle(packet.get());
      }
      // Releases the payload so that the same packet can take the next read.
      av_packet_unref(packet.get());
    }
    if (!stop_.stop_requested()) {
      if (wanted(videoQueue_)) {
        // A null packet drains the decoder; the filters are flushed after it so that the decoder's
        // last frames reach them.
        videoDecoder_.decode(nullptr, onVideo);
        videoFilter_.flush(deliver);
      }
      if (wanted(audioQueue_)) audioDecoder_.decode(nullptr, onAudio);
    }
  } catch (...) {
    // Nothing may escape the streaming thread; the streams simply end here.
  }
  // A run that ends without a stop counts as fully read, even after a read error.
  if (!stop_.stop_requested()) readBytes_.store(fileBytes_);
  // Both queues are always marked ended, after an error, an exception or a stop, so no reader
  // waits forever.
  if (videoQueue_ != nullptr) videoQueue_->endOfStream();
  if (audioQueue_ != nullptr) audioQueue_->endOfStream();
}

}  // namespace qm
