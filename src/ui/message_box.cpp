#include "ui/message_box.h"

#include <QMessageBox>

namespace qm {
namespace {

MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}

}  // namespace

void ShowMessage(QWidget* owner, const QString& text) {
  if (Hook()) {
    Hook()(owner, text);
    return;
  }
  // No icon, like the system's plain OK box.
  QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, owner);
  // A path or address in the text can be copied from the box.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
}

void SetMessageHook(MessageHook hook) {
  Hook() = std::move(hook);
}

}  // namespace qm
