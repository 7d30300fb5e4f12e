// The caption's size rules, button placement, hit areas and window shape.
#include "ui/caption_skin.h"

#include <QtTest>

#include "ui/bitmap_button.h"
#include "ui/button_bar.h"
#include "ui/main_window.h"

class CaptionSkinTest : public QObject {
  Q_OBJECT

 private slots:
  // System heights below 26 are raised to 26 and larger ones are kept: 18 and 25 give 26, 31 stays
  // 31.
  void heightRule_data() {
    QTest::addColumn<int>("system");
    QTest::addColumn<int>("expected");
    QTest::newRow("small") << 18 << 26;
    QTest::newRow("25") << 25 << 26;
    QTest::newRow("26") << 26 << 26;
    QTest::newRow("taller") << 31 << 31;
  }
  void heightRule() {
    QFETCH(int, system);
    QFETCH(int, expected);
    QCOMPARE(qm::CaptionHeightFor(system), expected);
  }

  // The cell grows with DPI in these cases: 96 gives 20, 120 gives 25 and 144 gives 30, i.e. 20 ×
  // dpi / 96.
  void glyphCell() {
    QCOMPARE(qm::GlyphCellHeightFor(96), 20);
    QCOMPARE(qm::GlyphCellHeightFor(120), 25);
    QCOMPARE(qm::GlyphCellHeightFor(144), 30);
  }

  void buildPlacesButtonsAndHitAreas() {
    QWidget window;
    window.resize(800, 600);
    qm::CaptionSkin skin;
    // A system height of 20 is raised to 26. DPI 120 gives a glyph cell of 25.
    skin.build(&window, "Title", QIcon(), 20, 120);
    QCOMPARE(skin.height(), 26);
    QCOMPARE(skin.glyphCellHeight(), 25);
    QCOMPARE(skin.bitmap().size(), QSize(800, 26));
    // Buttons are 22 square at y = 2 in the 26-high caption, with the close button 10 pixels from
    // the right. Each further button sits 26 further left: x = 768, 742 and 716.
    const int side = 22;
    QCOMPARE(skin.closeButton()->geometry(), QRect(800 - 10 - side, 2, side, side));
    QCOMPARE(skin.maximizeButton()->geometry(), QRect(800 - 10 - side - 26, 2, side, side));
    QCOMPARE(skin.minimizeButton()->geometry(), QRect(800 - 10 - side - 2 * 26, 2, side, side));
    // x = 3 is the system menu area. y = 26 is the first row below the caption, so it is client
    // area.
    QCOMPARE(skin.hitTest({3, 10}), qm::CaptionSkin::Hit::SystemMenu);
    QCOMPARE(skin.hitTest({300, 10}), qm::CaptionSkin::Hit::Caption);
    QCOMPARE(skin.hitTest({300, 26}), qm::CaptionSkin::Hit::Client);
    // Gradient: edge colour at the ends, middle colour in the middle.
    const QImage bitmap = skin.bitmap().toImage();
    // Row 25 is the caption's last row. Its middle is (240, 240, 240) and its left edge is (180,
    // 180, 180).
    QCOMPARE(bitmap.pixelColor(400, 25), QColor(240, 240, 240));
    QCOMPARE(bitmap.pixelColor(0, 25), QColor(180, 180, 180));
  }

  void captionButtonStates() {
    QPixmap background(22, 22);
    background.fill(QColor(230, 230, 230));
    const auto images = qm::CaptionButtonImages(background, qm::CaptionGlyph::Close, 26, 20);
    // Normal has no frame; pressed is sunken (dark top-left); hover raised (white top-left).
    QCOMPARE(images[0].toImage().pixelColor(0, 0), QColor(230, 230, 230));
    QCOMPARE(images[1].toImage().pixelColor(0, 0), QColor(Qt::black));
    QCOMPARE(images[1].toImage().pixelColor(21, 21), QColor(Qt::white));
    QCOMPARE(images[2].toImage().pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(images[2].toImage().pixelColor(21, 21), QColor(Qt::black));
    // The glyph is drawn in the middle.
    QCOMPARE(images[0].toImage().pixelColor(11, 11), QColor(Qt::black));
  }

  void windowRegionRoundsTopCornersOnly() {
    const QRegion region = qm::CaptionWindowRegion(800, 600);
    // Only the two top corners are cut away. (10, 0), (0, 10) and both bottom corners stay inside.
    QVERIFY(!region.contains(QPoint(0, 0)));
    QVERIFY(!region.contains(QPoint(799, 0)));
    QVERIFY(region.contains(QPoint(10, 0)));
    QVERIFY(region.contains(QPoint(0, 10)));
    QVERIFY(region.contains(QPoint(0, 599)));
    QVERIFY(region.contains(QPoint(799, 599)));
  }

  void mainWindowFollowsCaptionHeight() {
    qm::DesktopHooks hooks;
    // A system height of 40 is above 26, so the caption keeps it. The button bar starts at y = 40
    // and is 32 high.
    hooks.systemCaptionHeight = 40;
    hooks.dpiX = 120;
    qm::MainWindow window(qm::ConversionSettings{}, hooks);
    QCOMPARE(window.caption().height(), 40);
    QCOMPARE(window.caption().glyphCellHeight(), 25);
    QCOMPARE(window.buttonBar()->geometry().top(), 40);
    QCOMPARE(window.buttonBar()->height(), 32);
  }
};

QTEST_MAIN(CaptionSkinTest)
#include "caption_skin_test.moc"
