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
  QMessageBox::warning(owner, QString(), text, QMessageBox::Ok);
}

void SetMessageHook(MessageHook hook) {
  Hook() = std::move(hook);
}

}  // namespace qm
