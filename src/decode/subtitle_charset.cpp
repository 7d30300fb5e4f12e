/*
 * Works out how subtitle bytes are encoded and turns them into UTF-8. DetectTextEncoding tries a
 * byte-order mark first, then a zero-byte count for UTF-16 without a mark, then UTF-8 validity,
 * and calls whatever is left either binary or legacy text. For legacy text the code page comes
 * from the caller's choice or, through LegacyCharsetOfLocale, from the locale variables.
 * ConvertToUtf8 converts with iconv and puts the replacement character wherever a sequence is
 * undefined. SubtitleTextAsUtf8 joins these steps and reports which encoding it used.
 */
#include "decode/subtitle_charset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace qm {
namespace {

struct IconvCloser {
  void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};
using IconvPtr = std::unique_ptr<void, IconvCloser>;

IconvPtr OpenToUtf8(const std::string& charset) {
  const iconv_t handle = iconv_open("UTF-8", charset.c_str());
  // iconv_open signals failure with (iconv_t)-1, not null; turning that into nullptr lets callers
  // test the result as a pointer, and unique_ptr never calls its closer on null.
  if (handle == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return IconvPtr(handle);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The Windows code pages subtitle files of each language were written in before UTF-8.
struct LanguageCodePage {
  std::string_view language;
  std::string_view charset;
};
constexpr std::array<LanguageCodePage, 30> kCodePages = {{
    {"bs", "CP1250"}, {"cs", "CP1250"}, {"hr", "CP1250"}, {"hu", "CP1250"},    {"pl", "CP1250"},
    {"ro", "CP1250"}, {"sk", "CP1250"}, {"sl", "CP1250"}, {"sq", "CP1250"},    {"be", "CP1251"},
    {"bg", "CP1251"}, {"kk", "CP1251"}, {"mk", "CP1251"}, {"ru", "CP1251"},    {"sr", "CP1251"},
    {"uk", "CP1251"}, {"el", "CP1253"}, {"az", "CP1254"}, {"tr", "CP1254"},    {"he", "CP1255"},
    {"ar", "CP1256"}, {"fa", "CP1256"}, {"ur", "CP1256"}, {"et", "CP1257"},    {"lt", "CP1257"},
    {"lv", "CP1257"}, {"vi", "CP1258"}, {"th", "CP874"},  {"ja", "SHIFT_JIS"}, {"ko", "CP949"},
}};

// UTF-16 without a mark: in mostly Latin text one byte of nearly every pair is zero, and
// always the same one.
TextEncoding GuessUtf16(std::string_view bytes) {
  // Only the first 4096 bytes are looked at, so there are at most 2048 pairs, and an odd last byte
  // is left out. Under 4 pairs (fewer than 8 bytes) there is too little to tell, so the answer is
  // Utf8 and the later checks decide.
  const size_t pairs = std::min<size_t>(bytes.size(), 4096) / 2;
  if (pairs < 4) return TextEncoding::Utf8;
  size_t zeroFirst = 0;
  size_t zeroSecond = 0;
  for (size_t i = 0; i < pairs; ++i) {
    if (bytes[2 * i] == 0) ++zeroFirst;
    if (bytes[2 * i + 1] == 0) ++zeroSecond;
  }
  // Worked numbers for 50 pairs: little-endian needs at least 20 zero second bytes (40%) and at
  // most 2 zero first bytes (under 5%). Big-endian is the same test with the two places swapped.
  if (zeroSecond * 10 >= pairs * 4 && zeroFirst * 20 < pairs) return TextEncoding::Utf16LE;
  if (zeroFirst * 10 >= pairs * 4 && zeroSecond * 20 < pairs) return TextEncoding::Utf16BE;
  return TextEncoding::Utf8;
}

// Converts with `converter`; an undefined sequence of `unit` bytes becomes U+FFFD.
void Convert(iconv_t converter, std::string_view bytes, size_t unit, std::string& utf8) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  utf8.clear();
  utf8.reserve(bytes.size() + bytes.size() / 2);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  std::array<char, 16384> chunk{};
  while (inLeft > 0) {
    char* out = chunk.data();
    size_t outLeft = chunk.size();
    // iconv moves in and inLeft past what it converted, and out and outLeft past what it wrote, so
    // whatever filled the chunk is appended before the result is checked.
    const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    utf8.append(chunk.data(), chunk.size() - outLeft);
    // On success, or on E2BIG (the chunk filled up), the loop simply goes on with a fresh chunk.
    // Any other failure writes one replacement and skips input.
    if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
    utf8.append(kReplacement);
    // EINVAL means an incomplete sequence at the end, so the rest is dropped. Otherwise one unit
    // is skipped (2 bytes for UTF-16, else 1), and never more than is left.
    const size_t skip = std::min(inLeft, errno == EINVAL ? inLeft : unit);
    in += skip;
    inLeft -= skip;
  }
  char* out = chunk.data();
  size_t outLeft = chunk.size();
  // Null input asks iconv to write the bytes that end its shift state, which matters for stateful
  // encodings.
  iconv(converter, nullptr, nullptr, &out, &outLeft);
  utf8.append(chunk.data(), chunk.size() - outLeft);
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  const size_t size = bytes.size();
  while (i < size) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint32_t code = 0;
    // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 and above could only
    // start code points past U+10FFFF, so they fail at once.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (size - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode are not UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

DetectedEncoding DetectTextEncoding(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return {TextEncoding::Utf8, 3};
  if (bytes.substr(0, 2) == "\xFF\xFE") return {TextEncoding::Utf16LE, 2};
  if (bytes.substr(0, 2) == "\xFE\xFF") return {TextEncoding::Utf16BE, 2};
  // UTF-16 is tried before UTF-8 because Latin UTF-16 consists entirely of bytes below 0x80, zeros
  // included, and IsValidUtf8 would accept it.
  const TextEncoding wide = GuessUtf16(bytes);
  if (wide != TextEncoding::Utf8) return {wide, 0};
  if (IsValidUtf8(bytes)) return {TextEncoding::Utf8, 0};
  if (bytes.find('\0') != std::string_view::npos) return {TextEncoding::Binary, 0};
  return {TextEncoding::Legacy, 0};
}

std::string LegacyCharsetOfLocale(std::string_view localeName) {
  const size_t at = localeName.find('@');
  const std::string_view name = localeName.substr(0, at);
  const size_t dot = name.find('.');
  if (dot != std::string_view::npos) {
    const std::string codeSet(name.substr(dot + 1));
    const std::string lower = Lower(codeSet);
    if (lower != "utf-8" && lower != "utf8" && IsKnownCharset(codeSet)) return codeSet;
  }
  const std::string_view tag = name.substr(0, dot);
  // Examples: "ru_RU.UTF-8" has a UTF-8 code set, so the language "ru" decides and gives CP1251.
  // "zh_TW" takes its territory from after the underscore and gives BIG5. "C" matches nothing and
  // gives CP1252.
  const std::string language = Lower(tag.substr(0, tag.find('_')));
  if (language == "zh") {
    const std::string territory = Lower(tag.substr(std::min(tag.size(), size_t{3})));
    return territory == "tw" || territory == "hk" || territory == "mo" ? "BIG5" : "GB18030";
  }
  for (const LanguageCodePage& page : kCodePages) {
    if (page.language == language) return std::string(page.charset);
  }
  return "CP1252";
}

std::string SystemLegacyCharset() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return LegacyCharsetOfLocale(value);
  }
  return LegacyCharsetOfLocale("C");
}

bool IsKnownCharset(const std::string& charset) {
  return !charset.empty() && OpenToUtf8(charset) != nullptr;
}

bool ConvertToUtf8(std::string_view bytes, const std::string& charset, std::string& utf8) {
  const IconvPtr converter = OpenToUtf8(charset);
  if (!converter) return false;
  const std::string lower = Lower(charset);
  // rfind(..., 0) == 0 is a case-insensitive prefix test here. UTF-16 and UCS-2 names get a 2-byte
  // skip unit, so an undefined pair is stepped over whole and the pairs after it stay aligned.
  const size_t unit = lower.rfind("utf-16", 0) == 0 || lower.rfind("ucs-2", 0) == 0 ? 2 : 1;
  Convert(static_cast<iconv_t>(converter.get()), bytes, unit, utf8);
  return true;
}

Utf8Text SubtitleTextAsUtf8(std::string_view bytes, const std::string& chosenCharset,
                            std::string& note) {
  Utf8Text result;
  const DetectedEncoding detected = DetectTextEncoding(bytes);
  const std::string_view text = bytes.substr(detected.markBytes);
  switch (detected.encoding) {
    case TextEncoding::Utf8:
      result.text = std::string(text);
      result.encoding = "UTF-8";
      return result;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
      result.encoding = detected.encoding == TextEncoding::Utf16LE ? "UTF-16LE" : "UTF-16BE";
      ConvertToUtf8(text, result.encoding, result.text);
      return result;
    case TextEncoding::Binary:
      result.text = std::string(bytes);
      return result;
    case TextEncoding::Legacy:
      break;
  }
  result.legacy = true;
  result.byChoice = !chosenCharset.empty();
  if (result.byChoice && !IsKnownCharset(chosenCharset)) {
    note = "the character set \"" + chosenCharset + "\" is unknown";
    result.byChoice = false;
  }
  result.encoding = result.byChoice ? chosenCharset : SystemLegacyCharset();
  // A locale's own code set has already passed IsKnownCharset, but entries from the table are not
  // tested, so a failed conversion falls back to CP1252.
  if (!ConvertToUtf8(text, result.encoding, result.text)) {
    result.encoding = "CP1252";
    ConvertToUtf8(text, result.encoding, result.text);
  }
  return result;
}

}  // namespace qm
