// The About box shows the version the project is built as.
#include "ui/about_dialog.h"

#include <QLabel>
#include <QtTest>

class AboutDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTheProjectVersion() {
    qm::AboutDialog dialog(nullptr, [](const QUrl&) {});
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
    QVERIFY2(texts.contains(QStringLiteral("Version " QM_PROJECT_VERSION)),
             qPrintable(texts.join(QStringLiteral(" | "))));
  }
};

QTEST_MAIN(AboutDialogTest)
#include "about_dialog_test.moc"
