/*
 * Turns a text subtitle file, or a text subtitle track of a movie, into one bounded .ass script
 * that can be read from a path. A file of its own is read whole, converted to UTF-8 and demuxed
 * from memory. A movie's track is demuxed in place, and packets that are not UTF-8 are converted
 * from a legacy code page. TrackReader decodes each packet into Dialogue lines, ScriptSizes and
 * LimitEventSizes clamp the header and each event, and Bound ends open events and drops those that
 * would crowd the screen. The script is then written to a SubtitleCopy, which PictureFixes keeps
 * alive.
 */
#include "decode/text_subtitles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "decode/av_error_text.h"
#include "decode/subtitle_charset.h"
#include "decode/subtitle_sizes.h"

namespace qm {
namespace {

using Limits = TextSubtitleLimits;

// An event whose track gives no end lasts until the next one starts, at most this long.
constexpr int64_t kOpenEventMs = 5000;

struct SubtitleFreer {
  // avsubtitle_free frees what the subtitle points to, not the struct itself. That is why this
  // deleter can own the AVSubtitle that lives on the stack in decode.
  void operator()(AVSubtitle* subtitle) const { avsubtitle_free(subtitle); }
};
struct IoFreer {
  void operator()(AVIOContext* io) const {
    // The buffer is freed through the context, which holds the buffer it is currently reading
    // into. avio_context_free then frees the context.
    if (io != nullptr) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
using IoPtr = std::unique_ptr<AVIOContext, IoFreer>;
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string Unreadable(const std::string& why) {
  return "the subtitles cannot be read (" + why + ")";
}

// One event as libass takes it: a Dialogue line without its times, and the times.
struct Event {
  int64_t startMs = 0;
  int64_t endMs = INT64_MAX;  // INT64_MAX: not given
  std::string layer;
  std::string rest;  // Style, Name, MarginL, MarginR, MarginV, Effect, Text
  double area = 0;   // what it covers, in script units squared
  // This is the size that counts against kMaxEventBytes, kMaxTrackBytes and kMaxBytesShown.
  size_t bytes() const { return layer.size() + rest.size(); }
};

// What was left out, and why.
struct LeftOut {
  bool cutShort = false;  // the track ran past kMaxEvents or kMaxTrackBytes
  size_t tooLong = 0;
  size_t crowded = 0;
};

// Reads a subtitle file of at most kMaxFileBytes.
bool ReadSubtitleFile(const std::string& path, std::string& bytes, std::string& error) {
  // A named pipe would hold the open until some writer came.
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) {
    error = Unreadable(std::strerror(errno));
    return false;
  }
  if (!S_ISREG(facts.st_mode)) {
    error = Unreadable("it is not a file");
    return false;
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = Unreadable(std::strerror(errno));
    return false;
  }
  std::vector<char> chunk(1 << 16);
  for (;;) {
    const size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    bytes.append(chunk.data(), got);
    // The limit is checked after each 64 KiB chunk, so at most one chunk beyond it is ever held.
    if (static_cast<int64_t>(bytes.size()) > Limits::kMaxFileBytes) {
      error =
          "the subtitle file is larger than " + std::to_string(Limits::kMaxFileBytes >> 20) + " MB";
      return false;
    }
    // A short read means end of file or an error. A file whose size is a multiple of the chunk
    // size ends with a read of 0 bytes.
    if (got < chunk.size()) break;
  }
  // ferror tells a failed read apart from a normal end.
  if (std::ferror(file.get()) != 0) {
    error = Unreadable("the file could not be read to its end");
    return false;
  }
  return true;
}

// libavformat reading a subtitle file already in memory.
struct MemoryInput {
  const std::string* data = nullptr;
  int64_t position = 0;

  // Copies at most `size` bytes from `position`, and answers AVERROR_EOF once everything has been
  // handed out.
  static int read(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<MemoryInput*>(opaque);
    const int64_t left = static_cast<int64_t>(self->data->size()) - self->position;
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(buffer, self->data->data() + self->position, static_cast<size_t>(n));
    self->position += n;
    return n;
  }
  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<MemoryInput*>(opaque);
    const auto size = static_cast<int64_t>(self->data->size());
    // AVSEEK_SIZE asks only for the length, and AVSEEK_FORCE is masked off. Targets outside
    // 0..size are refused, and the position stays as it was.
    if (whence == AVSEEK_SIZE) return size;
    int64_t target = offset;
    if ((whence & ~AVSEEK_FORCE) == SEEK_CUR) target += self->position;
    if ((whence & ~AVSEEK_FORCE) == SEEK_END) target += size;
    if (target < 0 || target > size) return AVERROR(EINVAL);
    self->position = target;
    return target;
  }
};

// Splits a decoder's "ReadOrder,Layer,Style,..." line; false when it is not one.
bool ParseAssLine(const char* line, Event& event) {
  const std::string_view text(line);
  const size_t first = text.find(',');
  if (first == std::string_view::npos) return false;
  const size_t second = text.find(',', first + 1);
  if (second == std::string_view::npos) return false;
  // Example: "3,0,Default,,0,0,0,,Hello" gives layer "0" and rest "Default,,0,0,0,,Hello"; the
  // leading read order is dropped.
  event.layer = std::string(text.substr(first + 1, second - first - 1));
  event.rest = std::string(text.substr(second + 1));
  // A line break would end the Dialogue line early; text breaks are written as \N.
  for (std::string* part : {&event.layer, &event.rest}) {
    std::replace_if(
        part->begin(), part->end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  }
  return true;
}

class TrackReader {
 public:
  // A subtitle file of its own, already UTF-8 text in `text`; `path` names it for the probe.
  bool openText(const std::string& path, const std::string& text, const AVIOInterruptCB& interrupt,
                std::string& error) {
    // Only the pointer is kept, so `text` has to outlive every read through this reader.
    input_.data = &text;
    constexpr int kBufferBytes = 1 << 16;
    // avio takes over the buffer, so it comes from av_malloc. Until avio_alloc_context succeeds,
    // the buffer is freed here.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (buffer == nullptr) {
      error = "out of memory";
      return false;
    }
    io_.reset(avio_alloc_context(buffer, kBufferBytes, 0, &input_, &MemoryInput::read, nullptr,
                                 &MemoryInput::seek));
    if (!io_) {
      av_free(buffer);
      error = "out of memory";
      return false;
    }
    return open(path, io_.get(), interrupt, -1, error);
  }

  // Text track `number` (0-based among the subtitle tracks) of the movie at `path`.
  bool openTrack(const std::string& path, int number, const AVIOInterruptCB& interrupt,
                 std::string& error) {
    return open(path, nullptr, interrupt, number, error);
  }

  // Reads every event of the track, up to the limits. `legacyCharset` converts packets of a
  // track inside a movie that are not UTF-8; `converted` tells whether any was.
  void read(std::vector<Event>& events, LeftOut& leftOut, const std::string& legacyCharset,
            bool& converted) {
    PacketPtr packet(av_packet_alloc());
    PacketPtr scratch(av_packet_alloc());
    if (!packet || !scratch) return;
    int64_t trackBytes = 0;
    std::string utf8;
    for (;;) {
      av_packet_unref(packet.get());
      if (av_read_frame(format_.get(), packet.get()) < 0) break;
      if (packet->stream_index != index_) continue;
      // This is checked only when the track has yet another packet, so cutShort is set only when
      // something was actually left unread.
      if (events.size() >= Limits::kMaxEvents || trackBytes >= Limits::kMaxTrackBytes) {
        leftOut.cutShort = true;
        break;
      }
      AVPacket* input = packet.get();
      const std::string_view payload(reinterpret_cast<const char*>(packet->data),
                                     static_cast<size_t>(packet->size));
      // Only a movie's track gets a charset, and a packet that is already valid UTF-8 is decoded
      // as it is. The size bound keeps the length plus padding within an int for av_new_packet.
      if (!legacyCharset.empty() && !IsValidUtf8(payload) &&
          ConvertToUtf8(payload, legacyCharset, utf8) &&
          utf8.size() < static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        av_packet_unref(scratch.get());
        if (av_new_packet(scratch.get(), static_cast<int>(utf8.size())) < 0 ||
            av_packet_copy_props(scratch.get(), packet.get()) < 0) {
          continue;
        }
        std::memcpy(scratch->data, utf8.data(), utf8.size());
        input = scratch.get();
        converted = true;
      }
      decode(input, events, leftOut, trackBytes);
    }
    av_packet_unref(packet.get());
  }

  // The track's styles and script settings, ending with its [Events] format line.
  std::string header() const {
    std::string text;
    // For text subtitles the decoder prepares an .ass header when it opens, but the header may be
    // absent.
    if (decoder_->subtitle_header != nullptr && decoder_->subtitle_header_size > 0) {
      text.assign(reinterpret_cast<const char*>(decoder_->subtitle_header),
                  static_cast<size_t>(decoder_->subtitle_header_size));
    }
    // The copy is recognised as .ass by its first line.
    const size_t begin = text.find_first_not_of("\r\n \t");
    // A header that does not start with [Script Info] gets a minimal one in front. After this,
    // text is never empty, so back() below has a character to read.
    if (begin == std::string::npos || text.compare(begin, 13, "[Script Info]") != 0) {
      text = "[Script Info]\nScriptType: v4.00+\n" + text;
    }
    if (text.back() != '\n') text += '\n';
    // The Format line written here puts Layer, Start and End first, which is the order in which
    // BoundTextSubtitles writes its Dialogue lines.
    if (text.find("[Events]") == std::string::npos) {
      text +=
          "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
          "Effect, Text\n";
    }
    return text;
  }

 private:
  bool open(const std::string& path, AVIOContext* io, const AVIOInterruptCB& interrupt, int number,
            std::string& error) {
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
      error = "out of memory";
      return false;
    }
    raw->interrupt_callback = interrupt;
    if (io != nullptr) {
      raw->pb = io;
      // With AVFMT_FLAG_CUSTOM_IO, libavformat leaves pb open, so io_ stays the owner of the
      // in-memory reader.
      raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    int result = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    // On failure avformat_open_input frees raw itself, which is why format_ takes ownership only
    // afterwards.
    if (result < 0) {
      error = Unreadable(AvErrorText(result));
      return false;
    }
    format_.reset(raw);
    if ((result = avformat_find_stream_info(raw, nullptr)) < 0) {
      error = Unreadable(AvErrorText(result));
      return false;
    }
    if (number < 0) {
      // For a file of its own the best subtitle stream is chosen. av_find_best_stream returns a
      // negative error when there is none.
      index_ = av_find_best_stream(raw, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    } else {
      // Only subtitle streams are counted: number 1 is the second subtitle stream, whatever other
      // streams lie between. The loop ends once a match is found.
      for (unsigned i = 0, seen = 0; i < raw->nb_streams && index_ < 0; ++i) {
        if (raw->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
        if (static_cast<int>(seen++) == number) index_ = static_cast<int>(i);
      }
    }
    if (index_ < 0) {
      error = Unreadable("there are no subtitles in it");
      return false;
    }
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
      // Other streams are discarded so that the demuxer skips their packets.
      if (static_cast<int>(i) != index_) raw->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVStream* stream = raw->streams[index_];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream->codecpar->codec_id);
    if (codec == nullptr || descriptor == nullptr ||
        (descriptor->props & AV_CODEC_PROP_TEXT_SUB) == 0) {
      error = std::string("its ") + avcodec_get_name(stream->codecpar->codec_id) +
              " subtitles cannot be burnt in";
      return false;
    }
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream->codecpar) < 0) {
      error = "out of memory";
      return false;
    }
    // The decoder uses pkt_timebase to turn packet times into the AV_TIME_BASE pts that decode
    // reads.
    decoder_->pkt_timebase = stream->time_base;
    if ((result = avcodec_open2(decoder_.get(), codec, nullptr)) < 0) {
      error = Unreadable(AvErrorText(result));
      return false;
    }
    return true;
  }

  void decode(AVPacket* packet, std::vector<Event>& events, LeftOut& leftOut, int64_t& trackBytes) {
    AVSubtitle subtitle{};
    int got = 0;
    // When got is 0, nothing was filled in and there is nothing to free, so the owner is made only
    // after this test.
    if (avcodec_decode_subtitle2(decoder_.get(), &subtitle, &got, packet) < 0 || got == 0) return;
    std::unique_ptr<AVSubtitle, SubtitleFreer> owner(&subtitle);
    // Events without a time cannot be placed, so they are dropped.
    if (subtitle.pts == AV_NOPTS_VALUE) return;
    // Clamped far beyond any film so that the sums stay within 64 bits.
    const int64_t baseMs =
        std::clamp<int64_t>(av_rescale_q(subtitle.pts, AV_TIME_BASE_Q, {1, 1000}),
                            -(int64_t{1} << 50), int64_t{1} << 50);
    for (unsigned i = 0; i < subtitle.num_rects; ++i) {
      const char* line = subtitle.rects[i]->ass;
      if (line == nullptr) continue;
      Event event;
      if (!ParseAssLine(line, event)) continue;
      if (event.bytes() > Limits::kMaxEventBytes) {
        ++leftOut.tooLong;
        continue;
      }
      // The display times are milliseconds relative to pts. Example: a pts of 12.5 s with times 0
      // and 2000 gives 12500 to 14500.
      event.startMs = baseMs + subtitle.start_display_time;
      // An end of UINT32_MAX, or one that is not after the start, means no end was given, and the
      // event stays open for Bound to end.
      if (subtitle.end_display_time > subtitle.start_display_time &&
          subtitle.end_display_time != UINT32_MAX) {
        event.endMs = baseMs + subtitle.end_display_time;
      }
      trackBytes += static_cast<int64_t>(event.bytes());
      events.push_back(std::move(event));
    }
  }

  MemoryInput input_;
  IoPtr io_;  // outlives format_, which reads through it
  FormatContextPtr format_;
  CodecContextPtr decoder_;
  int index_ = -1;
};

// Gives open events their end, and leaves out those that would crowd the screen.
std::vector<Event> Bound(std::vector<Event> events, double screenArea, LeftOut& leftOut) {
  // stable_sort keeps the decoding order among events that start at the same time.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.startMs < b.startMs; });
  // From the back, so that each open event finds the next later start in one pass.
  int64_t laterStart = INT64_MAX;
  for (size_t i = events.size(); i-- > 0;) {
    // laterStart is the nearest start strictly later than this one, so events that start together
    // do not end each other. Example: open events at 1000, 1000 and 3000, with nothing after them,
    // end at 3000, 3000 and 8000.
    if (i + 1 < events.size() && events[i + 1].startMs > events[i].startMs) {
      laterStart = events[i + 1].startMs;
    }
    if (events[i].endMs == INT64_MAX) {
      events[i].endMs = std::min(laterStart, events[i].startMs + kOpenEventMs);
    }
  }
  struct Shown {
    int64_t endMs;
    size_t bytes;
    double area;
    bool operator>(const Shown& other) const { return endMs > other.endMs; }
  };
  std::priority_queue<Shown, std::vector<Shown>, std::greater<>> shown;
  size_t shownBytes = 0;
  double shownArea = 0;
  const double maxArea = Limits::kMaxScreensShown * screenArea;
  std::vector<Event> kept;
  for (Event& event : events) {
    // An event with no time left to show is skipped without counting as crowded.
    if (event.endMs <= event.startMs) continue;
    // Ends are exclusive, so an event that ends exactly when this one starts no longer shares the
    // screen with it.
    while (!shown.empty() && shown.top().endMs <= event.startMs) {
      shownBytes -= shown.top().bytes;
      shownArea -= shown.top().area;
      shown.pop();
    }
    if (shown.empty()) shownArea = 0;  // no rounding left over
    if (shown.size() >= Limits::kMaxEventsShown ||
        shownBytes + event.bytes() > Limits::kMaxBytesShown ||
        (!shown.empty() && shownArea + event.area > maxArea)) {
      ++leftOut.crowded;
      continue;
    }
    shown.push({event.endMs, event.bytes(), event.area});
    shownBytes += event.bytes();
    shownArea += event.area;
    kept.push_back(std::move(event));
  }
  return kept;
}

std::string AssTime(int64_t ms) {
  // Times are rounded to centiseconds, and negative times are shown as 0. Example: 3723456 ms
  // gives 372346 cs, written as 1:02:03.46.
  const int64_t cs = (std::max<int64_t>(ms, 0) + 5) / 10;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02d:%02d.%02d", static_cast<long long>(cs / 360000),
                static_cast<int>(cs / 6000 % 60), static_cast<int>(cs / 100 % 60),
                static_cast<int>(cs % 100));
  return text;
}

void AddNote(std::string& notes, const std::string& note) {
  if (note.empty()) return;
  if (!notes.empty()) notes += "; ";
  notes += note;
}

// "1 subtitle event", "3 subtitle events".
std::string Counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string LeftOutNote(const LeftOut& leftOut) {
  std::string note;
  if (leftOut.cutShort) {
    AddNote(note, "only the first " + std::to_string(Limits::kMaxEvents) + " subtitle events (or " +
                      std::to_string(Limits::kMaxTrackBytes >> 20) + " MB of them) are burnt in");
  }
  if (leftOut.tooLong > 0) {
    AddNote(note, Counted(leftOut.tooLong, "subtitle event", "subtitle events") + " longer than " +
                      std::to_string(Limits::kMaxEventBytes) + " characters left out");
  }
  if (leftOut.crowded > 0) {
    AddNote(note, Counted(leftOut.crowded, "subtitle event", "subtitle events") +
                      " left out: at most " + std::to_string(Limits::kMaxEventsShown) +
                      " events, " + std::to_string(Limits::kMaxBytesShown) + " characters or " +
                      std::to_string(int(Limits::kMaxScreensShown)) +
                      " screenfuls are shown at once");
  }
  return note;
}

std::string EncodingNote(const Utf8Text& text, const std::string& what) {
  // There is no note for UTF-8, or for bytes kept as they are, whose encoding is empty.
  if (text.encoding.empty() || text.encoding == "UTF-8") return {};
  std::string note = what + " is read as " + text.encoding;
  if (text.legacy) {
    note += text.byChoice ? " (it is not UTF-8)"
                          : " (it is not UTF-8; the subtitle charset setting chooses another "
                            "code page)";
  }
  return note;
}

bool WriteAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    // A partial write continues from where it stopped, and an interrupted write is tried again. A
    // write of 0 bytes ends the loop as a failure instead of repeating forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

SubtitleCopy::~SubtitleCopy() {
  if (fd_ >= 0) ::close(fd_);
  // Only a temporary file has a name to remove; a memory file goes away with its last descriptor.
  if (removeOnClose_) ::unlink(path_.c_str());
}

std::shared_ptr<SubtitleCopy> SubtitleCopy::create(const std::string& content, std::string& error) {
  std::shared_ptr<SubtitleCopy> copy(new SubtitleCopy());
  // In memory, nothing is left behind whatever ends the process.
  copy->fd_ = memfd_create("quillmarsh-subtitles", MFD_CLOEXEC);
  if (copy->fd_ >= 0) {
    // Readers open the copy by path, so the memory file is used only when its /proc/self/fd name
    // is readable.
    copy->path_ = "/proc/self/fd/" + std::to_string(copy->fd_);
    if (::access(copy->path_.c_str(), R_OK) != 0) {
      ::close(copy->fd_);
      copy->fd_ = -1;
    }
  }
  if (copy->fd_ < 0) {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                       "/quillmarsh-subtitles-XXXXXX.ass";
    // mkstemps keeps the 4-character ".ass" suffix and replaces the X's before it.
    copy->fd_ = mkstemps(name.data(), 4);
    if (copy->fd_ < 0) {
      error = std::string("the subtitles cannot be prepared (") + std::strerror(errno) + ")";
      return nullptr;
    }
    copy->path_ = name;
    copy->removeOnClose_ = true;
  }
  // On a failed write the copy is dropped, and its destructor closes the descriptor and removes
  // any temporary file.
  if (!WriteAll(copy->fd_, content)) {
    error = std::string("the subtitles cannot be prepared (") + std::strerror(errno) + ")";
    return nullptr;
  }
  return copy;
}

bool BoundTextSubtitles(PictureFixes& fixes, const std::string& charset,
                        const AVIOInterruptCB& interrupt, std::string& note, std::string& error) {
  if (fixes.subtitleFile.empty()) return true;
  // A negative track number means the subtitles are a file of their own.
  const bool ownFile = fixes.subtitleNumber < 0;
  TrackReader reader;
  Utf8Text text;
  std::string charsetNote;
  if (ownFile) {
    std::string bytes;
    if (!ReadSubtitleFile(fixes.subtitleFile, bytes, error)) return false;
    text = SubtitleTextAsUtf8(bytes, charset, charsetNote);
    if (!reader.openText(fixes.subtitleFile, text.text, interrupt, error)) return false;
  } else if (!reader.openTrack(fixes.subtitleFile, fixes.subtitleNumber, interrupt, error)) {
    return false;
  }

  std::vector<Event> events;
  LeftOut leftOut;
  bool converted = false;
  std::string legacyCharset;
  if (!ownFile) {
    // A file of its own was already brought to UTF-8 as a whole, so only a movie's track needs a
    // charset here. An unknown chosen charset falls back to the system's.
    legacyCharset = !charset.empty() && IsKnownCharset(charset) ? charset : SystemLegacyCharset();
  }
  reader.read(events, leftOut, legacyCharset, converted);
  if (!ownFile && converted) {
    text.encoding = legacyCharset;
    text.legacy = true;
    // byChoice tells EncodingNote whether the setting or the system picked the code page.
    text.byChoice = legacyCharset == charset;
  }
  std::string content = reader.header();
  // Clamps the header's styles inside content itself, and gives the script size that each event
  // and Bound are measured against.
  const ScriptSizes script(content);
  int resized = script.stylesChanged();
  for (Event& event : events) {
    const EventSizes sizes = LimitEventSizes(event.rest, script);
    event.area = sizes.area;
    if (sizes.changed) ++resized;
  }
  const std::vector<Event> kept =
      Bound(std::move(events), script.width() * script.height(), leftOut);

  for (const Event& event : kept) {
    content += "Dialogue: " + event.layer + "," + AssTime(event.startMs) + "," +
               AssTime(event.endMs) + "," + event.rest + "\n";
  }
  std::shared_ptr<SubtitleCopy> copy = SubtitleCopy::create(content, error);
  if (!copy) return false;
  fixes.subtitleFile = copy->path();
  // From here on, fixes names a plain .ass file of its own, and subtitleCopy keeps that file alive
  // for as long as fixes holds it.
  fixes.subtitleNumber = -1;
  fixes.subtitleCopy = std::move(copy);

  AddNote(note, charsetNote);
  AddNote(note, EncodingNote(text, ownFile ? "the subtitle file" : "the subtitle track"));
  AddNote(note, LeftOutNote(leftOut));
  if (resized > 0) {
    AddNote(note, "subtitle sizes beyond the picture (in " +
                      Counted(resized, "style or event", "styles or events") +
                      ") are drawn smaller");
  }
  return true;
}

}  // namespace qm
