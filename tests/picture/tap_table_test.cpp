/*
 * Checks the fixed-point filter tables that MakeTapTable builds for a scale factor. The tests pin
 * exact rows at unit and half scale, the taps per phase as the scale shrinks, identical tables for
 * any enlargement, and that each phase row sums exactly to TapTable::kUnit. A table holds kPhases
 * rows, and only the first count entries of a row are meaningful.
 */
#include "picture/tap_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace qm {
namespace {

// Copies only the first count taps of one phase, so entries past count never take part in a
// comparison.
std::vector<int> RowOf(const TapTable& table, int phase) {
  return std::vector<int>(table.taps[phase], table.taps[phase] + table.count);
}

// Phase 0 puts the whole 16384 on the second tap and zero elsewhere, so that phase copies a source
// pixel unchanged. Phase 8 is symmetric, with equal inner and outer weights.
TEST(TapTableTest, TellingRowsAtUnitScale) {
  const TapTable table = MakeTapTable(1.0);
  EXPECT_EQ(table.count, 4);
  EXPECT_EQ(RowOf(table, 0), (std::vector<int>{0, 16384, 0, 0}));
  EXPECT_EQ(RowOf(table, 4), (std::vector<int>{-1152, 14208, 3712, -384}));
  EXPECT_EQ(RowOf(table, 8), (std::vector<int>{-1024, 9216, 9216, -1024}));
}

// Halving stretches the three-lobe kernel over twelve taps, negative lobes included.
TEST(TapTableTest, TellingRowAtHalfScale) {
  const TapTable table = MakeTapTable(0.5);
  EXPECT_EQ(table.count, 12);
  EXPECT_EQ(RowOf(table, 0),
            (std::vector<int>{200, 0, -1110, 0, 4994, 8216, 4994, 0, -1110, 0, 200, 0}));
}

TEST(TapTableTest, TapsCoverTheStretchedKernel) {
  struct Case {
    double scale;
    int count;
  };
  const Case cases[] = {{3.0, 4},           {1.0, 4},           {0.9, 8},  {0.5111, 12},
                        {368.0 / 1280, 22}, {160.0 / 1920, 64}, {0.01, 64}};
  for (const Case& c : cases) EXPECT_EQ(MakeTapTable(c.scale).count, c.count) << c.scale;
}

TEST(TapTableTest, EnlargingUsesThePlainKernel) {
  const TapTable plain = MakeTapTable(1.0);
  const TapTable doubled = MakeTapTable(2.0);
  for (int p = 0; p < TapTable::kPhases; ++p) EXPECT_EQ(RowOf(doubled, p), RowOf(plain, p));
}

// The integer sum must equal kUnit exactly, with no rounding slack, at every phase, for scales
// from 3.0 down to 0.05.
TEST(TapTableTest, EveryPhaseSumsToOne) {
  for (double scale : {1.0, 0.9, 0.7666, 0.5111, 0.5, 0.333, 0.19, 0.05, 3.0}) {
    const TapTable table = MakeTapTable(scale);
    for (int p = 0; p < TapTable::kPhases; ++p) {
      int sum = 0;
      for (int v : RowOf(table, p)) sum += v;
      EXPECT_EQ(sum, TapTable::kUnit) << "scale " << scale << " phase " << p;
    }
  }
}

}  // namespace
}  // namespace qm
