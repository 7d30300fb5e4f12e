/*
 * Table-driven tests of the settings rules. They cover the video bitrate entry, chosen from the
 * list or typed, with a ceiling that depends on the codec. They cover the resolution text, whose
 * sides are rounded up to multiples of eight and kept under a pixel ceiling. They also cover the
 * combined dialog check, which tests the bitrate first, the check on stored sizes, and the
 * lowering of a stored bitrate when the codec changes. Each row is wrapped in SCOPED_TRACE so that
 * a failure names its input.
 */
#include "settings/setting_rules.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

constexpr VideoCodec kH264 = VideoCodec::H264;
constexpr VideoCodec kMpeg4 = VideoCodec::Mpeg4;

TEST(VideoBitrateRuleTest, TableOfCases) {
  struct Case {
    // A listIndex of -1 means no list entry was chosen, so the text is read. The cases show that
    // an index of an offered entry is stored as is, and that typed text naming an offered entry is
    // stored as that entry's index. For example, "512 kbps" becomes 2. A plain number is stored as
    // kbit/s, from 50 up to 768 for H.264 and up to 2147483 for MPEG-4.
    int listIndex;
    const char* text;
    VideoCodec codec;
    bool ok;
    int32_t stored;
  } cases[] = {
      {2, "512 kbps", kH264, true, 2},  // a chosen entry is stored as its index
      {-1, "512 kbps", kMpeg4, true, 2},
      {-1, " 768 kbps ", kH264, true, 5},
      {5, "", kMpeg4, true, 5},
      {-1, "1000", kMpeg4, true, 1000},
      {-1, "1000", kH264, false, 0},
      {-1, "768", kH264, true, 768},
      {-1, "769", kH264, false, 0},
      {-1, "49", kMpeg4, false, 0},
      {-1, "49", kH264, false, 0},
      {-1, "50", kH264, true, 50},
      {-1, "300 kbps", kH264, true, 300},
      {-1, "  300kbps", kMpeg4, true, 300},
      {-1, "-300", kMpeg4, false, 0},
      {-1, "", kMpeg4, false, 0},
      {-1, "fast", kMpeg4, false, 0},
      {-1, "99999999999999999999", kMpeg4, false, 0},
      {-1, "2147483", kMpeg4, true, 2147483},
      {-1, "2147484", kMpeg4, false, 0},
      {6, "900 kbps", kMpeg4, true, 900},  // not an offered entry: read as typed
  };
  // The accepted MPEG-4 ceiling, 2147483, is the largest kbit/s value whose count in bit/s (times
  // 1000 = 2147483000) still fits a signed 32-bit integer. The row with 2147484 is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.listIndex << " \"" << c.text << "\" codec " << ToInt(c.codec));
    const BitrateCheck r = CheckVideoBitrate(c.listIndex, c.text, c.codec);
    EXPECT_EQ(r.ok, c.ok);
    // Only a success fixes the stored value and an empty message. A failure checks just the
    // message, which names the range of the codec that was asked for.
    if (c.ok) {
      EXPECT_EQ(r.videoBitrate, c.stored);
      EXPECT_EQ(r.message, "");
    } else {
      EXPECT_EQ(r.message, c.codec == kH264
                               ? "The video bitrate must be between 50 and 768 kbit/s"
                               : "The video bitrate must be between 50 and 2147483 kbit/s");
    }
  }
}

// The cases show that each side is rounded up to a multiple of 8, so 100x100 becomes 104x104 and
// 479x265 becomes 480x272. The area must then be at most 76800, except for exactly 480x272. The
// row 330x240 rounds to 336x240 = 80640 and is refused. The separator is x or X, spaces before a
// number are skipped, and trailing text is ignored.
TEST(ResolutionRuleTest, TableOfCases) {
  struct Case {
    const char* text;
    bool ok;
    int32_t width;
    int32_t height;
  } cases[] = {
      {"320x240", true, 320, 240},
      {"100x100", true, 104, 104},
      {"368x208", true, 368, 208},
      {"1x1", true, 8, 8},
      {" 160x 120", true, 160, 120},
      {"160X120", true, 160, 120},
      {"320x240 pixels", true, 320, 240},
      {"480x272", true, 480, 272},  // full screen: the one size beyond 76 800 pixels
      {"479x265", true, 480, 272},
      {"488x272", false, 0, 0},
      {"480x280", false, 0, 0},
      {"272x480", false, 0, 0},
      {"330x240", false, 0, 0},  // 336 x 240 = 80640
      {"320x241", false, 0, 0},
      {"320", false, 0, 0},
      {"320 240", false, 0, 0},
      {"320*240", false, 0, 0},
      {"x240", false, 0, 0},
      {"", false, 0, 0},
      {"0x240", false, 0, 0},
      {"-8x-8", false, 0, 0},  // positive area, unusable sides
      {"-320x240", false, 0, 0},
      {"320x-1", false, 0, 0},
      {"99999999999x99999999999", false, 0, 0},
      {"65536x65536", false, 0, 0},  // the area would wrap in 32 bits
      // Only the first 31 characters are read.
      {"                            320x240", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ResolutionCheck r = CheckResolutionText(c.text);
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(r.width, c.width);
      EXPECT_EQ(r.height, c.height);
    } else {
      // Every refusal, whether the text is malformed or out of range, gives the same range
      // message.
      EXPECT_EQ(r.message, kResolutionRangeMessage);
    }
  }
}

TEST(DialogRuleTest, BitrateIsCheckedBeforeResolution) {
  // Both entries are invalid here: 1000 exceeds the H.264 ceiling and 999x999 exceeds the area.
  // The bitrate message wins, which shows the order of the checks.
  DialogCheck r = CheckDialogEntries(kH264, -1, "1000", "999x999");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "The video bitrate must be between 50 and 768 kbit/s");

  // With a valid bitrate of 700, the resolution check is reached and its message surfaces.
  r = CheckDialogEntries(kH264, -1, "700", "999x999");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, kResolutionRangeMessage);

  // On success the result carries both the stored bitrate index and the rounded size.
  r = CheckDialogEntries(kMpeg4, 2, "", "100x100");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.videoBitrate, 2);
  EXPECT_EQ(r.width, 104);
  EXPECT_EQ(r.height, 104);
}

// No rounding takes place here. 100x100 fails because its sides are not multiples of 8, and 8x9600
// = 76800 passes while 8x9608 = 76864 does not, so the ceiling is on the area and not on either
// side.
TEST(SizeRuleTest, InvariantsOfStoredSizes) {
  EXPECT_TRUE(IsPictureSizeAllowed(368, 208));
  EXPECT_TRUE(IsPictureSizeAllowed(8, 9600));
  EXPECT_FALSE(IsPictureSizeAllowed(8, 9608));
  EXPECT_FALSE(IsPictureSizeAllowed(100, 100));
  EXPECT_FALSE(IsPictureSizeAllowed(-8, -8));
  EXPECT_FALSE(IsPictureSizeAllowed(0, 8));
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// A change of format keeps what the new format allows and says what it had to change.
TEST(FormatSwitchRuleTest, KeepsValidBitratesAndNamesTheOneItLowers) {
  // The stored value uses the same encoding as the bitrate rule: small values are list indexes,
  // larger ones are typed kbit/s. Only a value above 768 kbit/s on a switch to H.264 changes. It
  // becomes index 5, and the message names the old rate in kbit/s.
  struct Case {
    int32_t stored;
    VideoCodec to;
    int32_t kept;
    const char* message;
  } cases[] = {
      {5, kH264, 5, ""},      // "768 kbps" is allowed by both
      {768, kH264, 768, ""},  // a typed 768 too
      {300, kH264, 300, ""},
      {1000, kMpeg4, 1000, ""},  // MPEG-4 has no ceiling of its own
      {7, kMpeg4, 7, ""},
      {1000, kH264, 5,
       "The video bitrate of 1000 kbit/s is more than H.264 allows on the PSP: it is now 768 "
       "kbit/s."},
      {7, kH264, 5,  // a table entry beyond the list: 1152 kbit/s
       "The video bitrate of 1152 kbit/s is more than H.264 allows on the PSP: it is now 768 "
       "kbit/s."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << " to " << ToInt(c.to));
    const FormatSwitch r = AdaptVideoBitrateToCodec(c.stored, c.to);
    EXPECT_EQ(r.videoBitrate, c.kept);
    EXPECT_EQ(r.message, c.message);
  }
}

}  // namespace
}  // namespace qm
