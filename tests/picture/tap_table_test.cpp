#include "picture/tap_table.h"

#include <gtest/gtest.h>

#include <array>

namespace qm {
namespace {

using Row = std::array<int, 4>;

Row RowOf(const TapTable& table, int phase) {
  const int16_t* t = table.taps[phase];
  return {t[0], t[1], t[2], t[3]};
}

TEST(TapTableTest, TellingRowsAtUnitScale) {
  const TapTable table = MakeTapTable(1.0);
  EXPECT_EQ(RowOf(table, 0), (Row{0, 256, 0, 0}));
  EXPECT_EQ(RowOf(table, 4), (Row{-18, 222, 58, -6}));
  EXPECT_EQ(RowOf(table, 8), (Row{-16, 144, 144, -16}));
  EXPECT_EQ(RowOf(table, 12), (Row{-6, 58, 222, -18}));
}

TEST(TapTableTest, TellingRowsAtHalfScale) {
  const TapTable table = MakeTapTable(0.5);
  EXPECT_EQ(RowOf(table, 0), (Row{68, 120, 68, 0}));
  EXPECT_EQ(RowOf(table, 8), (Row{27, 101, 101, 27}));
}

TEST(TapTableTest, EnlargingUsesThePlainKernel) {
  const TapTable plain = MakeTapTable(1.0);
  const TapTable doubled = MakeTapTable(2.0);
  for (int p = 0; p < TapTable::kPhases; ++p) EXPECT_EQ(RowOf(doubled, p), RowOf(plain, p));
}

TEST(TapTableTest, EveryPhaseSumsTo256) {
  for (double scale : {1.0, 0.9, 0.7666, 0.5111, 0.5, 0.333, 0.19, 0.05, 3.0}) {
    const TapTable table = MakeTapTable(scale);
    for (int p = 0; p < TapTable::kPhases; ++p) {
      const Row r = RowOf(table, p);
      EXPECT_EQ(r[0] + r[1] + r[2] + r[3], 256) << "scale " << scale << " phase " << p;
    }
  }
}

}  // namespace
}  // namespace qm
