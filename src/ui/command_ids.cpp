#include "ui/command_ids.h"

#include <QCoreApplication>

namespace qm {

// Does nothing for a null target; otherwise the queue owns the event.
void PostCommand(QObject* target, int commandId) {
  if (target != nullptr) QCoreApplication::postEvent(target, new CommandEvent(commandId));
}

}  // namespace qm
