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
#include <QProgressBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <utility>

#include "ui/bitmap_button.h"
#include "ui/button_bar.h"
#include "ui/caption_skin.h"
#include "ui/command_ids.h"
#include "ui/queue_model.h"
#include "ui/status_line.h"

using qm::MainWindow;

namespace {

// Drives a MainWindow through its command ids, keys, drops, clipboard and resizes, then checks the
// queue rows, which commands are enabled, the output folder, the layout and what lands in
// settings.ini. Each test gets a fresh window from init(), built with hooks that return
// chosenFolder_ and chosenFiles_ in place of dialogs and that record opened URLs, while the
// settings file lives in temp_. Buttons and caption glyphs post CommandEvents instead of acting at
// once, so those tests flush them with sendPostedEvents before checking. Touch makes an empty file
// for folder scans and pastes; Column reads one column for every row.
void Touch(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
}

// Reads rowText for every row in queue order, so a whole column compares in one QCOMPARE; an empty
// queue gives an empty list.
QStringList Column(const MainWindow& window, int column) {
  QStringList texts;
  for (int row = 0; row < window.rowCount(); ++row) texts << window.rowText(row, column);
  return texts;
}

}  // namespace

// One window per test lives in window_; the chosen* fields are what the dialog hooks hand back, so
// a test sets them before running a command that would open a dialog.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Holds settings.ini and every file the tests create; it lives as long as the test object, so
  // the settings path set in initTestCase stays valid for every test.
  QTemporaryDir temp_;
  std::unique_ptr<MainWindow> window_;
  // Returned by the chooseFolder hook; an empty string plays a cancelled folder dialog.
  QString chosenFolder_;
  // Returned by the chooseFiles hook; an empty list plays a cancelled file dialog.
  QStringList chosenFiles_;
  // Each URL the window asks the openUrl hook to open is appended here instead of being opened.
  QList<QUrl> openedUrls_;

  // Absolute path under temp_; the file does not have to exist, since rows are added by path
  // alone.
  QString path(const QString& name) const { return temp_.filePath(name); }

  // Adds through addFile one path at a time and ignores its result, so a path already queued is
  // simply not added again.
  void addRows(const QStringList& names) {
    for (const QString& name : names) window_->addFile(path(name));
  }
  // Sets the view's current index on column 0 of the row; the move commands act on this current
  // row, and with none set they are disabled.
  void focus(int row) { window_->queueView()->setCurrentIndex(window_->queue().index(row, 0)); }
  // Adds the row to the selection, as a Ctrl+click does.
  void select(int row) {
    // Select without Clear, so earlier selected rows stay selected and several calls build a
    // multi-row selection.
    window_->queueView()->selectionModel()->select(
        window_->queue().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  bool isSelected(int row) const {
    // Asks with the root parent index; the Rows flag used in select() makes a whole row count as
    // selected.
    return window_->queueView()->selectionModel()->isRowSelected(row, {});
  }

 private slots:
  // Runs once before any window exists, so no window ever reads or writes settings outside temp_.
  void initTestCase() {
    QVERIFY(temp_.isValid());
    qputenv("QUILLMARSH_SETTINGS", path("settings.ini").toLocal8Bit());
  }

  void init() {
    QFile::remove(path("settings.ini"));  // each window starts as on a first start
    qm::ConversionSettings settings;
    settings.outputFolder = path("out/").toStdString();
    qm::DesktopHooks hooks;
    // Each hook returns the field as it is when called, so a test may change the field between
    // commands.
    hooks.chooseFolder = [this](QWidget*, const QString&) { return chosenFolder_; };
    hooks.chooseFiles = [this](QWidget*) { return chosenFiles_; };
    hooks.openUrl = [this](const QUrl& url) { openedUrls_.push_back(url); };
    // The failure notice does nothing here, so no window pops up during a test.
    hooks.failureNotice = [](QWidget*) {};
    window_ = std::make_unique<MainWindow>(settings, hooks);
    // An empty clipboard makes Paste start out disabled in each test.
    QApplication::clipboard()->clear();
  }
  // Destroying the window after each test lets init build a fresh one from defaults.
  void cleanup() { window_.reset(); }

  // Only the last extension is swapped for .mp4 and an upper-case .MP4 is written lower-case; a
  // name that starts with a dot, such as ".clip", is treated as having no extension, giving
  // ".clip.mp4".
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

  // Rows show only the file name while inputPath keeps the full path; the output name follows
  // OutputNameFor alone, so "clip" and "clip.avi" both show "clip.mp4".
  void addFileRows() {
    addRows({"clip.avi", "clip"});
    QCOMPARE(Column(*window_, qm::ColumnInput), QStringList({"clip.avi", "clip"}));
    QCOMPARE(Column(*window_, qm::ColumnOutput), QStringList({"clip.mp4", "clip.mp4"}));
    QCOMPARE(Column(*window_, qm::ColumnStatus), QStringList({"", ""}));
    QCOMPARE(window_->queue().row(1).inputPath, path("clip").toStdString());
    // A file queued already is not queued twice; the status line says so.
    window_->addPaths({path("clip.avi"), path("./clip.avi"), path("other.avi")});
    QCOMPARE(Column(*window_, qm::ColumnInput), QStringList({"clip.avi", "clip", "other.avi"}));
    QCOMPARE(window_->statusLine()->text(),
             QString("2 files are in the queue already; they were not added again."));
    // With a single refused path the status line names the file instead of giving a count.
    window_->addPaths({path("clip")});
    QCOMPARE(window_->statusLine()->text(), QString("clip is in the queue already."));
  }

  // Rows keep the order the dialog returned (b before a), with no sorting.
  void addFilesTakesEveryChosenFile() {
    chosenFiles_ = {path("b.mkv"), path("a.avi")};
    window_->runCommand(qm::CmdAddFiles);
    QCOMPARE(Column(*window_, qm::ColumnInput), QStringList({"b.mkv", "a.avi"}));
    chosenFiles_.clear();  // the dialog cancelled
    window_->runCommand(qm::CmdAddFiles);
    QCOMPARE(window_->rowCount(), 2);
  }

  // Only files with video extensions are taken, with the case ignored (deep.MOV); hidden names,
  // names without an extension and text files are skipped, and subfolders are searched too.
  void dropFolderAddsItsVideoFilesWithSubfolders() {
    QDir(temp_.path()).mkpath("drop/sub");
    for (const char* name : {"drop/b.avi", "drop/a.txt", "drop/noext", "drop/.hidden.avi",
                             "drop/sub/deep.MOV", "drop/sub/notes.txt", "loose.wmv"}) {
      Touch(path(name));
    }
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path("drop")), QUrl::fromLocalFile(path("loose.wmv"))});
    QWidget* target = window_->queueView()->viewport();
    // The view must accept the drag enter; otherwise Qt would not deliver the drop that follows.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // The folder's files come first, its subfolder's next, then the loose file, in the order of
    // the dropped URLs.
    QCOMPARE(Column(*window_, qm::ColumnInput), QStringList({"b.avi", "deep.MOV", "loose.wmv"}));
    QCOMPARE(window_->queue().row(1).inputPath, path("drop/sub/deep.MOV").toStdString());
  }

  // One row per clipboard format a file manager may put there when files are copied.
  void pasteFileManagerFormats_data() {
    QTest::addColumn<bool>("gnomeFormat");
    QTest::newRow("text/uri-list") << false;
    QTest::newRow("x-special/gnome-copied-files") << true;
  }
  void pasteFileManagerFormats() {
    QFETCH(bool, gnomeFormat);
    QDir(temp_.path()).mkpath("paste/sub");
    Touch(path("paste/one.avi"));
    Touch(path("paste/sub/two.avi"));
    Touch(path("single.mkv"));
    const QList<QUrl> urls = {QUrl::fromLocalFile(path("paste")),
                              QUrl::fromLocalFile(path("single.mkv"))};
    auto mime = std::make_unique<QMimeData>();
    // This format is the word "copy" on the first line followed by one URL per line, with no
    // standard URL list set.
    if (gnomeFormat) {
      mime->setData("x-special/gnome-copied-files",
                    ("copy\n" + urls[0].toString() + "\n" + urls[1].toString()).toUtf8());
    } else {
      mime->setUrls(urls);
    }
    // The clipboard takes ownership of the mime data, hence release() instead of leaving it with
    // the unique_ptr.
    QApplication::clipboard()->setMimeData(mime.release());
    QVERIFY(window_->isCommandEnabled(qm::CmdPasteFiles));
    window_->runCommand(qm::CmdPasteFiles);
    QCOMPARE(Column(*window_, qm::ColumnInput), QStringList({"one.avi", "two.avi", "single.mkv"}));

    // Plain text that holds no file URLs turns Paste off again.
    QApplication::clipboard()->setText("not a file list");
    QVERIFY(!window_->isCommandEnabled(qm::CmdPasteFiles));
  }

  // With rows selected, deleteFiles removes only those (rows 1 and 3 leave a and c); with nothing
  // selected it empties the queue, after which the delete, clear and start commands are disabled.
  void deleteRows() {
    addRows({"a.avi", "b.avi", "c.avi", "d.avi"});
    select(1);
    select(3);
    window_->deleteFiles();
    QCOMPARE(Column(*window_, qm::ColumnInput), QStringList({"a.avi", "c.avi"}));
    window_->queueView()->clearSelection();
    window_->deleteFiles();
    QCOMPARE(window_->rowCount(), 0);
    QVERIFY(!window_->isCommandEnabled(qm::CmdDeleteFiles));
    QVERIFY(!window_->isCommandEnabled(qm::CmdClearAll));
    QVERIFY(!window_->isCommandEnabled(qm::CmdStartConvert));
  }

  // Each attempt at the ends leaves the order as it was: moving row 0 up, moving the last row
  // down, and swapping with index 3 in a three-row queue or with index -1.
  void moveAtTheEndsChangesNothing() {
    addRows({"a.avi", "b.avi", "c.avi"});
    QVERIFY(!window_->isCommandEnabled(qm::CmdMoveUp));  // no focused row
    QVERIFY(!window_->isCommandEnabled(qm::CmdMoveDown));
    focus(0);
    QVERIFY(!window_->isCommandEnabled(qm::CmdMoveUp));
    QVERIFY(window_->isCommandEnabled(qm::CmdMoveDown));
    window_->moveUp();
    window_->runCommand(qm::CmdMoveUp);
    focus(2);
    QVERIFY(window_->isCommandEnabled(qm::CmdMoveUp));
    QVERIFY(!window_->isCommandEnabled(qm::CmdMoveDown));
    window_->moveDown();
    window_->runCommand(qm::CmdMoveDown);
    window_->swapRows(0, 3);
    window_->swapRows(-1, 0);
    QCOMPARE(Column(*window_, qm::ColumnInput), QStringList({"a.avi", "b.avi", "c.avi"}));
  }

  // Two moves up carry c from row 2 to row 0, and its FileId, the focus and the selection move
  // with it, so repeating a move keeps acting on the same entry.
  void moveCarriesEntrySelectionAndFocus() {
    addRows({"a.avi", "b.avi", "c.avi"});
    const qm::FileId idC = window_->queue().row(2).id;
    focus(2);
    window_->runCommand(qm::CmdMoveUp);
    window_->runCommand(qm::CmdMoveUp);
    QCOMPARE(Column(*window_, qm::ColumnInput), QStringList({"c.avi", "a.avi", "b.avi"}));
    QCOMPARE(window_->queue().row(0).id, idC);
    QCOMPARE(window_->queueView()->currentIndex().row(), 0);
    QVERIFY(isSelected(0));
    QVERIFY(!window_->isCommandEnabled(qm::CmdMoveUp));
    window_->runCommand(qm::CmdMoveDown);
    QCOMPARE(Column(*window_, qm::ColumnInput), QStringList({"a.avi", "c.avi", "b.avi"}));
    QCOMPARE(window_->queueView()->currentIndex().row(), 1);
  }

  // The clipboard holds a file URL, so Paste would be enabled if not for the conversion flag; the
  // button bar is checked as well, with Clear All exempted from that check.
  void convertingFlagRules() {
    addRows({"a.avi", "b.avi"});
    focus(0);
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls({QUrl::fromLocalFile(path("a.avi"))});
    QApplication::clipboard()->setMimeData(mime.release());
    QVERIFY(window_->isCommandEnabled(qm::CmdStartConvert));
    QVERIFY(!window_->isCommandEnabled(qm::CmdCancelConvert));

    window_->setConverting(true);
    for (int id : {qm::CmdAddFiles, qm::CmdPasteFiles, qm::CmdMoveUp, qm::CmdMoveDown,
                   qm::CmdDeleteFiles, qm::CmdClearAll, qm::CmdStartConvert}) {
      QVERIFY2(!window_->isCommandEnabled(id), qPrintable(QString::number(id)));
      QVERIFY(!window_->buttonBar()->isCommandEnabled(id) || id == qm::CmdClearAll);
    }
    // (Website is offered only when a homepage is configured.)
    for (int id : {qm::CmdCancelConvert, qm::CmdOptions, qm::CmdAbout, qm::CmdHelpContents,
                   qm::CmdMainMenu}) {
      QVERIFY2(window_->isCommandEnabled(id), qPrintable(QString::number(id)));
    }
    QVERIFY(window_->browseButton()->isEnabled());
    // A command that arrives while greyed out does nothing.
    window_->runCommand(qm::CmdClearAll);
    QCOMPARE(window_->rowCount(), 2);

    window_->setConverting(false);
    QVERIFY(window_->isCommandEnabled(qm::CmdAddFiles));
    QVERIFY(window_->isCommandEnabled(qm::CmdStartConvert));
    QVERIFY(!window_->isCommandEnabled(qm::CmdCancelConvert));
  }

  // The Browse button posts its command; sendPostedEvents delivers it before the checks. The
  // chosen folder is stored with a trailing slash in the box, the settings and settings.ini, and
  // two subfolders are created under it.
  void browseStoresFolderWithTrailingSlash() {
    QDir(temp_.path()).mkpath("chosen");
    chosenFolder_ = path("chosen");
    window_->browseButton()->click();
    // Without this the CommandEvent stays queued and nothing has changed yet.
    QCoreApplication::sendPostedEvents(window_.get(), qm::CommandEvent::kType);
    const QString expected = path("chosen/");
    QCOMPARE(window_->outputFolderBox()->text(), expected);
    QCOMPARE(window_->settings().outputFolder, expected.toStdString());
    QFile ini(path("settings.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(ini.readAll()).contains("OutputFolder=" + expected + "\n"));
    QVERIFY(QDir(path("chosen/100MNV01")).exists());
    QVERIFY(QDir(path("chosen/100ANV01")).exists());

    chosenFolder_.clear();  // cancelled: nothing changes
    window_->browseOutputFolder();
    QCOMPARE(window_->outputFolderBox()->text(), expected);
  }

  // Some commands have several keys (Start has F5 and Ctrl+Return, the main menu has three); each
  // key is its own row, so each one is checked on its own.
  void shortcutsReachTheirCommands_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("command");
    const std::pair<const char*, int> keys[] = {
        {"Ctrl+O", qm::CmdAddFiles},
        {"Ctrl+V", qm::CmdPasteFiles},
        {"Ctrl+Up", qm::CmdMoveUp},
        {"Ctrl+Down", qm::CmdMoveDown},
        {"Del", qm::CmdDeleteFiles},
        {"Ctrl+Shift+Del", qm::CmdClearAll},
        {"Ctrl+Z", qm::CmdUndo},
        {"Ctrl+Q", qm::CmdExit},
        {"F5", qm::CmdStartConvert},
        {"Ctrl+Return", qm::CmdStartConvert},
        {"Esc", qm::CmdCancelConvert},
        {"Ctrl+R", qm::CmdConvertAgain},
        {"Ctrl+,", qm::CmdOptions},
        {"F1", qm::CmdHelpContents},
        {"Ctrl+B", qm::CmdBrowseOutputFolder},
        {"F10", qm::CmdMainMenu},
        {"Shift+F10", qm::CmdMainMenu},
        {"Menu", qm::CmdMainMenu},
    };
    for (const auto& [key, command] : keys) QTest::newRow(key) << QString(key) << command;
  }
  // The setup makes every listed command available: a delete gives Undo something, re-adding c and
  // focusing row 1 enables both moves, the clipboard URL enables Paste, and the conversion flag
  // enables Cancel.
  void shortcutsReachTheirCommands() {
    QFETCH(QString, key);
    QFETCH(int, command);
    addRows({"a.avi", "b.avi", "c.avi"});
    select(2);
    window_->deleteFiles();  // something to undo
    addRows({"c.avi"});
    focus(1);
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls({QUrl::fromLocalFile(path("d.avi"))});
    QApplication::clipboard()->setMimeData(mime.release());
    if (command == qm::CmdCancelConvert) window_->setConverting(true);
    window_->show();
    window_->activateWindow();
    // Shortcuts only fire in the active window, so the keys are sent once it is active.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    window_->queueView()->setFocus();

    QAction* action = window_->action(command);
    QVERIFY(action != nullptr);
    QVERIFY2(action->isEnabled(), "the command must be available for its key");
    QSignalSpy triggered(action, &QAction::triggered);
    // Modal dialogs (Options) and the menu are closed as soon as they show.
    QTimer::singleShot(0, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    QTest::keySequence(window_->queueView(), QKeySequence(key));
    QCOMPARE(triggered.count(), 1);

    // The key is shown where the command is offered: after the menu label's tab, and in
    // the tooltip of its button.
    QVERIFY(action->shortcuts().contains(QKeySequence(key)));
    // The text after the label's tab is the key the menu shows, and it has to be one of the
    // action's shortcuts.
    if (!action->text().isEmpty()) {
      const QString shown = action->text().section(u'\t', 1);
      QVERIFY2(action->shortcuts().contains(QKeySequence(shown)), qPrintable(action->text()));
    }
    const QString tooltip = command == qm::CmdBrowseOutputFolder
                                ? window_->browseButton()->toolTip()
                                : window_->buttonBar()->tooltip(command);
    if (!tooltip.isEmpty()) {
      // Takes the text after the last '(' and drops the closing ')': a tooltip such as "Add
      // (Ctrl+O)" yields "Ctrl+O".
      const QString shown = tooltip.section(u'(', -1).chopped(1);
      QVERIFY2(action->shortcuts().contains(QKeySequence(shown)), qPrintable(tooltip));
    }
    // Restores the flag set for Cancel's row, so that row ends like the others.
    window_->setConverting(false);
  }

  // A plain Up only moves the current index from b to a; Ctrl+Down then moves a itself down,
  // giving b, a, c.
  void plainArrowsMoveTheSelectionNotTheRow() {
    addRows({"a.avi", "b.avi", "c.avi"});
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    focus(1);
    QTest::keyClick(window_->queueView(), Qt::Key_Up);
    QCOMPARE(Column(*window_, qm::ColumnInput), QStringList({"a.avi", "b.avi", "c.avi"}));
    QCOMPARE(window_->queueView()->currentIndex().row(), 0);
    QTest::keyClick(window_->queueView(), Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(Column(*window_, qm::ColumnInput), QStringList({"b.avi", "a.avi", "c.avi"}));
  }

  // Tab goes from the list to the Browse button, then to the button bar, which keeps its own focus
  // index. With an empty queue and no conversion, the disabled buttons are passed over by both Tab
  // and the arrow keys.
  void tabReachesTheButtonBarAndKeysPressButtons() {
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    window_->queueView()->setFocus();
    qm::ButtonBar* bar = window_->buttonBar();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window_->browseButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), bar);
    QCOMPARE(bar->focusIndex(), 0);  // Add File(s)
    // Greyed-out buttons are passed over: Options, About and Menu come next.
    QTest::keyClick(bar, Qt::Key_Tab);
    QCOMPARE(bar->focusIndex(), bar->indexOf(qm::CmdOptions));
    QTest::keyClick(bar, Qt::Key_Right);
    QCOMPARE(bar->focusIndex(), bar->indexOf(qm::CmdAbout));
    QTest::keyClick(bar, Qt::Key_Backtab);
    QTest::keyClick(bar, Qt::Key_Left);
    QCOMPARE(bar->focusIndex(), 0);
    // The focused button is drawn with a focus frame, which changes its picture.
    const QImage focused = bar->grab(bar->buttonRect(0)).toImage();
    window_->queueView()->setFocus();
    const QImage unfocused = bar->grab(bar->buttonRect(0)).toImage();
    QVERIFY(focused != unfocused);
    bar->setFocus(Qt::OtherFocusReason);
    chosenFiles_ = {path("x.avi")};
    // Space and Return both press the focused button (Add File(s)), which posts its command; each
    // press adds the file chosen at that moment.
    QTest::keyClick(bar, Qt::Key_Space);
    QCoreApplication::sendPostedEvents(window_.get(), qm::CommandEvent::kType);
    QCOMPARE(window_->rowCount(), 1);
    chosenFiles_ = {path("y.avi")};
    QTest::keyClick(bar, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(window_.get(), qm::CommandEvent::kType);
    QCOMPARE(window_->rowCount(), 2);
    // Enter on the Browse button opens the folder choice.
    QDir(temp_.path()).mkpath("keyed");
    chosenFolder_ = path("keyed");
    window_->browseButton()->setFocus();
    QTest::keyClick(window_->browseButton(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(window_.get(), qm::CommandEvent::kType);
    QCOMPARE(window_->outputFolderBox()->text(), path("keyed/"));
  }

  // Delete and Clear All each push an undo step, and Undo takes them back in reverse order; Clear
  // All also empties the status line.
  void undoBringsBackDeletedAndClearedRows() {
    addRows({"a.avi", "b.avi", "c.avi", "d.avi"});
    QVERIFY(!window_->isCommandEnabled(qm::CmdUndo));
    select(1);
    select(3);
    const qm::FileId idB = window_->queue().row(1).id;
    window_->runCommand(qm::CmdDeleteFiles);
    QCOMPARE(Column(*window_, qm::ColumnInput), QStringList({"a.avi", "c.avi"}));
    window_->setStatusText("(4/4) clip1.avi 100%");
    window_->runCommand(qm::CmdClearAll);
    QCOMPARE(window_->rowCount(), 0);
    QCOMPARE(window_->statusLine()->text(), QString());
    QVERIFY(window_->isCommandEnabled(qm::CmdUndo));
    window_->runCommand(qm::CmdUndo);
    QCOMPARE(Column(*window_, qm::ColumnInput), QStringList({"a.avi", "c.avi"}));
    window_->runCommand(qm::CmdUndo);
    QCOMPARE(Column(*window_, qm::ColumnInput), QStringList({"a.avi", "b.avi", "c.avi", "d.avi"}));
    // The deleted row returns with its FileId and its selection, not as a new row made from the
    // path.
    QCOMPARE(window_->queue().row(1).id, idB);  // the row itself, with its record, came back
    QVERIFY(isSelected(1));
    QVERIFY(!window_->isCommandEnabled(qm::CmdUndo));
    // Del with nothing selected still empties the queue, and can be undone too.
    window_->queueView()->clearSelection();
    window_->runCommand(qm::CmdDeleteFiles);
    QCOMPARE(window_->rowCount(), 0);
    window_->runCommand(qm::CmdUndo);
    QCOMPARE(window_->rowCount(), 4);
    // Not during a run: the rows' places are the run's bookkeeping.
    window_->setConverting(true);
    QVERIFY(!window_->isCommandEnabled(qm::CmdUndo));
    window_->setConverting(false);
  }

  // A size below 640x400 is clamped up to it; larger sizes are kept as asked.
  void layoutFollowsTheWindowSize_data() {
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("below the minimum") << QSize(300, 200) << QSize(640, 400);
    QTest::newRow("small screen") << QSize(1024, 600) << QSize(1024, 600);
    QTest::newRow("large") << QSize(1920, 1200) << QSize(1920, 1200);
  }
  // The layout is checked against fixed margins; for w=1024 the button bar is at x=5, 1014 wide
  // and 32 high, the folder box ends at x=904 and the Browse button at x=1009.
  void layoutFollowsTheWindowSize() {
    QFETCH(QSize, asked);
    QFETCH(QSize, expected);
    window_->show();
    window_->resize(asked);
    QCOMPARE(window_->size(), expected);
    const int w = expected.width();
    const int h = expected.height();
    const int c = window_->caption().height();
    QCOMPARE(window_->caption().bitmap().width(), w);
    QCOMPARE(window_->caption().closeButton()->geometry().right(), w - 11);
    QCOMPARE(window_->buttonBar()->geometry(), QRect(5, c, w - 10, 32));
    const QRect folderBox = window_->outputFolderBox()->geometry();
    QCOMPARE(folderBox.right() + 1, w - 120);
    QCOMPARE(window_->browseButton()->geometry().right() + 1, w - 15);
    QCOMPARE(folderBox.bottom() + 1, h - 40);
    const QRect list = window_->queueView()->geometry();
    QCOMPARE(list, QRect(5, c + 35, w - 10, folderBox.top() - 5 - (c + 35)));
    QVERIFY(list.height() > 100);
    // Columns follow the width: the status column, two equal halves, the scroll bar's room.
    const auto* queue = window_->queueView();
    const int statusWidth = queue->columnWidth(qm::ColumnStatus);
    QVERIFY(statusWidth >= 70 && statusWidth <= 260);
    // Input and Output split what is left after the side margins, the status column and 30 pixels
    // for the scroll bar: for w=1024 and a status width of 100, each is (1024-10-100-30)/2 = 442.
    QCOMPARE(queue->columnWidth(qm::ColumnInput), (w - 10 - statusWidth - 30) / 2);
    QCOMPARE(queue->columnWidth(qm::ColumnOutput), queue->columnWidth(qm::ColumnInput));
    // The status area: the line, then the two bars, all inside the window and apart.
    const QRect status = window_->statusLine()->geometry();
    const QRect fileBar = window_->fileProgress()->geometry();
    const QRect queueBar = window_->queueProgress()->geometry();
    QCOMPARE(status.left(), 2);
    QCOMPARE(status.bottom() + 1, h - 2);
    QVERIFY(status.right() < fileBar.left());
    QVERIFY(fileBar.right() < queueBar.left());
    QVERIFY(queueBar.right() < w);
    QVERIFY(fileBar.top() >= status.top() && fileBar.bottom() <= status.bottom());
    QVERIFY(status.width() > w / 3);
  }

  // Closing writes a [Window] section with its keys in fixed order after the conversion settings;
  // a second window built with default settings reads them back, and a width the user set survives
  // a resize.
  void sizePlaceAndColumnsAreRemembered() {
    window_->show();
    window_->resize(700, 450);
    window_->move(40, 30);
    window_->queueView()->setColumnWidth(qm::ColumnInput, 321);  // the user sizes a column
    QVERIFY(window_->close());
    QFile ini(path("settings.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    QVERIFY2(text.contains("[Window]\nLeft=40\nTop=30\nWidth=700\nHeight=450\nMaximized=0\n"
                           "InputColumnWidth=321\n"),
             qPrintable(text));
    // The conversion settings come first; the window's keys follow them.
    QVERIFY(text.indexOf("[Window]") > text.indexOf("OutputFolder="));
    qm::ConversionSettings settings;
    MainWindow again(settings, {});
    again.show();
    QCOMPARE(again.size(), QSize(700, 450));
    QCOMPARE(again.pos(), QPoint(40, 30));
    QCOMPARE(again.queueView()->columnWidth(qm::ColumnInput), 321);
    again.resize(1000, 600);
    QCOMPARE(again.queueView()->columnWidth(qm::ColumnInput), 321);
    // Removes the file so these saved geometry values do not carry over to the next test's window.
    QFile::remove(path("settings.ini"));
  }

  // The main menu holds 15 commands across its submenus, and button 9 of the bar opens it one
  // pixel below the button's bottom-left corner, in global coordinates.
  void menuAndCaptionButtons() {
    window_->show();
    // Every menu command is in the main menu, the Menu button shows it at its corner.
    int menuItems = 0;
    // Each top-level action is expected to carry a submenu; its separators are left out of the
    // count.
    for (QAction* top : window_->mainMenu()->actions()) {
      for (QAction* item : top->menu()->actions()) {
        if (!item->isSeparator()) ++menuItems;
      }
    }
    QCOMPARE(menuItems, 15);
    const QPoint corner = window_->mainMenuPosition();
    const QRect menuButton = window_->buttonBar()->buttonRect(9);
    QCOMPARE(corner, window_->buttonBar()->mapToGlobal(menuButton.bottomLeft() + QPoint(0, 1)));

    // The maximise glyph maximises and then restores.
    window_->caption().maximizeButton()->click();
    QCoreApplication::sendPostedEvents(window_.get(), qm::CommandEvent::kType);
    QTRY_VERIFY(window_->maximized());
    QCOMPARE(window_->geometry(), window_->screen()->availableGeometry());
    QCOMPARE(window_->caption().maximizeButton()->commandId(), int(qm::CmdRestore));
    window_->caption().maximizeButton()->click();
    QCoreApplication::sendPostedEvents(window_.get(), qm::CommandEvent::kType);
    QTRY_VERIFY(!window_->maximized());

    // So does a double click on the caption.
    QTest::mouseDClick(window_.get(), Qt::LeftButton, {}, QPoint(300, 10));
    QTRY_VERIFY(window_->maximized());
    QTest::mouseDClick(window_.get(), Qt::LeftButton, {}, QPoint(300, 10));
    QTRY_VERIFY(!window_->maximized());

    // The caption's close button posts the close command.
    window_->caption().closeButton()->click();
    QCoreApplication::sendPostedEvents(window_.get(), qm::CommandEvent::kType);
    QVERIFY(!window_->isVisible());
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
