#include "ui/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>

namespace qm {

namespace {

// The pipe the handler writes the signal number into; the read end belongs to the watch.
int g_signalPipe[2] = {-1, -1};

constexpr int kStopSignals[] = {SIGTERM, SIGHUP};

// Only async-signal-safe calls here: one write, errno kept for the interrupted code.
extern "C" void OnStopSignal(int signal) {
  const int savedErrno = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  if (g_signalPipe[1] >= 0) {
    const ssize_t written = write(g_signalPipe[1], &number, 1);
    (void)written;  // a full pipe already holds a signal to act on
  }
  errno = savedErrno;
}

}  // namespace

StopSignalWatch::StopSignalWatch(QWidget& window) : window_(&window) {
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_signalPipe[0] = g_signalPipe[1] = -1;
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &StopSignalWatch::onSignal);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

StopSignalWatch::~StopSignalWatch() {
  if (g_signalPipe[0] < 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
  notifier_.reset();
  close(g_signalPipe[0]);
  close(g_signalPipe[1]);
  g_signalPipe[0] = g_signalPipe[1] = -1;
}

void StopSignalWatch::onSignal() {
  unsigned char number = 0;
  while (read(g_signalPipe[0], &number, 1) == 1) {
    if (caught_ == 0) caught_ = number;
  }
  if (caught_ == 0) return;
  // A dialog's own event loop would keep the program alive after the window closed.
  for (int i = 0; i < 16; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->close()) break;
  }
  // Closing cancels a running file and waits for its finished movie; a running copy
  // stops first and closes the window when it has.
  if (window_) window_->close();
}

}  // namespace qm
