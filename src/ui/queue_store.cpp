/*
 * Saves the queue model as versioned JSON and loads it back, and names the folders under the
 * user's state directory where the queue file and the logs live. QueueToJson writes one object per
 * row in the queue's order. QueueFromJson appends each acceptable row through the model's append()
 * and update(), so it adds to what the queue already holds and skips inputs already present.
 * Loading also turns states that cannot stand after a restart back into Waiting.
 * WriteFileAtomically replaces a file's bytes in one step.
 */
#include "ui/queue_store.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <array>
#include <utility>

#include "ui/queue_model.h"

namespace qm {
namespace {

// A file with any other version is refused whole by QueueFromJson.
constexpr int kFormatVersion = 1;

// The names stored in the file; an unknown name reads back as Waiting.
const std::array<std::pair<RowState, const char*>, 5> kStateNames = {{
    {RowState::Waiting, "waiting"},
    {RowState::Converting, "converting"},
    {RowState::Completed, "completed"},
    {RowState::Canceled, "canceled"},
    {RowState::Failed, "failed"},
}};

QString StateFolder() {
  // An unset or relative XDG_STATE_HOME falls back to ~/.local/state, as the XDG base directory
  // rules require.
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QStringLiteral("/.local/state");
  return base + QStringLiteral("/quillmarsh");
}

QString StateName(RowState state) {
  for (const auto& [value, name] : kStateNames) {
    if (value == state) return QString::fromLatin1(name);
  }
  // Only for a value missing from the table.
  return QStringLiteral("waiting");
}

RowState StateFromName(const QString& text) {
  for (const auto& [value, name] : kStateNames) {
    if (text == QLatin1String(name)) return value;
  }
  return RowState::Waiting;
}

// A missing or non-string value gives an empty string.
std::string Text(const QJsonObject& object, const char* key) {
  return object.value(QLatin1String(key)).toString().toStdString();
}

}  // namespace

QString DefaultQueueFile() {
  return StateFolder() + QStringLiteral("/queue.json");
}

QString DefaultLogFolder() {
  return StateFolder() + QStringLiteral("/logs");
}

QByteArray QueueToJson(const QueueModel& queue) {
  QJsonArray rows;
  for (int i = 0; i < queue.size(); ++i) {
    const QueueRow& row = queue.row(i);
    QJsonObject object;
    object[QStringLiteral("input")] = QString::fromStdString(row.inputPath);
    object[QStringLiteral("movieName")] = row.outputName;
    object[QStringLiteral("moviePath")] = QString::fromStdString(row.outputPath);
    // Any codec but H264 is stored as mpeg4, and anything but "h264" reads back as Mpeg4.
    object[QStringLiteral("codec")] =
        row.codec == VideoCodec::H264 ? QStringLiteral("h264") : QStringLiteral("mpeg4");
    object[QStringLiteral("state")] = StateName(row.state);
    if (row.state == RowState::Failed) {
      // The code is stored as its number, so the enum's values must keep their numbers for saved
      // files to read back the same.
      object[QStringLiteral("failure")] = static_cast<int>(row.failure);
      object[QStringLiteral("reason")] = QString::fromStdString(row.failureReason);
    }
    if (!row.note.isEmpty()) object[QStringLiteral("note")] = row.note;
    // Stick fields are written only for copied rows; on loading, a completed row that has
    // stickPath is what sets copiedToPsp.
    if (row.copiedToPsp) {
      object[QStringLiteral("stickVolume")] = QString::fromStdString(row.stickCopy.volumeId);
      object[QStringLiteral("stickPath")] = QString::fromStdString(row.stickCopy.stickPath);
    }
    if (!row.preset.empty()) object[QStringLiteral("preset")] = QString::fromStdString(row.preset);
    rows.append(object);
  }
  QJsonObject top;
  top[QStringLiteral("version")] = kFormatVersion;
  top[QStringLiteral("rows")] = rows;
  return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

bool QueueFromJson(const QByteArray& json, QueueModel& queue) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  // Unparseable text, or a top level that is not an object, adds nothing and returns false.
  if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
  const QJsonObject top = document.object();
  if (top.value(QStringLiteral("version")).toInt() != kFormatVersion) return false;
  const QJsonValue rowsValue = top.value(QStringLiteral("rows"));
  if (!rowsValue.isArray()) return false;
  for (const QJsonValue& value : rowsValue.toArray()) {
    // Bad rows are skipped one by one, never the whole file: a non-object, an empty or relative
    // input, or an input already in the queue.
    if (!value.isObject()) continue;
    const QJsonObject object = value.toObject();
    const std::string input = Text(object, "input");
    if (input.empty() || !QDir::isAbsolutePath(QString::fromStdString(input)) ||
        queue.contains(input))
      continue;
    const FileId id = queue.append(input);
    // The saved fields go onto the appended row through update(), so views see one change per row.
    queue.update(id, [&object](QueueRow& row) {
      const QString movieName = object.value(QStringLiteral("movieName")).toString();
      // Only a plain file name: the movie's folder is the settings' or the claimed path's.
      if (!movieName.isEmpty() && !movieName.contains(u'/')) row.outputName = movieName;
      const QString moviePath = object.value(QStringLiteral("moviePath")).toString();
      // A relative or missing movie path leaves outputPath empty, which the state checks below
      // depend on.
      if (QDir::isAbsolutePath(moviePath)) row.outputPath = moviePath.toStdString();
      row.codec = object.value(QStringLiteral("codec")).toString() == QLatin1String("h264")
                      ? VideoCodec::H264
                      : VideoCodec::Mpeg4;
      row.state = StateFromName(object.value(QStringLiteral("state")).toString());
      // A run does not outlive the program: what was converting converts again.
      if (row.state == RowState::Converting) row.state = RowState::Waiting;
      // A finished or stopped row without its movie has nothing to show for it.
      if ((row.state == RowState::Completed || row.state == RowState::Canceled) &&
          row.outputPath.empty())
        row.state = RowState::Waiting;
      if (row.state == RowState::Failed) {
        const int code = object.value(QStringLiteral("failure")).toInt();
        // Codes 1 up to Internal are kept; 0, negative or larger codes become Internal, so a
        // stored 0 (None) reads back as Internal.
        row.failure = code > 0 && code <= static_cast<int>(FailureCode::Internal)
                          ? static_cast<FailureCode>(code)
                          : FailureCode::Internal;
        row.failureReason = Text(object, "reason");
      }
      // An absent note reads back empty, matching a note that was empty when saved.
      row.note = object.value(QStringLiteral("note")).toString();
      if (row.state == RowState::Completed && object.contains(QStringLiteral("stickPath"))) {
        row.copiedToPsp = true;
        row.stickCopy = {Text(object, "stickVolume"), Text(object, "stickPath")};
      }
      row.preset = Text(object, "preset");
    });
  }
  // True even when no row was added, for example from an empty rows array.
  return true;
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes) {
  // Creates the target's folder and its parents, so that a first save into a new state folder can
  // open the file.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // QSaveFile writes a temporary file beside the target and renames it over the target on
  // commit, after flushing it: a crash leaves the old file or the new one, never half.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // A short write discards the temporary file, leaving the target as it was.
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  // False when the flush or the rename fails; the target then keeps its old content.
  return file.commit();
}

}  // namespace qm
