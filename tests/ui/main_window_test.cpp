// The queue commands, the enabling rules and the output folder of the main window.
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "ui/bitmap_button.h"
#include "ui/button_bar.h"
#include "ui/caption_skin.h"
#include "ui/command_ids.h"
#include "ui/queue_list.h"

using qm::MainWindow;

namespace {

void Touch(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
}

QStringList Column(const MainWindow& window, int column) {
  QStringList texts;
  for (int row = 0; row < window.RowCount(); ++row) texts << window.RowText(row, column);
  return texts;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir temp_;
  std::unique_ptr<MainWindow> window_;
  QString chosenFolder_;
  QStringList chosenFiles_;
  QList<QUrl> openedUrls_;

  QString Path(const QString& name) const { return temp_.filePath(name); }

  void AddRows(const QStringList& names) {
    for (const QString& name : names) window_->AddFile(Path(name));
  }
  void Focus(int row) {
    window_->queueList()->setCurrentItem(window_->queueList()->topLevelItem(row));
  }

 private slots:
  void initTestCase() {
    QVERIFY(temp_.isValid());
    qputenv("QUILLMARSH_SETTINGS", Path("settings.ini").toLocal8Bit());
  }

  void init() {
    qm::ConversionSettings settings;
    settings.outputFolder = Path("out/").toStdString();
    qm::DesktopHooks hooks;
    hooks.chooseFolder = [this](QWidget*, const QString&) { return chosenFolder_; };
    hooks.chooseFiles = [this](QWidget*) { return chosenFiles_; };
    hooks.openUrl = [this](const QUrl& url) { openedUrls_.push_back(url); };
    window_ = std::make_unique<MainWindow>(settings, hooks);
    QApplication::clipboard()->clear();
  }
  void cleanup() { window_.reset(); }

  void outputNames_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("extension replaced") << "clip.avi"
                                        << "clip.mp4";
    QTest::newRow("no extension") << "clip"
                                  << "clip.mp4";
    QTest::newRow("last dot only") << "my.holiday.mkv"
                                   << "my.holiday.mp4";
    QTest::newRow("already mp4") << "clip.MP4"
                                 << "clip.mp4";
    QTest::newRow("hidden name") << ".clip"
                                 << ".clip.mp4";
  }
  void outputNames() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(qm::OutputNameFor(input), output);
  }

  void addFileRows() {
    AddRows({"clip.avi", "clip", "clip.avi"});
    QCOMPARE(Column(*window_, qm::kColumnInput), QStringList({"clip.avi", "clip", "clip.avi"}));
    QCOMPARE(Column(*window_, qm::kColumnOutput),
             QStringList({"clip.mp4", "clip.mp4", "clip.mp4"}));
    QCOMPARE(Column(*window_, qm::kColumnStatus), QStringList({"", "", ""}));
    QCOMPARE(window_->Entry(1)->inputPath, Path("clip").toStdString());
    QCOMPARE(window_->Entry(2)->inputPath, Path("clip.avi").toStdString());
    QVERIFY(window_->Entry(0) != window_->Entry(2));
  }

  void addFilesTakesEveryChosenFile() {
    chosenFiles_ = {Path("b.mkv"), Path("a.avi")};
    window_->RunCommand(qm::kCmdAddFiles);
    QCOMPARE(Column(*window_, qm::kColumnInput), QStringList({"b.mkv", "a.avi"}));
    chosenFiles_.clear();  // the dialog cancelled
    window_->RunCommand(qm::kCmdAddFiles);
    QCOMPARE(window_->RowCount(), 2);
  }

  void dropFolderAddsItsVisibleFilesOnly() {
    QDir(temp_.path()).mkpath("drop/sub");
    for (const char* name : {"drop/b.avi", "drop/a.txt", "drop/noext", "drop/.hidden.avi",
                             "drop/sub/deep.avi", "loose.wmv"}) {
      Touch(Path(name));
    }
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Path("drop")), QUrl::fromLocalFile(Path("loose.wmv"))});
    QWidget* target = window_->queueList()->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QCOMPARE(Column(*window_, qm::kColumnInput),
             QStringList({"a.txt", "b.avi", "noext", "loose.wmv"}));
    QCOMPARE(window_->Entry(1)->inputPath, Path("drop/b.avi").toStdString());
  }

  void pasteFileManagerFormats_data() {
    QTest::addColumn<bool>("gnomeFormat");
    QTest::newRow("text/uri-list") << false;
    QTest::newRow("x-special/gnome-copied-files") << true;
  }
  void pasteFileManagerFormats() {
    QFETCH(bool, gnomeFormat);
    QDir(temp_.path()).mkpath("paste/sub");
    Touch(Path("paste/one.avi"));
    Touch(Path("paste/sub/two.avi"));
    Touch(Path("single.mkv"));
    const QList<QUrl> urls = {QUrl::fromLocalFile(Path("paste")),
                              QUrl::fromLocalFile(Path("single.mkv"))};
    auto mime = std::make_unique<QMimeData>();
    if (gnomeFormat) {
      mime->setData("x-special/gnome-copied-files",
                    ("copy\n" + urls[0].toString() + "\n" + urls[1].toString()).toUtf8());
    } else {
      mime->setUrls(urls);
    }
    QApplication::clipboard()->setMimeData(mime.release());
    QVERIFY(window_->IsCommandEnabled(qm::kCmdPasteFiles));
    window_->RunCommand(qm::kCmdPasteFiles);
    QCOMPARE(Column(*window_, qm::kColumnInput), QStringList({"one.avi", "single.mkv"}));

    QApplication::clipboard()->setText("not a file list");
    QVERIFY(!window_->IsCommandEnabled(qm::kCmdPasteFiles));
  }

  void deleteRows() {
    AddRows({"a.avi", "b.avi", "c.avi", "d.avi"});
    window_->queueList()->topLevelItem(1)->setSelected(true);
    window_->queueList()->topLevelItem(3)->setSelected(true);
    window_->DeleteFiles();
    QCOMPARE(Column(*window_, qm::kColumnInput), QStringList({"a.avi", "c.avi"}));
    window_->queueList()->clearSelection();
    window_->DeleteFiles();
    QCOMPARE(window_->RowCount(), 0);
    QVERIFY(!window_->IsCommandEnabled(qm::kCmdDeleteFiles));
    QVERIFY(!window_->IsCommandEnabled(qm::kCmdClearAll));
    QVERIFY(!window_->IsCommandEnabled(qm::kCmdStartConvert));
  }

  void moveAtTheEndsChangesNothing() {
    AddRows({"a.avi", "b.avi", "c.avi"});
    QVERIFY(!window_->IsCommandEnabled(qm::kCmdMoveUp));  // no focused row
    QVERIFY(!window_->IsCommandEnabled(qm::kCmdMoveDown));
    Focus(0);
    QVERIFY(!window_->IsCommandEnabled(qm::kCmdMoveUp));
    QVERIFY(window_->IsCommandEnabled(qm::kCmdMoveDown));
    window_->MoveUp();
    window_->RunCommand(qm::kCmdMoveUp);
    Focus(2);
    QVERIFY(window_->IsCommandEnabled(qm::kCmdMoveUp));
    QVERIFY(!window_->IsCommandEnabled(qm::kCmdMoveDown));
    window_->MoveDown();
    window_->RunCommand(qm::kCmdMoveDown);
    window_->SwapRows(0, 3);
    window_->SwapRows(-1, 0);
    QCOMPARE(Column(*window_, qm::kColumnInput), QStringList({"a.avi", "b.avi", "c.avi"}));
  }

  void moveCarriesEntrySelectionAndFocus() {
    AddRows({"a.avi", "b.avi", "c.avi"});
    qm::QueueEntry* entryC = window_->Entry(2);
    Focus(2);
    window_->RunCommand(qm::kCmdMoveUp);
    window_->RunCommand(qm::kCmdMoveUp);
    QCOMPARE(Column(*window_, qm::kColumnInput), QStringList({"c.avi", "a.avi", "b.avi"}));
    QCOMPARE(window_->Entry(0), entryC);
    QCOMPARE(window_->queueList()->currentIndex().row(), 0);
    QVERIFY(window_->queueList()->topLevelItem(0)->isSelected());
    QVERIFY(!window_->IsCommandEnabled(qm::kCmdMoveUp));
    window_->RunCommand(qm::kCmdMoveDown);
    QCOMPARE(Column(*window_, qm::kColumnInput), QStringList({"a.avi", "c.avi", "b.avi"}));
    QCOMPARE(window_->queueList()->currentIndex().row(), 1);
  }

  void convertingFlagRules() {
    AddRows({"a.avi", "b.avi"});
    Focus(0);
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls({QUrl::fromLocalFile(Path("a.avi"))});
    QApplication::clipboard()->setMimeData(mime.release());
    QVERIFY(window_->IsCommandEnabled(qm::kCmdStartConvert));
    QVERIFY(!window_->IsCommandEnabled(qm::kCmdCancelConvert));

    window_->SetConverting(true);
    for (int id : {qm::kCmdAddFiles, qm::kCmdPasteFiles, qm::kCmdMoveUp, qm::kCmdMoveDown,
                   qm::kCmdDeleteFiles, qm::kCmdClearAll, qm::kCmdStartConvert}) {
      QVERIFY2(!window_->IsCommandEnabled(id), qPrintable(QString::number(id)));
      QVERIFY(!window_->buttonBar()->IsEnabled(id) || id == qm::kCmdClearAll);
    }
    for (int id : {qm::kCmdCancelConvert, qm::kCmdOptions, qm::kCmdAbout, qm::kCmdHelpContents,
                   qm::kCmdWebsite, qm::kCmdMainMenu}) {
      QVERIFY2(window_->IsCommandEnabled(id), qPrintable(QString::number(id)));
    }
    QVERIFY(window_->browseButton()->isEnabled());
    // A command that arrives while greyed out does nothing.
    window_->RunCommand(qm::kCmdClearAll);
    QCOMPARE(window_->RowCount(), 2);

    window_->SetConverting(false);
    QVERIFY(window_->IsCommandEnabled(qm::kCmdAddFiles));
    QVERIFY(window_->IsCommandEnabled(qm::kCmdStartConvert));
    QVERIFY(!window_->IsCommandEnabled(qm::kCmdCancelConvert));
  }

  void browseStoresFolderWithTrailingSlash() {
    QDir(temp_.path()).mkpath("chosen");
    chosenFolder_ = Path("chosen");
    window_->browseButton()->click();
    QCoreApplication::sendPostedEvents(window_.get(), qm::CommandEvent::kType);
    const QString expected = Path("chosen/");
    QCOMPARE(window_->outputFolderBox()->text(), expected);
    QCOMPARE(window_->settings().outputFolder, expected.toStdString());
    QFile ini(Path("settings.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(ini.readAll()).contains("OutputFolder=" + expected + "\n"));
    QVERIFY(QDir(Path("chosen/100MNV01")).exists());
    QVERIFY(QDir(Path("chosen/100ANV01")).exists());

    chosenFolder_.clear();  // cancelled: nothing changes
    window_->BrowseOutputFolder();
    QCOMPARE(window_->outputFolderBox()->text(), expected);
  }

  void shortcutsAndButtonsReachCommands() {
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    chosenFiles_ = {Path("x.avi"), Path("y.avi")};
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(window_->RowCount(), 2);
    Focus(1);
    QTest::keyClick(window_->queueList(), Qt::Key_Up);
    QCOMPARE(Column(*window_, qm::kColumnInput), QStringList({"y.avi", "x.avi"}));
    window_->queueList()->topLevelItem(0)->setSelected(true);
    QTest::keyClick(window_->queueList(), Qt::Key_Delete);
    QCOMPARE(Column(*window_, qm::kColumnInput), QStringList({"x.avi"}));
    QTest::keyClick(window_.get(), Qt::Key_F1);
    QCOMPARE(openedUrls_.size(), 1);
    QVERIFY(openedUrls_[0].toString().endsWith("help.html"));

    // Every menu command is in the main menu, the Menu button shows it at its corner.
    int menuItems = 0;
    for (QAction* top : window_->mainMenu()->actions()) {
      for (QAction* item : top->menu()->actions()) {
        if (!item->isSeparator()) ++menuItems;
      }
    }
    QCOMPARE(menuItems, 13);
    const QPoint corner = window_->MainMenuPosition();
    const QRect menuButton = window_->buttonBar()->ButtonRect(9);
    QCOMPARE(corner, window_->buttonBar()->mapToGlobal(menuButton.bottomLeft() + QPoint(0, 1)));

    // The caption's close button posts the close command.
    window_->caption().closeButton()->click();
    QCoreApplication::sendPostedEvents(window_.get(), qm::CommandEvent::kType);
    QVERIFY(!window_->isVisible());
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
