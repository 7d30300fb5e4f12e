// The program's plain message box: empty title, one OK button. Tests replace it so that no
// modal box blocks them.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace qm {

using MessageHook = std::function<void(QWidget* owner, const QString& text)>;

void ShowMessage(QWidget* owner, const QString& text);
// An empty hook restores the real message box.
void SetMessageHook(MessageHook hook);

}  // namespace qm
