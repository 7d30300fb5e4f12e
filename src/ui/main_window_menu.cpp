// The window's commands: the menu, the keys and the button bar run them through
// runCommand, which applies the state the window is in when they arrive.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTableView>
#include <algorithm>
#include <limits>

#include "settings/psp_layout.h"
#include "ui/about_dialog.h"
#include "ui/button_bar.h"
#include "ui/command_ids.h"
#include "ui/main_window.h"
#include "ui/main_window_common.h"
#include "ui/message_box.h"
#include "ui/run_control.h"
#include "ui/settings_dialog.h"
#include "ui/ui_palette.h"
#include "ui/web_links.h"

namespace qm {
namespace {

struct MenuCommand {
  int id;
  const char* menuLabel;
  const char* shortcuts;  // ';'-separated, the first one is shown; nullptr: none
};

// Menu labels carry their first key after a tab, the way the menu shows them. Plain Up and
// Down are the list's own (they move the selection); Ctrl moves the row.
const MenuCommand kMenuCommands[] = {
    {CmdAddFiles, "Add File(s)\tCtrl+O", "Ctrl+O"},
    {CmdPasteFiles, "Paste File(s)\tCtrl+V", "Ctrl+V"},
    {CmdMoveUp, "Move Up\tCtrl+Up", "Ctrl+Up"},
    {CmdMoveDown, "Move Down\tCtrl+Down", "Ctrl+Down"},
    {CmdDeleteFiles, "Delete File(s)\tDel", "Del"},
    {CmdClearAll, "Clear All\tCtrl+Shift+Del", "Ctrl+Shift+Del"},
    {CmdUndo, "Undo\tCtrl+Z", "Ctrl+Z"},
    {CmdExit, "Exit\tCtrl+Q", "Ctrl+Q"},
    {CmdStartConvert, "Start Convert\tF5", "F5;Ctrl+Return;Ctrl+Enter"},
    {CmdCancelConvert, "Cancel Convert\tEsc", "Esc"},
    {CmdConvertAgain, "Convert Again\tCtrl+R", "Ctrl+R"},
    {CmdOptions, "Options\tCtrl+,", "Ctrl+,"},
    {CmdHelpContents, "Contents\tF1", "F1"},
    {CmdWebsite, "Website", nullptr},
    {CmdAbout, "About...", nullptr},
};

// Commands with keys but no menu item.
const MenuCommand kKeyCommands[] = {
    {CmdBrowseOutputFolder, "", "Ctrl+B"},
    {CmdMainMenu, "", "F10;Shift+F10;Menu"},
};

}  // namespace

QString WithKey(const QString& text, const char* key) {
  return text + QStringLiteral(" (") + QString::fromLatin1(key) + QStringLiteral(")");
}

// Builds one QAction per entry of both tables, stores each in actions_ under its id, then
// assembles menu_ from those same objects. The menu, the keys and anything that asks action() for
// a command therefore share one enabled state.
void MainWindow::createActions() {
  // Menu items and key-only commands alike run through runCommand(), which checks the state.
  const auto add = [this](const MenuCommand& command, const QString& label) {
    // The window owns each action as its parent, so the actions live as long as the window does.
    auto* action = new QAction(label, this);
    const int id = command.id;
    // Only the id is captured, so the lambda does not depend on the table entry. Triggering goes
    // through runCommand, which means the enabled check before a command and the state refresh
    // after it apply to menu clicks and keys alike.
    connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    if (command.shortcuts != nullptr) {
      QList<QKeySequence> keys;
      // A list such as "F5;Ctrl+Return;Ctrl+Enter" gives three sequences, and setShortcuts makes
      // the first of them the primary one.
      for (const QString& key : QString::fromLatin1(command.shortcuts).split(u';'))
        keys << QKeySequence(key);
      action->setShortcuts(keys);
      // menu_ is only ever shown as a popup, so these keys would never fire through it. Adding the
      // action to the window with WindowShortcut makes its keys work while any widget inside the
      // window has focus. Actions without keys are reached only through the menu.
      action->setShortcutContext(Qt::WindowShortcut);
      addAction(action);
    }
    actions_[id] = action;
  };
  // Menu entries get a translated label. Key-only commands never appear in a menu, so they get an
  // empty text.
  for (const MenuCommand& command : kMenuCommands) add(command, tr(command.menuLabel));
  for (const MenuCommand& command : kKeyCommands) add(command, QString());
  // A single popup holding File, Convert and Help, opened by showMainMenu. It is not a menu bar.
  menu_ = new QMenu(this);
  QMenu* file = menu_->addMenu(tr("File"));
  file->addAction(actions_[CmdAddFiles]);
  file->addAction(actions_[CmdPasteFiles]);
  file->addSeparator();
  file->addAction(actions_[CmdMoveUp]);
  file->addAction(actions_[CmdMoveDown]);
  file->addSeparator();
  file->addAction(actions_[CmdDeleteFiles]);
  file->addAction(actions_[CmdClearAll]);
  file->addAction(actions_[CmdUndo]);
  file->addSeparator();
  file->addAction(actions_[CmdExit]);
  QMenu* convert = menu_->addMenu(tr("Convert"));
  convert->addAction(actions_[CmdStartConvert]);
  convert->addAction(actions_[CmdCancelConvert]);
  convert->addAction(actions_[CmdConvertAgain]);
  convert->addSeparator();
  convert->addAction(actions_[CmdOptions]);
  QMenu* help = menu_->addMenu(tr("Help"));
  help->addAction(actions_[CmdHelpContents]);
  help->addAction(actions_[CmdWebsite]);
  actions_[CmdWebsite]->setVisible(!HomepageUrl().isEmpty());  // no page, no command
  help->addAction(actions_[CmdAbout]);
}

// Commands from the button bar that have no action, such as Minimize, Maximize, Restore and Close,
// pass the first check untouched.
void MainWindow::runCommand(int commandId) {
  // A command may arrive after its button or key was greyed out (a posted click, a
  // queued shortcut); the state at arrival decides.
  auto found = actions_.find(commandId);
  if (found != actions_.end() && !found->second->isEnabled()) return;
  // CmdMainMenu has an action from kKeyCommands and is also on the bar, so it must be enabled in
  // both places before the menu pops up.
  if (commandId == CmdMainMenu && !bar_->isCommandEnabled(CmdMainMenu)) return;
  switch (commandId) {
    case CmdAddFiles:
      addFiles();
      break;
    case CmdPasteFiles:
      pasteFiles();
      break;
    case CmdMoveUp:
      moveUp();
      break;
    case CmdMoveDown:
      moveDown();
      break;
    case CmdDeleteFiles:
      deleteFiles();
      break;
    case CmdClearAll:
      clearAll();
      break;
    case CmdUndo:
      undo();
      break;
    case CmdConvertAgain:
      convertAgain();
      break;
    case CmdMaximize:
    case CmdRestore:
      toggleMaximized();
      break;
    case CmdExit:
    case CmdClose:
      close();
      break;
    case CmdMinimize:
      showMinimized();
      break;
    case CmdStartConvert:
      startConversion();
      break;
    case CmdCancelConvert:
      cancelConversion();
      break;
    case CmdOptions:
      editSettings();
      break;
    case CmdHelpContents:
      openUrl(HelpUrl());
      break;
    case CmdWebsite:
      openUrl(HomepageUrl());
      break;
    case CmdAbout:
      showAbout();
      break;
    case CmdMainMenu:
      showMainMenu();
      break;
    case CmdBrowseOutputFolder:
      browseOutputFolder();
      break;
    // An unknown id does nothing, but it still reaches the state refresh below.
    default:
      break;
  }
  // Runs after every command, because a command like Delete, Paste or Start changes which other
  // commands make sense next.
  updateCommandStates();
}

void MainWindow::editSettings() {
  // The dialog is parented to whichever window is active, which may be another dialog, so it opens
  // above that window rather than behind it.
  QWidget* active = QApplication::activeWindow();
  // The preview shows the current row's file, else the first one's.
  const int row = std::max(view_->currentIndex().row(), 0);
  const QString input =
      row < rowCount() ? QString::fromStdString(queue_->row(row).inputPath) : QString();
  EditSettings(active != nullptr ? active : this, settings_, input);
  // Files that start from now on follow the new settings.
  run_->settingsChanged();
}

// A folder-choosing hook, when set, replaces the system dialog. An empty result means the choice
// was cancelled, and then nothing changes.
void MainWindow::browseOutputFolder() {
  const QString start = QString::fromStdString(settings_.outputFolder);
  QString folder;
  if (hooks_.chooseFolder) {
    folder = hooks_.chooseFolder(this, start);
  } else {
    folder = QFileDialog::getExistingDirectory(this, tr("Select output folder"), start,
                                               QFileDialog::ShowDirsOnly);
  }
  if (folder.isEmpty()) return;
  // The trailing slash lets the subfolder name be appended directly: "/home/u/out" becomes
  // "/home/u/out/" and then "/home/u/out/" + PspFolderName(codec).
  if (!folder.endsWith(u'/')) folder += u'/';
  folderBox_->setText(folder);
  settings_.outputFolder = folder.toStdString();
  // The worker writes into the format subfolders and expects them to exist.
  for (VideoCodec codec : {VideoCodec::Mpeg4, VideoCodec::H264}) {
    // mkpath's result is not checked, and the settings are saved whether or not the folders could
    // be made.
    QDir().mkpath(folder + QString::fromLatin1(PspFolderName(codec)));
  }
  SaveSettings(settings_);
}

// Places the popup under the main-menu button, counting kButtonSize per slot from the bar's left
// edge. If the button is not on the bar, indexOf gives -1, which becomes slot 0. Index 2 gives x =
// 2 * kButtonSize and y = kButtonSize in the bar's coordinates, mapped to the screen.
QPoint MainWindow::mainMenuPosition() const {
  const int index = std::max(0, bar_->indexOf(CmdMainMenu));
  QPoint pos = bar_->mapToGlobal(QPoint(index * kButtonSize, kButtonSize));
  // A corner outside every screen is brought into the nearest screen's work area.
  if (QGuiApplication::screenAt(pos) == nullptr) {
    QScreen* nearest = QGuiApplication::primaryScreen();
    int best = std::numeric_limits<int>::max();
    for (QScreen* screen : QGuiApplication::screens()) {
      const QRect area = screen->availableGeometry();
      // The distance outside the area's horizontal span, or 0 inside it. For an area from 0 to
      // 1919 and x = 2000, dx is 81.
      const int dx = std::max({area.left() - pos.x(), 0, pos.x() - area.right()});
      const int dy = std::max({area.top() - pos.y(), 0, pos.y() - area.bottom()});
      // Screens are ranked by dx + dy. The strict < keeps the earlier screen on a tie, and
      // primaryScreen stays the pick if the list is empty.
      if (dx + dy < best) {
        best = dx + dy;
        nearest = screen;
      }
    }
    const QRect area = nearest->availableGeometry();
    // Clamping into the chosen work area moves the corner to that area's nearest edge or corner.
    pos.setX(std::clamp(pos.x(), area.left(), area.right()));
    pos.setY(std::clamp(pos.y(), area.top(), area.bottom()));
  }
  return pos;
}

void MainWindow::showMainMenu() {
  menu_->popup(mainMenuPosition());
}

void MainWindow::showAbout() {
  // Links in the dialog go through openUrl, so the hook and the fallback message apply to them
  // too.
  AboutDialog about(this, [this](const QUrl& url) { openUrl(url); });
  about.exec();
}

void MainWindow::openUrl(const QUrl& url) {
  // A set hook takes every address, and the desktop is never asked.
  if (hooks_.openUrl) {
    hooks_.openUrl(url);
    return;
  }
  // QDesktopServices returns false when no handler takes the address. Only then is a message
  // shown.
  if (QDesktopServices::openUrl(url)) return;
  // Without a file manager or browser nothing would happen at all; the box's text can be
  // selected and copied.
  if (url.isLocalFile()) {
    ShowMessage(this, tr("No program is set up to open this folder or file:\n%1")
                          .arg(QDir::toNativeSeparators(url.toLocalFile())));
  } else {
    ShowMessage(this, tr("No web browser is set up to open this address:\n%1").arg(url.toString()));
  }
}

// Returns nullptr for ids that never got an action, such as commands only on the button bar.
QAction* MainWindow::action(int commandId) const {
  auto found = actions_.find(commandId);
  return found != actions_.end() ? found->second : nullptr;
}

void MainWindow::setCommandEnabled(int commandId, bool enabled) {
  // The bar is told about every id, whether or not the command also has an action.
  bar_->setCommandEnabled(commandId, enabled);
  auto found = actions_.find(commandId);
  if (found != actions_.end()) found->second->setEnabled(enabled);
}

// The action's state wins. The bar is asked only about commands that have no action.
bool MainWindow::isCommandEnabled(int commandId) const {
  auto found = actions_.find(commandId);
  if (found != actions_.end()) return found->second->isEnabled();
  return bar_->isCommandEnabled(commandId);
}

void MainWindow::updateCommandStates() {
  // Returns early while the bar or the list does not exist yet, for example before the window is
  // fully built.
  if (bar_ == nullptr || view_ == nullptr) return;
  const int rows = rowCount();
  const QModelIndex focused = view_->currentIndex();
  const int focusedRow = focused.isValid() ? focused.row() : -1;
  setCommandEnabled(CmdPasteFiles, ClipboardHasFileList());
  setCommandEnabled(CmdDeleteFiles, rows > 0);
  setCommandEnabled(CmdClearAll, rows > 0);
  setCommandEnabled(CmdUndo, !undo_.empty());
  setCommandEnabled(CmdConvertAgain, !selectedRows().empty());
  setCommandEnabled(CmdMoveUp, focusedRow > 0);
  // With 3 rows and row 2 focused, Move Up is enabled, but 2 < 2 fails, so Move Down is not. With
  // no focused row (-1), both are disabled.
  setCommandEnabled(CmdMoveDown, focusedRow >= 0 && focusedRow < rows - 1);
  // During a run, the list-editing commands are switched off after the list-based settings above,
  // which overrides them. The return keeps the idle settings below from turning them back on.
  if (converting_) {
    setCommandEnabled(CmdStartConvert, false);
    setCommandEnabled(CmdCancelConvert, true);
    for (int id : {CmdAddFiles, CmdPasteFiles, CmdMoveUp, CmdMoveDown, CmdDeleteFiles, CmdClearAll,
                   CmdUndo, CmdConvertAgain}) {
      setCommandEnabled(id, false);
    }
    return;
  }
  // When idle, Add is always available, while Start needs at least one row.
  setCommandEnabled(CmdAddFiles, true);
  setCommandEnabled(CmdCancelConvert, false);
  setCommandEnabled(CmdStartConvert, rows > 0);
}

}  // namespace qm
