// The program's one window: painted caption, button bar, file queue, output-folder row,
// status area, and the commands that act on them. Its code is split by feature:
//   main_window.cpp        creation, layout, the window's place and closing
//   main_window_frame.cpp  the painted frame: moving, resizing, maximising
//   main_window_menu.cpp   commands, the menu and their enabling rules
//   main_window_queue.cpp  the queue: adding, moving, deleting rows and their details
//   main_window_run.cpp    a run: its status area and its end (notice, completion, power-off)
//   main_window_copy.cpp   the copy to the PSP and the eject after it
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "settings/conversion_settings.h"
#include "ui/caption_skin.h"
#include "ui/input_info.h"
#include "ui/power_off.h"
#include "ui/queue_model.h"
#include "ui/run_dialogs.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;

namespace qm {

class BitmapButton;
class ButtonBar;
class ClosingRuns;
class InputInfoReader;
class PspCopyRunner;
class PspDevice;
class RunControl;
struct RunEnd;
struct WindowState;
class StatusLine;

// What the window asks of the desktop. Tests replace these so that no dialog blocks and no
// browser starts; an empty function means the desktop's own.
struct DesktopHooks {
  std::function<QStringList(QWidget* owner)> chooseFiles;
  std::function<QString(QWidget* owner, const QString& startFolder)> chooseFolder;
  std::function<void(const QUrl& url)> openUrl;
  // Caption metrics; a negative value means: ask the screen and style.
  int systemCaptionHeight = -1;
  int dpiX = -1;

  // The run: how its files' jobs start (null: the engine's StartJob), the PSP volumes and
  // copy (null: none offered), the power-off at the end, and the two end-of-run dialogs.
  JobStarter startJob;
  // Takes the run still going when the window closes and waits for it after the window is
  // gone (null: the window's own, which waits when the window is destroyed).
  std::shared_ptr<ClosingRuns> closingRuns;
  std::shared_ptr<PspDevice> pspDevice;
  ShutdownAction shutdown;
  std::function<void(QWidget* owner)> failureNotice;
  std::function<CompletionChoice(QWidget* owner, PspDevice* device, const std::string& preselected)>
      completion;
  // The desktop notification at the end of a run while the window is not active (null: the
  // session's notification service, when there is one).
  std::function<void(const QString& text)> notify;
  // Unmounts and powers off the volume, then calls `done` on the window's thread with why
  // not, or an empty text (null: udisks2, without waiting for it).
  std::function<void(const QString& mountPath, std::function<void(const QString& problem)> done)>
      eject;
  // Reads a queued file's details for its tooltip, on the reader's thread (null: ProbeInput).
  std::function<InputInfo(const std::string& path)> probeInput;
};

// File name extensions the Add dialog offers and a folder brings in, lower case.
const QStringList& VideoExtensions();

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // The settings are loaded by the caller (LoadSettings) so that tests can hand in their own.
  explicit MainWindow(const ConversionSettings& settings, DesktopHooks hooks = {});
  ~MainWindow() override;

  void runCommand(int commandId);

  // Queue commands.
  void addFiles();
  void pasteFiles();
  void dropFiles(const QList<QUrl>& urls);
  // Appends a row; false (and nothing added) when the file is queued already.
  bool addFile(const QString& path);
  // Adds the folder's video files, subfolders included; returns how many were queued
  // already and so left out.
  int addFolder(const QString& folder);
  // Files and folders from the dialog, the clipboard, a drop or the command line; the
  // status line names what was queued already.
  void addPaths(const QStringList& paths);
  void convertAgain();
  // Brings back the rows of the last Delete or Clear All where they were.
  void undo();
  void moveUp();
  void moveDown();
  void swapRows(int a, int b);
  void deleteFiles();
  void clearAll();
  void browseOutputFolder();
  void showMainMenu();
  void showAbout();

  // Applies the enabling rules to the buttons and the menu items alike.
  void updateCommandStates();
  bool isCommandEnabled(int commandId) const;

  QueueModel& queue() { return *queue_; }
  const QueueModel& queue() const { return *queue_; }
  int rowCount() const { return queue_->size(); }
  QString rowText(int row, int column) const { return queue_->text(row, column); }
  // Full path, duration, picture, frame rate and estimated movie size. The first time it is
  // asked for, the file is read on the reader's thread, and until then the path and
  // "Reading file details…" stand in; the tooltip follows once the details are in.
  QString rowDetails(const QueueRow& row);
  void setStatusText(const QString& text);
  void openUrl(const QUrl& url);
  RunControl& run() const { return *run_; }
  // "clip.avi: the file has no sound stream", one per row that failed.
  QStringList failureLines() const;

  const ConversionSettings& settings() const { return settings_; }
  bool converting() const { return converting_; }
  // A copy to the PSP is under way.
  bool copying() const;
  // After a copy: the Eject button for that volume appears in the status area.
  void offerEject(const std::string& mountPath);
  void eject();
  // The run state's flag; also the hook tests use to see the window as during a run.
  void setConverting(bool converting);

  QTableView* queueView() const { return view_; }
  ButtonBar* buttonBar() const { return bar_; }
  StatusLine* statusLine() const { return status_; }
  QLineEdit* outputFolderBox() const { return folderBox_; }
  BitmapButton* browseButton() const { return browseButton_; }
  QMenu* mainMenu() const { return menu_; }
  QAction* action(int commandId) const;
  QProgressBar* fileProgress() const { return fileBar_; }
  QProgressBar* queueProgress() const { return queueBar_; }
  QPushButton* ejectButton() const { return ejectButton_; }
  // The frame the window had before it was maximised, as it is saved.
  QRect savedNormalGeometry() const;
  // Maximised by the window manager or by the caption's maximise glyph.
  bool maximized() const;
  const CaptionSkin& caption() const { return caption_; }
  // Where showMainMenu puts the menu's top left corner, in screen coordinates.
  QPoint mainMenuPosition() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // main_window.cpp
  void createChildren(const WindowState& saved);
  void createQueueView(const WindowState& saved);
  // Places every child for the present size (the caption too).
  void layoutChildren();
  void placeOnScreen(const WindowState& saved);
  void saveWindowPlace();
  void setTitle(const QString& title);
  // main_window_frame.cpp
  void toggleMaximized();
  // The window edges under a point of the body, for resizing a frameless window.
  Qt::Edges resizeEdgesAt(const QPoint& point) const;
  // main_window_menu.cpp
  void createActions();
  void setCommandEnabled(int commandId, bool enabled);
  void editSettings();
  // main_window_queue.cpp
  std::vector<int> selectedRows() const;
  // Takes the rows out of the queue (ascending indices) and keeps them for Undo.
  void removeRows(const std::vector<int>& rows);
  // The reader's answer for a file: kept in its row, and shown if its tooltip is up.
  void takeInputInfo(const std::string& path, const InputInfo& info);
  void refreshToolTip(int row);
  // main_window_run.cpp
  void startConversion();
  void cancelConversion();
  // The bars of the status area and the percentage in the title while a run goes on.
  void showRunProgress(int filePercent, int queuePercent);
  // The run has ended: the title is the plain one again; a finished run fills both bars.
  void endRunProgress(bool finished);
  void runEnded(const RunEnd& end);
  // A desktop notification of the counts when the window is not the active one.
  void notifyRunEnded(int converted, int failed);
  void showFailureNotice();
  // Powers the computer off (the injected action in tests); a refusal is silent.
  void shutDownComputer();
  // main_window_copy.cpp
  // Starts copying the movies of the completed rows to the volume on the copy's own thread.
  void copyToPsp(const std::string& volume);
  void copyEnded(const std::string& volume, const QString& summary, const QStringList& copied);
  // Remembers the PSP volume chosen for a copy and saves the settings.
  void setPspVolume(const std::string& volume);

  ConversionSettings settings_;
  DesktopHooks hooks_;
  CaptionSkin caption_;
  bool converting_ = false;
  // The queue's rows outlive the view and the run control, which both refer to them.
  std::unique_ptr<QueueModel> queue_;
  std::unique_ptr<RunControl> run_;
  std::unique_ptr<InputInfoReader> infoReader_;

  // Children are owned by the window through Qt's parent links.
  QLabel* folderLabel_ = nullptr;
  QLineEdit* folderBox_ = nullptr;
  BitmapButton* browseButton_ = nullptr;
  ButtonBar* bar_ = nullptr;
  QTableView* view_ = nullptr;
  StatusLine* status_ = nullptr;
  QMenu* menu_ = nullptr;
  QProgressBar* fileBar_ = nullptr;
  QProgressBar* queueBar_ = nullptr;
  QPushButton* ejectButton_ = nullptr;
  std::string ejectVolume_;
  std::map<int, QAction*> actions_;
  // Each Delete or Clear All: the rows it took, with the indices they had.
  using RemovedRows = std::vector<std::pair<int, QueueRow>>;
  std::vector<RemovedRows> undo_;
  // The columns follow the window's width until the user sizes one (or sized one before).
  bool columnsFollowWindow_ = true;
  bool layingOut_ = false;
  QRect normalGeometry_;
  bool zoomed_ = false;  // maximised by the window itself
  // Resizing by hand where the window system has no resize request.
  Qt::Edges resizing_;
  QRect resizeStart_;
  QPoint resizePress_;
  // Fallback dragging where the window system has no move request.
  bool dragging_ = false;
  QPoint dragOffset_;
  // A press on the caption that becomes a move once the mouse moves far enough.
  bool movePending_ = false;
  QPoint movePress_;

  // Last, so that it goes first: its thread is waited for before the rest of the window.
  std::unique_ptr<PspCopyRunner> copy_;
};

}  // namespace qm
