// Command ids shared by the main menu, the button bar and the caption buttons, and the
// event that carries one of them to the window.
#pragma once

#include <QEvent>

namespace qm {

enum CommandId : int {
  CmdAddFiles = 1010,
  CmdPasteFiles = 1011,
  CmdMoveUp = 1012,
  CmdMoveDown = 1013,
  CmdDeleteFiles = 1014,
  CmdStartConvert = 1015,
  CmdCancelConvert = 1016,
  CmdOptions = 1017,
  CmdAbout = 1018,
  CmdMainMenu = 1021,
  CmdBrowseOutputFolder = 1045,
  CmdClearAll = 32781,
  CmdHelpContents = 32786,
  CmdWebsite = 32787,
  CmdUndo = 32788,
  CmdConvertAgain = 32789,
  CmdCopyToPsp = 32790,
  CmdShowLog = 32791,
  CmdPreview = 32792,
  CmdExit = 57665,
  CmdMinimize = 0xF020,
  CmdMaximize = 0xF030,
  CmdRestore = 0xF120,
  CmdClose = 0xF060,
};

// Posted (never sent) so that a click finishes its own mouse handling before the command
// runs, which may open a modal dialog.
class CommandEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 1);
  explicit CommandEvent(int commandId) : QEvent(kType), commandId_(commandId) {}
  int commandId() const { return commandId_; }

 private:
  int commandId_;
};

// Posts commandId to target's event queue.
void PostCommand(QObject* target, int commandId);

}  // namespace qm
