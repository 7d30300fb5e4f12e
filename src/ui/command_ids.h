// Command ids shared by the main menu, the button bar and the caption buttons, and the
// event that carries one of them to the window.
#pragma once

#include <QEvent>

namespace qm {

enum CommandId : int {
  kCmdAddFiles = 1010,
  kCmdPasteFiles = 1011,
  kCmdMoveUp = 1012,
  kCmdMoveDown = 1013,
  kCmdDeleteFiles = 1014,
  kCmdStartConvert = 1015,
  kCmdCancelConvert = 1016,
  kCmdOptions = 1017,
  kCmdAbout = 1018,
  kCmdMainMenu = 1021,
  kCmdBrowseOutputFolder = 1045,
  kCmdClearAll = 32781,
  kCmdHelpContents = 32786,
  kCmdWebsite = 32787,
  kCmdUndo = 32788,
  kCmdConvertAgain = 32789,
  kCmdExit = 57665,
  kCmdMinimize = 0xF020,
  kCmdMaximize = 0xF030,
  kCmdRestore = 0xF120,
  kCmdClose = 0xF060,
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
