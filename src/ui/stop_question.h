// The question asked before a run is stopped by Esc or by quitting: stop or keep
// converting, and what becomes of the partial movies a stop leaves.
#pragma once

#include <QString>

class QWidget;

namespace qm {

struct StopAnswer {
  bool stop = false;
  // The partial movies are kept as "<name> (partial).mp4"; otherwise they are removed.
  bool keepPartial = true;
};

// `quitting`: the program ends after the stop ("Stop and quit"); otherwise only the run
// stops ("Stop").
StopAnswer AskStop(QWidget* owner, bool quitting);

// "clip (partial).mp4" beside "clip.mp4"; "clip (partial 2).mp4" ... when that is taken.
QString PartialMoviePath(const QString& moviePath);

}  // namespace qm
