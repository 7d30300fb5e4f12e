#include "decode/frame_time_scan.h"

#include <sys/stat.h>

#include <algorithm>

#include "decode/ffmpeg_stream_decoder.h"

namespace qm {
namespace {

// A prefix this long shows how a stream's rate behaves, and reading it costs little.
constexpr int64_t kScanHns = 15 * 10'000'000LL;
constexpr size_t kMaxScanFrames = 1200;
constexpr int64_t kMaxScanBytes = int64_t{24} << 20;
constexpr int kMaxScanPackets = 8000;

int64_t ToHns(int64_t time, AVRational base) {
  return av_rescale_q(time, base, kHnsTimeBase);
}

// Every frame's decoding time from an index that lists them all; empty otherwise.
std::vector<int64_t> IndexedTimes(const AVStream* stream) {
  std::vector<int64_t> times;
  auto* mutableStream = const_cast<AVStream*>(stream);
  const int count = avformat_index_get_entries_count(mutableStream);
  if (count < 2) return times;
  bool allKey = true;
  for (int i = 0; i < count && allKey; ++i) {
    allKey = (avformat_index_get_entry(mutableStream, i)->flags & AVINDEX_KEYFRAME) != 0;
  }
  // An index of key frames only (Matroska cues, AVI's of an all-intra stream excepted)
  // does not show the rate.
  const bool complete = !allKey || (stream->nb_frames > 0 && count >= stream->nb_frames);
  if (!complete) return times;
  times.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(mutableStream, i);
    if ((entry->flags & AVINDEX_DISCARD_FRAME) != 0) continue;
    times.push_back(ToHns(entry->timestamp, stream->time_base));
  }
  return times;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The same stream in a second reader of the file: by its container id where it has one.
int SameStream(const AVFormatContext* scan, const AVStream* wanted) {
  for (unsigned i = 0; i < scan->nb_streams; ++i) {
    const AVStream* stream = scan->streams[i];
    if (stream->codecpar->codec_type != wanted->codecpar->codec_type) continue;
    if (wanted->id != 0 ? stream->id == wanted->id : static_cast<int>(i) == wanted->index) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::vector<int64_t> PrefixTimes(const std::string& path, const AVStream* wanted,
                                 const AVIOInterruptCB& interrupt) {
  std::vector<int64_t> times;
  if (!IsRegularFile(path)) return times;
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return times;
  // A stop reaches this reader as it reaches the file's own.
  raw->interrupt_callback = interrupt;
  // On failure avformat_open_input frees the context itself.
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return times;
  FormatContextPtr scan(raw);
  // Streams of files without a header (MPEG program streams) appear as they are met.
  int index = SameStream(raw, wanted);
  PacketPtr packet(av_packet_alloc());
  int64_t firstHns = INT64_MIN;
  for (int packets = 0; packet && packets < kMaxScanPackets; ++packets) {
    if (av_read_frame(raw, packet.get()) < 0) break;
    if (index < 0) index = SameStream(raw, wanted);
    const int64_t time = packet->pts;
    const bool ours = index >= 0 && packet->stream_index == index;
    av_packet_unref(packet.get());
    if (!ours) continue;
    // Where frames come without their own time (MPEG program streams stamp some of them),
    // the times do not show the rate.
    if (time == AV_NOPTS_VALUE) return {};
    const int64_t timeHns = ToHns(time, raw->streams[index]->time_base);
    if (firstHns == INT64_MIN) firstHns = timeHns;
    times.push_back(timeHns);
    if (times.size() >= kMaxScanFrames || timeHns - firstHns >= kScanHns ||
        (raw->pb != nullptr && avio_tell(raw->pb) >= kMaxScanBytes)) {
      break;
    }
  }
  return times;
}

}  // namespace

std::vector<int64_t> ScanFrameTimes(const AVFormatContext* format, int streamIndex,
                                    const std::string& path) {
  if (format == nullptr || streamIndex < 0 ||
      static_cast<unsigned>(streamIndex) >= format->nb_streams) {
    return {};
  }
  const AVStream* stream = format->streams[streamIndex];
  std::vector<int64_t> times = IndexedTimes(stream);
  if (times.empty()) times = PrefixTimes(path, stream, format->interrupt_callback);
  return times;
}

}  // namespace qm
