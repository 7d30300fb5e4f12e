// The movie-level metadata atom byte for byte, built here from its layout: the "uuid"
// header, "MTDT" and its four entries with UTF-16 big-endian texts.
#include "mp4/movie_metadata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mp4/output_buffer.h"
#include "mp4_test_util.h"
#include "support/psp_title_reader.h"

namespace qm {
namespace {

using test::Bytes;
using test::SparseMemoryStream;

// The date every case writes; ExpectedAtom spells it out as "2026/12/13 05:07:09", so the two must
// change together.
const LocalDateTime kDate{2026, 12, 13, 5, 7, 9};
constexpr char kProgram[] = "QM 1.0";

// A text entry: its size, the type, "eng", UTF-16 (1), the units and a zero unit.
Bytes TextEntry(uint32_t type, const std::vector<uint16_t>& units) {
  Bytes b;
  // The size counts the 10 fixed bytes (size 2, type 4, language 2, encoding 2), two bytes per
  // unit and the closing zero unit; the 17 units of "Holiday in Lisbon" give 10 + 34 + 2 = 46
  // (0x2E).
  b.be16(static_cast<uint32_t>(10 + 2 * units.size() + 2)).be32(type).be16(0x15C7).be16(1);
  for (uint16_t u : units) b.be16(u);
  return b.be16(0);
}

// Widens each char to one unit, so it gives the right units only for ASCII text.
std::vector<uint16_t> Ascii(const std::string& text) {
  return std::vector<uint16_t>(text.begin(), text.end());
}

Bytes ExpectedAtom(const std::vector<uint16_t>& titleUnits) {
  Bytes entries;
  entries.add(TextEntry(1, titleUnits));
  entries.add(TextEntry(3, Ascii("2026/12/13 05:07:09")));
  entries.add(TextEntry(4, Ascii(kProgram)));
  // The fourth entry has a fixed 12 bytes: size 12, type 0x0B, the language, encoding 0 and two
  // raw bytes, with no text units and no terminating zero.
  entries.be16(12).be32(0x0B).be16(0x15C7).be16(0).raw({0x02, 0x1C});
  Bytes mtdt;
  // The MTDT box size is its own 10 bytes (size 4, tag 4, count 2) plus the entries; the count 4
  // must match the four entries added above.
  mtdt.be32(static_cast<uint32_t>(10 + entries.size())).tag("MTDT").be16(4).add(entries);
  Bytes b;
  // The 24 header bytes are the size, "uuid" and a 16-byte identifier made of "USMT" and the
  // twelve raw bytes below.
  b.be32(static_cast<uint32_t>(24 + mtdt.size())).tag("uuid").tag("USMT");
  b.raw({0x21, 0xD2, 0x4F, 0xCE, 0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40});
  return b.add(mtdt);
}

// Runs the real writer into an in-memory sparse file and returns every byte of it; the flush is
// needed because OutputBuffer keeps bytes until it fills or is flushed.
std::vector<uint8_t> Written(const std::string& title, const LocalDateTime& date = kDate) {
  auto file = std::make_shared<SparseMemoryStream::Shared>();
  SparseMemoryStream stream(file);
  OutputBuffer out(stream);
  WriteMovieMetadata(out, MovieMetadata{title, date, kProgram});
  out.flush();
  return SparseMemoryStream::read(*file, 0, file->size);
}

TEST(MovieMetadata, AtomForEveryKindOfTitle) {
  struct Case {
    const char* what;
    std::string title;
    std::vector<uint16_t> units;
    std::string readBack;  // the title a reader of the movie finds
  };
  // 59 'a's plus one surrogate pair are 60 code points in 61 units; the input's second pair would
  // be the 61st code point and is dropped whole, not split in half.
  std::vector<uint16_t> sixty(59, 'a');
  sixty.insert(sixty.end(), {0xD83C, 0xDFAC});
  // In the malformed case each bad byte becomes one U+FFFD: the stray 0xFF, the lead byte 0xC3 cut
  // short by 'C', and each of the three bytes of the encoded surrogate. In the control case the
  // newline becomes one space and the leading blanks and trailing tab and space are dropped.
  const Case cases[] = {
      {"Latin", "Holiday in Lisbon", Ascii("Holiday in Lisbon"), "Holiday in Lisbon"},
      {"accents",
       "Caf\xC3\xA9 \xC3\xA0 la plage",
       {'C', 'a', 'f', 0xE9, ' ', 0xE0, ' ', 'l', 'a', ' ', 'p', 'l', 'a', 'g', 'e'},
       "Caf\xC3\xA9 \xC3\xA0 la plage"},
      {"outside the BMP",
       "Film \xF0\x9F\x8E\xAC",
       {'F', 'i', 'l', 'm', ' ', 0xD83C, 0xDFAC},
       "Film \xF0\x9F\x8E\xAC"},
      {"cut at 60 code points, a surrogate pair kept whole",
       std::string(59, 'a') + "\xF0\x9F\x8E\xAC\xF0\x9F\x8E\xAC", sixty,
       std::string(59, 'a') + "\xF0\x9F\x8E\xAC"},
      {"malformed UTF-8, a truncated sequence, an encoded surrogate",
       "A\xFF"
       "B\xC3"
       "C\xED\xA0\x80",
       {'A', 0xFFFD, 'B', 0xFFFD, 'C', 0xFFFD, 0xFFFD, 0xFFFD},
       "A\xEF\xBF\xBD"
       "B\xEF\xBF\xBD"
       "C\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"control characters and blanks at the ends", "  Line 1\nLine 2\t ", Ascii("Line 1 Line 2"),
       "Line 1 Line 2"},
      {"empty", "", {}, ""},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = Written(c.title);
    EXPECT_EQ(bytes, ExpectedAtom(c.units).v) << c.what;
    // The reader walks a movie atom; wrap the atom in one.
    Bytes movie = test::Atom("moov", Bytes{bytes});
    // The reader returns UTF-8, so each 0xFFFD unit comes back as the three bytes EF BF BD.
    EXPECT_EQ(test::ReadMovieTitle(movie.v), c.readBack) << c.what;
  }
}

TEST(MovieMetadata, TitleEntryMatchesThePspsOwnBytes) {
  const std::vector<uint8_t> bytes = Written("Holiday in Lisbon");
  // Offset 34 is 24 bytes of uuid header plus 10 of MTDT header, where the title entry starts:
  // size 0x002E, type 1, language, encoding 1, then 'H' as 00 48.
  const std::vector<uint8_t> entryStart = {0x00, 0x2E, 0, 0, 0, 1, 0x15, 0xC7, 0, 1, 0, 'H'};
  ASSERT_GT(bytes.size(), 34 + entryStart.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 34, bytes.begin() + 34 + 12), entryStart);
}

TEST(MovieMetadata, DateIsWrittenAsGivenAndClampedIntoRange) {
  EXPECT_EQ(DateText(kDate), "2026/12/13 05:07:09");
  EXPECT_EQ(DateText({1999, 1, 2, 23, 59, 59}), "1999/01/02 23:59:59");
  // Each field is clamped on its own: year 123456 to 9999, month 13 to 12, day 0 to 1, hour 24 to
  // 23, minute -1 to 0 and second 60 to 59.
  EXPECT_EQ(DateText({123456, 13, 0, 24, -1, 60}), "9999/12/01 23:00:59");
}

}  // namespace
}  // namespace qm
