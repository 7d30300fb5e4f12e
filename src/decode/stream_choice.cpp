/*
 * Maps the audio and subtitle choices onto a file's streams. Language codes are compared through a
 * table that puts each language's three codes in one row. ForEachStream walks one media type in
 * file order, giving each visitor the file index and the 0-based position among streams of that
 * type; a visitor that returns true stops the walk.
 */
#include "decode/stream_choice.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qm {
namespace {

// Bibliographic, terminology and two-letter code of the languages films usually carry.
struct LanguageCodes {
  std::string_view bibliographic;
  std::string_view terminology;
  std::string_view twoLetter;
};

// FindLanguage returns the first row where the code equals any of the three columns, so "fre",
// "fra" and "fr" all resolve to the same row.
constexpr std::array<LanguageCodes, 52> kLanguages = {{
    {"alb", "sqi", "sq"}, {"ara", "ara", "ar"}, {"arm", "hye", "hy"}, {"baq", "eus", "eu"},
    {"ben", "ben", "bn"}, {"bul", "bul", "bg"}, {"bur", "mya", "my"}, {"cat", "cat", "ca"},
    {"chi", "zho", "zh"}, {"cze", "ces", "cs"}, {"dan", "dan", "da"}, {"dut", "nld", "nl"},
    {"eng", "eng", "en"}, {"est", "est", "et"}, {"fin", "fin", "fi"}, {"fre", "fra", "fr"},
    {"geo", "kat", "ka"}, {"ger", "deu", "de"}, {"gle", "gle", "ga"}, {"glg", "glg", "gl"},
    {"gre", "ell", "el"}, {"heb", "heb", "he"}, {"hin", "hin", "hi"}, {"hrv", "hrv", "hr"},
    {"hun", "hun", "hu"}, {"ice", "isl", "is"}, {"ind", "ind", "id"}, {"ita", "ita", "it"},
    {"jpn", "jpn", "ja"}, {"kor", "kor", "ko"}, {"lav", "lav", "lv"}, {"lit", "lit", "lt"},
    {"mac", "mkd", "mk"}, {"may", "msa", "ms"}, {"nor", "nor", "no"}, {"per", "fas", "fa"},
    {"pol", "pol", "pl"}, {"por", "por", "pt"}, {"rum", "ron", "ro"}, {"rus", "rus", "ru"},
    {"slo", "slk", "sk"}, {"slv", "slv", "sl"}, {"spa", "spa", "es"}, {"srp", "srp", "sr"},
    {"swe", "swe", "sv"}, {"tam", "tam", "ta"}, {"tgl", "tgl", "tl"}, {"tha", "tha", "th"},
    {"tib", "bod", "bo"}, {"tur", "tur", "tr"}, {"ukr", "ukr", "uk"}, {"vie", "vie", "vi"},
}};

bool EqualNoCase(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads b only as far as a's length; the unsigned
  // char cast is what std::tolower needs for bytes above 127.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

const LanguageCodes* FindLanguage(std::string_view code) {
  for (const LanguageCodes& language : kLanguages) {
    if (EqualNoCase(code, language.bibliographic) || EqualNoCase(code, language.terminology) ||
        EqualNoCase(code, language.twoLetter)) {
      return &language;
    }
  }
  return nullptr;
}

// The streams of one kind, in file order.
template <class Visit>
void ForEachStream(const AVFormatContext* format, AVMediaType type, Visit&& visit) {
  int number = 0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type != type) continue;
    // number counts only streams of this type, so it is the 1-based track number minus one.
    if (visit(static_cast<int>(i), number++, stream)) return;
  }
}

int CountStreams(const AVFormatContext* format, AVMediaType type) {
  int count = 0;
  ForEachStream(format, type, [&count](int, int, const AVStream*) {
    ++count;
    return false;
  });
  return count;
}

// Subpicture codecs whose events may be marked forced (shown even with subtitles off).
bool CarriesForcedMarks(AVCodecID codec) {
  return codec == AV_CODEC_ID_DVD_SUBTITLE || codec == AV_CODEC_ID_HDMV_PGS_SUBTITLE;
}

}  // namespace

std::string_view StreamLanguage(const AVStream* stream) {
  const AVDictionaryEntry* entry = av_dict_get(stream->metadata, "language", nullptr, 0);
  return entry != nullptr && entry->value != nullptr ? std::string_view(entry->value)
                                                     : std::string_view();
}

bool SameLanguage(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  if (EqualNoCase(a, b)) return true;
  const LanguageCodes* language = FindLanguage(a);
  // Both codes must resolve to the same row; two codes missing from the table both give nullptr,
  // and the null check keeps that from counting as a match.
  return language != nullptr && language == FindLanguage(b);
}

StreamPick PickAudioStream(const AVFormatContext* format, std::string_view choice, int fallback) {
  StreamPick pick;
  pick.index = fallback;
  // An empty choice keeps the caller's fallback and adds no note.
  if (choice.empty()) return pick;
  const int number = TrackNumberOf(choice);
  int found = -1;
  ForEachStream(format, AVMEDIA_TYPE_AUDIO, [&](int index, int position, const AVStream* stream) {
    const bool match =
        number > 0 ? position + 1 == number : SameLanguage(StreamLanguage(stream), choice);
    if (match) found = index;
    return match;
  });
  if (found >= 0) {
    pick.index = found;
  } else if (number > 0) {
    pick.note = "there is no audio track " + std::string(choice) + " (the file has " +
                std::to_string(CountStreams(format, AVMEDIA_TYPE_AUDIO)) +
                "); the default audio track is used";
  } else {
    pick.note = "there is no audio track in language \"" + std::string(choice) +
                "\"; the default audio track is used";
  }
  return pick;
}

SubtitlePick PickSubtitles(const AVFormatContext* format, std::string_view choice,
                           std::string_view soundLanguage) {
  SubtitlePick pick;
  // An empty choice or "off" in any case gives kind None and no note.
  if (choice.empty() || EqualNoCase(choice, "off")) return pick;
  if (IsSubtitleFileChoice(choice)) {
    pick.kind = SubtitlePick::Kind::File;
    pick.file = std::string(choice);
    return pick;
  }
  const bool forced = EqualNoCase(choice, "forced");
  const int number = TrackNumberOf(choice);
  ForEachStream(format, AVMEDIA_TYPE_SUBTITLE,
                [&](int index, int position, const AVStream* stream) {
                  // Under "forced" only the disposition counts, so a track flagged forced is taken
                  // whatever its language; the first match ends the walk.
                  const bool match = forced ? (stream->disposition & AV_DISPOSITION_FORCED) != 0
                                     : number > 0 ? position + 1 == number
                                                  : SameLanguage(StreamLanguage(stream), choice);
                  if (match) {
                    pick.kind = SubtitlePick::Kind::Stream;
                    pick.index = index;
                    pick.subtitleNumber = position;
                  }
                  return match;
                });
  if (pick.kind == SubtitlePick::Kind::None && forced) {
    // Discs mark their forced subpictures inside the ordinary track instead.
    int chosen = -1;
    int rank = 0;  // 3: the sound's language, 2: flagged default, 1: any
    ForEachStream(format, AVMEDIA_TYPE_SUBTITLE,
                  [&](int index, int position, const AVStream* stream) {
                    // Only DVD and PGS tracks are ranked; other tracks are skipped without
                    // stopping the walk, so every subpicture track is seen.
                    if (!CarriesForcedMarks(stream->codecpar->codec_id)) return false;
                    // An empty soundLanguage never matches, so rank 3 is then impossible.
                    const int r = SameLanguage(StreamLanguage(stream), soundLanguage)   ? 3
                                  : (stream->disposition & AV_DISPOSITION_DEFAULT) != 0 ? 2
                                                                                        : 1;
                    // Strictly greater, so among equal ranks the earliest track stays: of two
                    // default-flagged tracks, neither in the sound's language, the first is kept.
                    if (r > rank) {
                      rank = r;
                      chosen = index;
                      pick.subtitleNumber = position;
                    }
                    return false;
                  });
    if (chosen >= 0) {
      pick.kind = SubtitlePick::Kind::Stream;
      pick.index = chosen;
      // Only the events this ordinary track marks forced are to be shown.
      pick.forcedOnly = true;
    }
  }
  // No forced subtitles simply means there is nothing to burn in.
  if (pick.kind == SubtitlePick::Kind::None && !forced) {
    // "3" gets the track wording, "ita" the language wording.
    pick.note = number > 0 ? "there is no subtitle track " + std::string(choice) +
                                 "; no subtitles are burnt in"
                           : "there are no subtitles in language \"" + std::string(choice) +
                                 "\"; no subtitles are burnt in";
  }
  return pick;
}

}  // namespace qm
