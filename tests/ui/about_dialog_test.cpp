// The About box shows the version and the licence, and the program links to no web page
// that is not configured.
#include "ui/about_dialog.h"

#include <QLabel>
#include <QtTest>

#include "ui/run_dialogs.h"

// Qt Test runs each private slot as a test; the _data slot feeds rows to the slot of the same
// name.
class AboutDialogTest : public QObject {
  Q_OBJECT

  static QStringList Texts(const QWidget& dialog) {
    QStringList texts;
    // findChildren searches nested widgets too, so every label's text is collected.
    for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
    return texts;
  }

 private slots:
  void showsTheProjectVersionAndLicence() {
    qm::AboutDialog dialog(nullptr, [](const QUrl&) {});
    const QStringList texts = Texts(dialog);
    // The joined texts become the failure message.
    QVERIFY2(texts.contains(QStringLiteral("Version " QM_PROJECT_VERSION)),
             qPrintable(texts.join(QStringLiteral(" | "))));
    QVERIFY(texts.join(' ').contains("GPL-2.0-or-later"));
  }

  void linksOnlyToConfiguredPages_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("none configured") << QByteArray();
    QTest::newRow("configured") << QByteArray("https://psp.example.net/");
  }
  void linksOnlyToConfiguredPages() {
    QFETCH(QByteArray, address);
    // The variables are set only while the dialogs are built, so the dialogs must read the
    // addresses then; unsetting them keeps later tests clean.
    qputenv("QUILLMARSH_HOMEPAGE_URL", address);
    qputenv("QUILLMARSH_SUPPORT_URL", address);
    qm::AboutDialog about(nullptr, [](const QUrl&) {});
    qm::FailureNoticeDialog notice(nullptr, [](const QUrl&) {});
    qunsetenv("QUILLMARSH_HOMEPAGE_URL");
    qunsetenv("QUILLMARSH_SUPPORT_URL");
    for (const QWidget* dialog : {static_cast<QWidget*>(&about), static_cast<QWidget*>(&notice)}) {
      const QString all = Texts(*dialog).join(' ');
      // Links appear exactly when an address is configured, and the website sentence appears only
      // in the failure notice in that case.
      QCOMPARE(all.contains("<a "), !address.isEmpty());
      QVERIFY(!all.contains("example.org"));
      QCOMPARE(all.contains("please visit our website"), dialog == &notice && !address.isEmpty());
    }
  }
};

QTEST_MAIN(AboutDialogTest)
#include "about_dialog_test.moc"
