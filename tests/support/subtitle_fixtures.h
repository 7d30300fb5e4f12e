// Picture subtitles made at test time with libavcodec's DVD and DVB encoders: the ffmpeg
// command line cannot turn text into picture subtitles, so the events are white boxes
// encoded through the API and muxed beside a clip's own streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace qm::test {

// One subtitle event: a white box shown from startMs to endMs (times after the clip's
// first picture), placed on a canvas of the track's size.
struct BoxEvent {
  int startMs = 0;
  int endMs = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool forced = false;  // the DVD subpicture's forced-display mark
};

// One encoded event as its track carries it (what a demuxer hands the decoder). A DVB
// event that does not end where another starts is followed by the empty page that
// clears it, as broadcasters send it.
struct EncodedEvent {
  int64_t startMs = 0;
  int64_t durationMs = 0;
  std::vector<uint8_t> bytes;
};
std::vector<EncodedEvent> EncodeBoxEvents(AVCodecID codec, int canvasWidth, int canvasHeight,
                                          const std::vector<BoxEvent>& events);

// Copies the streams of `input` into `output` (format `muxer`: "mpegts", "matroska",
// "vob"...) and adds a subtitle track of `codec` (AV_CODEC_ID_DVD_SUBTITLE or
// AV_CODEC_ID_DVB_SUBTITLE) holding `events`, timed from the clip's first picture. False
// (and the reason on stderr) when it cannot.
bool MuxWithBoxSubtitles(const std::string& input, const std::string& output, const char* muxer,
                         AVCodecID codec, int canvasWidth, int canvasHeight,
                         const std::vector<BoxEvent>& events);

}  // namespace qm::test
