/*
 * Builds the PSP's movie-level "uuid"/"USMT" atom, which holds an "MTDT" list of entries for the
 * title, creation date, writing program and one fixed binary value. Each text is decoded from
 * UTF-8, with malformed bytes becoming U+FFFD. It is then cleaned: control characters become
 * spaces, blanks are trimmed from both ends and the length is capped at kMaxTitleCodePoints.
 * Finally it is encoded as UTF-16 big-endian with a trailing 16-bit zero. WriteMovieMetadata
 * builds all entries before writing anything, because each atom's size comes before its body.
 */
#include "mp4/movie_metadata.h"

#include <algorithm>
#include <cstdio>

#include "mp4/movie_layout.h"
#include "mp4/output_buffer.h"

namespace qm {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Packed ISO-639-2 "eng", as PSP movies label their texts.
constexpr uint32_t kLanguageEnglish = 0x15C7;

enum class EntryType : uint32_t { Title = 1, Date = 3, WritingProgram = 4, Constant = 0x0B };
enum class Encoding : uint32_t { Binary = 0, Utf16BigEndian = 1 };

// Decodes UTF-8; every byte that does not start a well-formed sequence (overlong forms,
// surrogates and values beyond U+10FFFF included) reads as one U+FFFD.
std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  // Each decoded character consumes at least one input byte, so the output never has more elements
  // than the input has bytes.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    int length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      c = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      c = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      c = lead & 0x07;
      minimum = 0x10000;
    }
    // A lead byte that matches no pattern (a stray continuation byte 0x80–0xBF, or 0xF8 and above)
    // leaves length at 0 and is invalid. So is a sequence cut off by the end of the text.
    bool valid = length > 0 && i + static_cast<size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it is
    // refused.
    valid = valid && c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (valid) {
      out.push_back(c);
      i += static_cast<size_t>(length);
    } else {
      out.push_back(kReplacement);
      // Only the lead byte is skipped, so the following bytes are checked again as possible leads.
      // For example, E2 82 'A' gives U+FFFD, U+FFFD, 'A'.
      ++i;
    }
  }
  return out;
}

// Expects a scalar value no greater than U+10FFFF, as DecodeUtf8 produces, so four bytes always
// suffice. For example, U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool IsBlank(char32_t c) {
  return c == ' ' || c == 0xA0 || c == 0x3000;
}

// A text entry: the characters and a 16-bit zero after them.
std::vector<uint8_t> TextData(std::string_view utf8) {
  std::vector<uint8_t> data = Utf16BigEndian(utf8);
  data.push_back(0);
  data.push_back(0);
  return data;
}

struct Entry {
  EntryType type;
  Encoding encoding;
  std::vector<uint8_t> data;
};

constexpr uint32_t kEntryHeaderBytes = 10;

// Every text is cut like a title, which also keeps each entry's 16-bit size far from
// overflowing.
std::string FitText(std::string_view utf8) {
  std::u32string chars = DecodeUtf8(utf8);
  for (char32_t& c : chars) {
    if (IsControl(c)) c = ' ';
  }
  size_t begin = 0;
  while (begin < chars.size() && IsBlank(chars[begin])) ++begin;
  // The cap counts from the first non-blank character. Trailing blanks are trimmed after the cut,
  // so the result can be shorter than the cap. "  abc  " becomes "abc", and an all-blank or empty
  // input gives an empty string.
  size_t end = std::min(chars.size(), begin + kMaxTitleCodePoints);
  while (end > begin && IsBlank(chars[end - 1])) --end;
  std::string out;
  for (size_t i = begin; i < end; ++i) AppendUtf8(out, chars[i]);
  return out;
}

}  // namespace

std::string FitMovieTitle(std::string_view utf8) {
  return FitText(utf8);
}

std::vector<uint8_t> Utf16BigEndian(std::string_view utf8) {
  std::vector<uint8_t> out;
  auto put = [&out](uint32_t unit) {
    out.push_back(static_cast<uint8_t>(unit >> 8));
    out.push_back(static_cast<uint8_t>(unit));
  };
  for (char32_t c : DecodeUtf8(utf8)) {
    if (c >= 0x10000) {
      // For example, U+1F600 gives v = 0xF600, which becomes the high unit 0xD83D and the low unit
      // 0xDE00.
      const uint32_t v = static_cast<uint32_t>(c) - 0x10000;
      put(0xD800 | (v >> 10));
      put(0xDC00 | (v & 0x3FF));
    } else {
      put(static_cast<uint32_t>(c));
    }
  }
  return out;
}

std::string DateText(const LocalDateTime& t) {
  char text[32];
  // Clamping keeps every field within its printed width, so the 19 characters and the terminator
  // always fit. Each field is clamped on its own, so day 31 passes for any month, and a negative
  // year prints as 0000.
  std::snprintf(text, sizeof(text), "%04d/%02d/%02d %02d:%02d:%02d",
                std::clamp<int32_t>(t.year, 0, 9999), std::clamp<int32_t>(t.month, 1, 12),
                std::clamp<int32_t>(t.day, 1, 31), std::clamp<int32_t>(t.hour, 0, 23),
                std::clamp<int32_t>(t.minute, 0, 59), std::clamp<int32_t>(t.second, 0, 59));
  return text;
}

void WriteMovieMetadata(OutputBuffer& out, const MovieMetadata& metadata) {
  // The PSP's own movies carry this two-byte value in entry 0x0B; its meaning is not
  // known, so it is copied as it is.
  const Entry entries[] = {
      {EntryType::Title, Encoding::Utf16BigEndian, TextData(FitMovieTitle(metadata.title))},
      {EntryType::Date, Encoding::Utf16BigEndian, TextData(DateText(metadata.created))},
      {EntryType::WritingProgram, Encoding::Utf16BigEndian,
       TextData(FitText(metadata.writingProgram))},
      {EntryType::Constant, Encoding::Binary, {0x02, 0x1C}},
  };
  // Each entry has a 10-byte header (16-bit size, 32-bit type, 16-bit language, 16-bit encoding)
  // followed by its data.
  uint32_t entriesBytes = 0;
  for (const Entry& e : entries)
    entriesBytes += kEntryHeaderBytes + static_cast<uint32_t>(e.data.size());
  // The "MTDT" size covers its own size and tag (8 bytes), the 16-bit entry count, and the
  // entries. With an empty title and an empty program name, the entries take 12 + 50 + 12 + 12 =
  // 86 bytes, so mtdtBytes is 96.
  const uint32_t mtdtBytes = 4 + 4 + 2 + entriesBytes;
  // The "uuid" size adds its 8-byte header and 16-byte extended type, which is 120 bytes in the
  // example above.
  out.putBe32(8 + 16 + mtdtBytes);
  out.putTag("uuid");
  out.putTag("USMT");
  out.putBytes(kPspUuidTail, sizeof(kPspUuidTail));
  out.putBe32(mtdtBytes);
  out.putTag("MTDT");
  out.putBe16(static_cast<uint32_t>(std::size(entries)));
  for (const Entry& e : entries) {
    out.putBe16(kEntryHeaderBytes + static_cast<uint32_t>(e.data.size()));
    out.putBe32(static_cast<uint32_t>(e.type));
    out.putBe16(kLanguageEnglish);
    out.putBe16(static_cast<uint32_t>(e.encoding));
    out.putBytes(e.data.data(), static_cast<int64_t>(e.data.size()));
  }
}

}  // namespace qm
