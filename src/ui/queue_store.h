// The queue kept across restarts: its rows (input, movie name and path, state, failure,
// the stick copy, the row's preset) written to a file in the user's state folder after
// every change, and read back when the window opens.
#pragma once

#include <QByteArray>
#include <QString>

namespace qm {

class QueueModel;

// "$XDG_STATE_HOME/quillmarsh/queue.json", or below ~/.local/state when the variable is
// unset or not an absolute path.
QString DefaultQueueFile();
// The folder of the program's run logs beside it: "$XDG_STATE_HOME/quillmarsh/logs".
QString DefaultLogFolder();

// The rows as the file holds them. Percentages and file details are left out: they are
// found again.
QByteArray QueueToJson(const QueueModel& queue);

// Appends the rows of a file written by QueueToJson. A row that was converting comes back
// waiting, to be converted again; a row without an absolute input path, or with one queued
// already, is left out; unknown states and codes come back as waiting and none. False (and
// nothing appended) when the text is not such a file.
bool QueueFromJson(const QByteArray& json, QueueModel& queue);

// Writes the text to `path` whole or not at all: a temporary file beside it, flushed, then
// renamed over it; the folder is made when missing. False when it cannot be written.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace qm
