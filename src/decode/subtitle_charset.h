// The character encoding of subtitle text: told from its bytes (UTF-8, UTF-16 with or
// without a byte-order mark), else the legacy code page the user chose or the one of the
// system's language, and the text brought to UTF-8 for the subtitle renderer.
#pragma once

#include <string>
#include <string_view>

namespace qm {

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Legacy, Binary };

struct DetectedEncoding {
  TextEncoding encoding = TextEncoding::Utf8;
  size_t markBytes = 0;  // the byte-order mark in front of the text
};

// What the bytes are: a byte-order mark decides; else UTF-16 shows as zero bytes in every
// other place of mostly Latin text; else valid UTF-8 (plain ASCII included) is UTF-8;
// else bytes with zeros among them are no text at all (a subtitle file in a container);
// else the text is in some legacy code page.
DetectedEncoding DetectTextEncoding(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

// The legacy code page that text of the locale `localeName` ("ru_RU.UTF-8", "de_DE@euro",
// "C") is most likely written in: the locale's own code set when that is not UTF-8, else
// the Windows code page of its language; CP1252 (Western) for any other.
std::string LegacyCharsetOfLocale(std::string_view localeName);

// The same for the locale of this process's environment (LC_ALL, LC_CTYPE, LANG).
std::string SystemLegacyCharset();

// Whether text in `charset` can be converted to UTF-8 here (iconv knows the name).
bool IsKnownCharset(const std::string& charset);

// `bytes` in `charset` as UTF-8; a byte sequence the code page does not define becomes
// U+FFFD. False when the charset is unknown.
bool ConvertToUtf8(std::string_view bytes, const std::string& charset, std::string& utf8);

// Subtitle text as UTF-8, and the encoding it was read in ("UTF-8", "UTF-16LE",
// "CP1252"...; empty for bytes that are no text, which are kept as they are). `chosenCharset`
// (empty: the system's) serves text that is neither UTF-8 nor UTF-16; an unknown one falls back to
// the system's and `note` says so.
struct Utf8Text {
  std::string text;
  std::string encoding;
  bool legacy = false;    // read in a legacy code page
  bool byChoice = false;  // legacy: the chosen charset rather than the system's
};
Utf8Text SubtitleTextAsUtf8(std::string_view bytes, const std::string& chosenCharset,
                            std::string& note);

}  // namespace qm
