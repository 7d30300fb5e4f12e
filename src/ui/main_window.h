// The program's one window: painted caption, button bar, file queue, output-folder row,
// status line, and the commands that act on them.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "settings/conversion_settings.h"
#include "ui/caption_skin.h"
#include "ui/power_off.h"
#include "ui/run_dialogs.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;

namespace qm {

class BitmapButton;
class ButtonBar;
class JobRunner;
class PspDevice;
class RunControl;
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
  std::shared_ptr<PspDevice> pspDevice;
  ShutdownAction shutdown;
  std::function<void(QWidget* owner)> failureNotice;
  std::function<CompletionChoice(QWidget* owner, PspDevice* device, const std::string& preselected)>
      completion;
};

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // The settings are loaded by the caller (LoadSettings) so that tests can hand in their own.
  explicit MainWindow(const ConversionSettings& settings, DesktopHooks hooks = {});
  ~MainWindow() override;

  void RunCommand(int commandId);

  // Queue commands.
  void AddFiles();
  void PasteFiles();
  void DropFiles(const QList<QUrl>& urls);
  void AddFile(const QString& path);
  void AddFolder(const QString& folder);
  void MoveUp();
  void MoveDown();
  void SwapRows(int a, int b);
  void DeleteFiles();
  void ClearAll();
  void BrowseOutputFolder();
  void ShowMainMenu();
  void ShowAbout();

  // Applies the enabling rules to the buttons and the menu items alike.
  void UpdateCommandStates();
  bool IsCommandEnabled(int commandId) const;

  // Queue services of the run control.
  int RowCount() const;
  QString RowText(int row, int column) const;
  void SetRowStatus(int row, const QString& status);
  QueueEntry* Entry(int row) const;
  void SetStatusText(const QString& text);
  void SetRowText(int row, int column, const QString& text);
  void SetRowToolTip(int row, const QString& text);
  // Remembers the PSP volume chosen for a copy and saves the settings.
  void SetPspVolume(const std::string& volume);
  void OpenUrl(const QUrl& url);
  // Called when a copy to the PSP has ended; a close asked for during the copy happens now.
  void CopyEnded();
  RunControl& run() const { return *run_; }

  const ConversionSettings& settings() const { return settings_; }
  bool converting() const { return converting_; }
  // The run state's flag; also the hook tests use to see the window as during a run.
  void SetConverting(bool converting);

  QueueList* queueList() const { return list_; }
  ButtonBar* buttonBar() const { return bar_; }
  StatusLine* statusLine() const { return status_; }
  QLineEdit* outputFolderBox() const { return folderBox_; }
  BitmapButton* browseButton() const { return browseButton_; }
  QMenu* mainMenu() const { return menu_; }
  const CaptionSkin& caption() const { return caption_; }
  // Where ShowMainMenu puts the menu's top left corner, in screen coordinates.
  QPoint MainMenuPosition() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions();
  void CreateChildren();
  void SetCommandEnabled(int commandId, bool enabled);

  ConversionSettings settings_;
  DesktopHooks hooks_;
  CaptionSkin caption_;
  bool converting_ = false;
  bool closeAfterCopy_ = false;
  std::unique_ptr<RunControl> run_;

  // Children are owned by the window through Qt's parent links.
  QLabel* folderLabel_ = nullptr;
  QLineEdit* folderBox_ = nullptr;
  BitmapButton* browseButton_ = nullptr;
  ButtonBar* bar_ = nullptr;
  QueueList* list_ = nullptr;
  StatusLine* status_ = nullptr;
  QMenu* menu_ = nullptr;
  std::map<int, QAction*> actions_;
  // Fallback dragging where the window system has no move request.
  bool dragging_ = false;
  QPoint dragOffset_;
};

}  // namespace qm
