// SIGTERM (a logout, a service manager) and SIGHUP end the window the way closing it does:
// the running file is cancelled and its partial movie finished, a copy stops, the program
// quits. The handler only writes to a pipe; the window's thread does the rest.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

class QSocketNotifier;

namespace qm {

class StopSignalWatch : public QObject {
  Q_OBJECT

 public:
  // Catches the signals for as long as the watch lives; `window` is closed on one.
  explicit StopSignalWatch(QWidget& window);
  ~StopSignalWatch() override;

  // The signal that ended the program, 0 while none came.
  int caughtSignal() const { return caught_; }

 private:
  void onSignal();

  QPointer<QWidget> window_;
  std::unique_ptr<QSocketNotifier> notifier_;
  int caught_ = 0;
};

}  // namespace qm
