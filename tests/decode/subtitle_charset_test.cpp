/*
 * Checks how subtitle bytes are classified, which legacy code page a locale implies, and how text
 * is turned into UTF-8 with a note. The same text in four encodings is shared by the detection and
 * conversion tables, and the locale variables are set with test::EnvVar objects so the system code
 * page seen by the code is fixed within a test.
 */
#include "decode/subtitle_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "support/media_fixtures.h"

namespace qm {
namespace {

// "Café crème" as each encoding stores it.
const std::string kUtf8 = "Caf\xC3\xA9 cr\xC3\xA8me\n";
const std::string kLatin1 = "Caf\xE9 cr\xE8me\n";
// The length is given because these strings hold NUL bytes, which would end a string built from a
// plain char pointer; 11 characters at 2 bytes each make 22.
const std::string kUtf16Le = std::string("C\0a\0f\0\xE9\0 \0c\0r\0\xE8\0m\0e\0\n\0", 22);
const std::string kUtf16Be = std::string("\0C\0a\0f\0\xE9\0 \0c\0r\0\xE8\0m\0e\0\n", 22);

// Expected: a byte-order mark is reported by its size (3 for UTF-8, 2 for UTF-16), UTF-16 is also
// recognised without one, malformed UTF-8 such as an overlong or cut-short sequence is Legacy,
// container bytes are Binary, and empty input counts as UTF-8.
TEST(SubtitleCharset, TheEncodingIsToldFromTheBytes) {
  const struct {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
    size_t markBytes;
  } cases[] = {
      {"ascii", "1\n00:00:01,000 --> 00:00:02,000\nHello\n", TextEncoding::Utf8, 0},
      {"utf-8", kUtf8, TextEncoding::Utf8, 0},
      {"utf-8 with mark", "\xEF\xBB\xBF" + kUtf8, TextEncoding::Utf8, 3},
      {"utf-16le with mark", "\xFF\xFE" + kUtf16Le, TextEncoding::Utf16LE, 2},
      {"utf-16be with mark", "\xFE\xFF" + kUtf16Be, TextEncoding::Utf16BE, 2},
      {"utf-16le without", kUtf16Le, TextEncoding::Utf16LE, 0},
      {"utf-16be without", kUtf16Be, TextEncoding::Utf16BE, 0},
      {"latin-1", kLatin1, TextEncoding::Legacy, 0},
      {"overlong utf-8", "Caf\xC1\xA9", TextEncoding::Legacy, 0},
      {"utf-8 cut short", "Caf\xC3", TextEncoding::Legacy, 0},
      {"a container", std::string("\x1A\x45\xDF\xA3\x01\0\0\0\0\0\0\x23\x42\x86\x81\x01", 16),
       TextEncoding::Binary, 0},
      {"empty", "", TextEncoding::Utf8, 0},
  };
  for (const auto& c : cases) {
    const DetectedEncoding detected = DetectTextEncoding(c.bytes);
    EXPECT_EQ(detected.encoding, c.encoding) << c.name;
    EXPECT_EQ(detected.markBytes, c.markBytes) << c.name;
  }
}

// A code page named after the dot is used as given unless it is UTF-8, otherwise the language
// decides; C, POSIX and unknown sets fall back to CP1252.
TEST(SubtitleCharset, TheSystemLanguageGivesTheLegacyCodePage) {
  const struct {
    const char* locale;
    const char* charset;
  } cases[] = {
      {"C", "CP1252"},
      {"POSIX", "CP1252"},
      {"en_US.UTF-8", "CP1252"},
      {"fr_FR@euro", "CP1252"},
      {"ru_RU.UTF-8", "CP1251"},
      {"pl_PL.utf8", "CP1250"},
      {"el_GR.UTF-8", "CP1253"},
      {"ja_JP.UTF-8", "SHIFT_JIS"},
      {"zh_CN.UTF-8", "GB18030"},
      {"zh_TW.UTF-8", "BIG5"},
      {"de_DE.ISO-8859-1", "ISO-8859-1"},
      {"ru_RU.KOI8-R", "KOI8-R"},
      {"xx_YY.no-such-set", "CP1252"},
  };
  for (const auto& c : cases) EXPECT_EQ(LegacyCharsetOfLocale(c.locale), c.charset) << c.locale;

  // LC_ALL is cleared so that it cannot override the other two.
  const test::EnvVar all("LC_ALL", std::nullopt);
  const test::EnvVar type("LC_CTYPE", "uk_UA.UTF-8");
  const test::EnvVar lang("LANG", "de_DE.UTF-8");
  EXPECT_EQ(SystemLegacyCharset(), "CP1251") << "LC_CTYPE comes before LANG";
}

TEST(SubtitleCharset, TextBecomesUtf8AndTheNoteSaysHow) {
  // With LC_ALL set to a French locale, rows that choose no charset expect the system code page
  // CP1252.
  const test::EnvVar all("LC_ALL", "fr_FR.UTF-8");
  const struct {
    const char* name;
    std::string bytes;
    std::string chosen;
    std::string text;
    std::string encoding;
    bool legacy;
    std::string note;
  } cases[] = {
      {"utf-8 stays", kUtf8, "", kUtf8, "UTF-8", false, ""},
      {"its mark goes", "\xEF\xBB\xBF" + kUtf8, "CP1251", kUtf8, "UTF-8", false, ""},
      {"utf-16 whatever is chosen", "\xFF\xFE" + kUtf16Le, "CP1251", kUtf8, "UTF-16LE", false, ""},
      {"latin-1 by the system", kLatin1, "", kUtf8, "CP1252", true, ""},
      {"cyrillic by choice", "\xCF\xF0\xE8\xE2\xE5\xF2", "CP1251",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "CP1251", true, ""},
      {"unknown choice falls back", kLatin1, "klingon-8", kUtf8, "CP1252", true,
       "the character set \"klingon-8\" is unknown"},
      // 0x81 is not defined in CP1252.
      {"undefined byte", "a\x81z", "", "a\xEF\xBF\xBDz", "CP1252", true, ""},
  };
  for (const auto& c : cases) {
    std::string note;
    // The chosen charset only applies to Legacy text, so UTF-8 and UTF-16 rows ignore their
    // CP1251; marks are dropped, an unknown choice falls back to the system code page and is named
    // in the note, and an undefined byte is replaced instead of failing.
    const Utf8Text text = SubtitleTextAsUtf8(c.bytes, c.chosen, note);
    EXPECT_EQ(text.text, c.text) << c.name;
    EXPECT_EQ(text.encoding, c.encoding) << c.name;
    EXPECT_EQ(text.legacy, c.legacy) << c.name;
    EXPECT_EQ(note, c.note) << c.name;
  }
}

}  // namespace
}  // namespace qm
