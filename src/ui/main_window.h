// The program's one window: painted caption, button bar, file queue, output-folder row,
// status line, and the commands that act on them.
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

#include "settings/conversion_settings.h"
#include "ui/caption_skin.h"
#include "ui/input_info.h"
#include "ui/power_off.h"
#include "ui/run_dialogs.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeWidgetItem;

namespace qm {

class BitmapButton;
class ButtonBar;
class ClosingJobs;
class InputInfoReader;
class JobRunner;
class PspDevice;
class RunControl;
struct WindowState;
class QueueList;
struct QueueEntry;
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

  // The run: how jobs start (null: every row fails to start), the PSP volumes and copy
  // (null: none offered), the power-off at the end, and the two end-of-run dialogs.
  std::shared_ptr<JobRunner> jobRunner;
  // Takes the jobs still running when the window closes and waits for them after the
  // window is gone (null: the window's own, which waits when the window is destroyed).
  std::shared_ptr<ClosingJobs> closingJobs;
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

  // Queue services of the run control.
  int rowCount() const;
  QString rowText(int row, int column) const;
  void setRowStatus(int row, const QString& status);
  QueueEntry* entryAt(int row) const;
  void setStatusText(const QString& text);
  void setRowText(int row, int column, const QString& text);
  void setRowToolTip(int row, const QString& text);
  void setRowBold(int row, bool bold);
  // Full path, duration, picture, frame rate and estimated movie size. The first time it is
  // asked for, the file is read on the reader's thread, and until then the path and
  // "Reading file details…" stand in; the tooltip follows once the details are in.
  QString rowDetails(int row);
  // The bars of the status area and the percentage in the title while a run goes on.
  void showRunProgress(int filePercent, int queuePercent);
  // The run has ended: the title is the plain one again; a finished run fills both bars.
  void endRunProgress(bool finished);
  // A desktop notification of the counts when the window is not the active one.
  void notifyRunEnded(int converted, int failed);
  // After a copy: the Eject button for that volume appears in the status area.
  void offerEject(const std::string& mountPath);
  void eject();
  // Remembers the PSP volume chosen for a copy and saves the settings.
  void setPspVolume(const std::string& volume);
  void openUrl(const QUrl& url);
  RunControl& run() const { return *run_; }

  const ConversionSettings& settings() const { return settings_; }
  bool converting() const { return converting_; }
  // The run state's flag; also the hook tests use to see the window as during a run.
  void setConverting(bool converting);

  QueueList* queueList() const { return list_; }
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
  // Where ShowMainMenu puts the menu's top left corner, in screen coordinates.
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
  void createActions();
  void createChildren(const WindowState& saved);
  // Places every child for the present size (the caption too).
  void layoutChildren();
  void placeOnScreen(const WindowState& saved);
  void saveWindowPlace();
  void setTitle(const QString& title);
  void setCommandEnabled(int commandId, bool enabled);
  void toggleMaximized();
  // The window edges under a point of the body, for resizing a frameless window.
  Qt::Edges resizeEdgesAt(const QPoint& point) const;
  // Takes the rows out of the list (ascending indices) and keeps them for Undo.
  void removeRows(const std::vector<int>& rows);
  // The reader's answer for a file: kept in its row, and shown if its tooltip is up.
  void takeInputInfo(const std::string& path, const InputInfo& info);

  ConversionSettings settings_;
  DesktopHooks hooks_;
  CaptionSkin caption_;
  bool converting_ = false;
  std::unique_ptr<RunControl> run_;
  std::unique_ptr<InputInfoReader> infoReader_;

  // Children are owned by the window through Qt's parent links.
  QLabel* folderLabel_ = nullptr;
  QLineEdit* folderBox_ = nullptr;
  BitmapButton* browseButton_ = nullptr;
  ButtonBar* bar_ = nullptr;
  QueueList* list_ = nullptr;
  StatusLine* status_ = nullptr;
  QMenu* menu_ = nullptr;
  QProgressBar* fileBar_ = nullptr;
  QProgressBar* queueBar_ = nullptr;
  QPushButton* ejectButton_ = nullptr;
  std::string ejectVolume_;
  std::map<int, QAction*> actions_;
  // Each Delete or Clear All: the rows it took, with the indices they had.
  using RemovedRows = std::vector<std::pair<int, std::unique_ptr<QTreeWidgetItem>>>;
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
};

}  // namespace qm
