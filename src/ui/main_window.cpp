#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <limits>
#include <memory>

#include "ui/about_dialog.h"
#include "ui/artwork.h"
#include "ui/bitmap_button.h"
#include "ui/button_bar.h"
#include "ui/command_ids.h"
#include "ui/queue_list.h"
#include "ui/run_control.h"
#include "ui/settings_dialog.h"
#include "ui/status_line.h"
#include "ui/ui_palette.h"
#include "ui/web_links.h"

namespace qm {
namespace {

const char kWindowTitle[] = "Quillmarsh PSP Video Converter";
const char kVideoFilter[] =
    "Video Files (*.avi *.asf *.mpg *.wmv *.m1v *.mp4 *.qt *.rm *.rmvb *.m2v *.ts *.vob *.dat "
    "*.mkv *.dvr-ms)";
// "*" rather than "*.*": on this system many files have no extension at all.
const char kAllFilter[] = "All Files (*)";
const char kGnomeCopiedFiles[] = "x-special/gnome-copied-files";

// The local paths a clipboard or drop offers as a file list: text/uri-list first, then the
// file managers' own copy format ("copy" or "cut", then one URL per line).
QStringList LocalPaths(const QMimeData* mime) {
  QStringList paths;
  if (mime == nullptr) return paths;
  QList<QUrl> urls = mime->urls();
  if (urls.isEmpty() && mime->hasFormat(kGnomeCopiedFiles)) {
    const QStringList lines =
        QString::fromUtf8(mime->data(kGnomeCopiedFiles)).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) urls.push_back(QUrl(lines[i].trimmed()));
  }
  for (const QUrl& url : urls) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  }
  return paths;
}

bool ClipboardHasFileList() {
  return !LocalPaths(QGuiApplication::clipboard()->mimeData()).isEmpty();
}

// Three images of the "Browse..." button: flat, raised (hover) and sunken (pressed).
std::array<QPixmap, 3> BrowseImages(const QSize& size, const QFont& font) {
  std::array<QPixmap, 3> images;
  for (size_t i = 0; i < images.size(); ++i) {
    images[i] = QPixmap(size);
    images[i].fill(kBodyColor);
    QPainter p(&images[i]);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter | Qt::TextSingleLine,
               QObject::tr("Browse..."));
    if (i == 1) DrawRaisedFrame(p, QRect(QPoint(0, 0), size));
    if (i == 2) DrawSunkenFrame(p, QRect(QPoint(0, 0), size));
  }
  return images;
}

struct MenuCommand {
  int id;
  const char* menuLabel;
  const char* shortcut;  // nullptr: none
};

// Menu labels carry their keys after a tab, the way the menu shows them.
const MenuCommand kMenuCommands[] = {
    {kCmdAddFiles, "Add File(s)\tCtrl+O", "Ctrl+O"},
    {kCmdPasteFiles, "Paste File(s)\tCtrl+V", "Ctrl+V"},
    {kCmdMoveUp, "Move Up\tUp Arrow", "Up"},
    {kCmdMoveDown, "Move Down\tDown Arrow", "Down"},
    {kCmdDeleteFiles, "Delete File(s)\tDel", "Del"},
    {kCmdClearAll, "Clear All", nullptr},
    {kCmdExit, "Exit", nullptr},
    {kCmdStartConvert, "Start Convert", nullptr},
    {kCmdCancelConvert, "Cancel Convert", nullptr},
    {kCmdOptions, "Options", nullptr},
    {kCmdHelpContents, "Contents\tF1", "F1"},
    {kCmdWebsite, "Website", nullptr},
    {kCmdAbout, "About...", nullptr},
};

}  // namespace

MainWindow::MainWindow(const ConversionSettings& settings, DesktopHooks hooks)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      settings_(settings),
      hooks_(std::move(hooks)) {
  setWindowTitle(tr(kWindowTitle));
  setWindowIcon(ProgramIcon());

  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect screenRect = screen->geometry();
  const int w = screenRect.width() * 3 / 4;
  const int h = screenRect.height() * 3 / 4;
  setFixedSize(w, h);
  move(screenRect.x() + (screenRect.width() - w) / 2,
       screenRect.y() + (screenRect.height() - h) / 2);

  caption_.SetEdgeColor(kCaptionEdgeColor);
  const int systemCaption =
      hooks_.systemCaptionHeight >= 0 ? hooks_.systemCaptionHeight : SystemCaptionHeight();
  const int dpiX =
      hooks_.dpiX > 0 ? hooks_.dpiX : static_cast<int>(screen->logicalDotsPerInchX() + 0.5);
  caption_.Build(this, windowTitle(), windowIcon(), systemCaption, dpiX);
  setMask(CaptionWindowRegion(w, h));

  CreateActions();
  CreateChildren();
  run_ = std::make_unique<RunControl>(*this, hooks_);
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
          &MainWindow::UpdateCommandStates);
  UpdateCommandStates();
}

MainWindow::~MainWindow() {
  // The worker must be gone before anything it reports to.
  if (run_ != nullptr) run_->CancelAndWait();
  // The children die after this body; the list's teardown signals must not reach a window
  // that is half gone.
  if (list_ != nullptr) {
    list_->model()->disconnect(this);
    list_->disconnect(this);
  }
  QGuiApplication::clipboard()->disconnect(this);
  bar_ = nullptr;
  list_ = nullptr;
}

void MainWindow::CreateActions() {
  std::map<int, QAction*> byId;
  for (const MenuCommand& command : kMenuCommands) {
    auto* action = new QAction(tr(command.menuLabel), this);
    const int id = command.id;
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    if (command.shortcut != nullptr) {
      action->setShortcut(QKeySequence(QString::fromLatin1(command.shortcut)));
      action->setShortcutContext(Qt::WindowShortcut);
      addAction(action);
    }
    actions_[id] = action;
  }
  menu_ = new QMenu(this);
  QMenu* file = menu_->addMenu(tr("File"));
  file->addAction(actions_[kCmdAddFiles]);
  file->addAction(actions_[kCmdPasteFiles]);
  file->addSeparator();
  file->addAction(actions_[kCmdMoveUp]);
  file->addAction(actions_[kCmdMoveDown]);
  file->addSeparator();
  file->addAction(actions_[kCmdDeleteFiles]);
  file->addAction(actions_[kCmdClearAll]);
  file->addSeparator();
  file->addAction(actions_[kCmdExit]);
  QMenu* convert = menu_->addMenu(tr("Convert"));
  convert->addAction(actions_[kCmdStartConvert]);
  convert->addAction(actions_[kCmdCancelConvert]);
  convert->addSeparator();
  convert->addAction(actions_[kCmdOptions]);
  QMenu* help = menu_->addMenu(tr("Help"));
  help->addAction(actions_[kCmdHelpContents]);
  help->addAction(actions_[kCmdWebsite]);
  help->addAction(actions_[kCmdAbout]);
}

void MainWindow::CreateChildren() {
  const int w = width();
  const int h = height();
  const int c = caption_.height();
  const QFontMetrics metrics(font());
  const QString labelText = tr("Output Folder:");
  const int t = metrics.height();
  const int rowTop = h - t - 45;
  const int rowBottom = h - 40;

  folderLabel_ = new QLabel(labelText, this);
  const int labelRight = 5 + metrics.horizontalAdvance(labelText) + 5;
  folderLabel_->setGeometry(QRect(QPoint(5, rowTop), QPoint(labelRight, rowBottom - 1)));
  folderLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  folderBox_ = new QLineEdit(this);
  folderBox_->setReadOnly(true);
  folderBox_->setFocusPolicy(Qt::ClickFocus);
  QPalette boxPalette = folderBox_->palette();
  boxPalette.setColor(QPalette::Base, kBodyColor);
  folderBox_->setPalette(boxPalette);
  const int boxLeft = labelRight + 5;
  const int boxRight = w - 120;
  folderBox_->setGeometry(boxLeft, rowTop, boxRight - boxLeft, rowBottom - rowTop);

  browseButton_ = new BitmapButton(kCmdBrowseOutputFolder, this, this);
  browseButton_->setGeometry(boxRight + 5, rowTop, 100, rowBottom - rowTop);
  browseButton_->SetImages(BrowseImages(browseButton_->size(), font()), 0, 2, 1);
  browseButton_->setToolTip(tr("Select output folder"));

  bar_ = new ButtonBar(ButtonStripImage(), kStripKeyColor,
                       {{kCmdAddFiles, tr("Add File(s)")},
                        {kCmdPasteFiles, tr("Paste File(s)")},
                        {kCmdMoveUp, tr("Move File Up")},
                        {kCmdMoveDown, tr("Move File Down")},
                        {kCmdDeleteFiles, tr("Delete Selected File(s)")},
                        {kCmdStartConvert, tr("Start Convert")},
                        {kCmdCancelConvert, tr("Stop Convert")},
                        {kCmdOptions, tr("Options")},
                        {kCmdAbout, tr("About")},
                        {kCmdMainMenu, tr("Menu")}},
                       this);
  bar_->SetBackgroundColor(kBodyColor);
  bar_->setGeometry(5, c, w - 10, kButtonSize);

  list_ = new QueueList(this);
  list_->setGeometry(5, c + 35, w - 10, rowTop - 5 - (c + 35));
  QPalette listPalette = list_->palette();
  listPalette.setColor(QPalette::Base, kListColor);
  listPalette.setColor(QPalette::Window, kListColor);
  listPalette.setColor(QPalette::AlternateBase, kListColor);
  list_->setPalette(listPalette);
  list_->header()->setPalette(listPalette);
  const int listWidth = w - 10;
  list_->setColumnWidth(kColumnInput, (listWidth - 100) / 2);
  list_->setColumnWidth(kColumnOutput, (listWidth - 100) / 2);
  // 70 pixels, widened when the font would cut "Completed" short.
  list_->setColumnWidth(kColumnStatus,
                        std::max(70, list_->fontMetrics().horizontalAdvance(tr("Completed")) + 16));
  connect(list_, &QueueList::filesDropped, this, &MainWindow::DropFiles);
  connect(list_, &QTreeWidget::currentItemChanged, this, &MainWindow::UpdateCommandStates);
  connect(list_->model(), &QAbstractItemModel::rowsInserted, this,
          &MainWindow::UpdateCommandStates);
  connect(list_->model(), &QAbstractItemModel::rowsRemoved, this, &MainWindow::UpdateCommandStates);
  connect(list_->model(), &QAbstractItemModel::modelReset, this, &MainWindow::UpdateCommandStates);

  folderBox_->setText(QString::fromStdString(settings_.outputFolder));
  converting_ = false;

  status_ = new StatusLine(this);
  status_->SetBackgroundColor(kBodyColor);
  status_->setGeometry(2, h - 32, w - 4, 30);
}

bool MainWindow::event(QEvent* event) {
  if (event->type() == CommandEvent::kType) {
    RunCommand(static_cast<CommandEvent*>(event)->commandId());
    return true;
  }
  return QWidget::event(event);
}

void MainWindow::RunCommand(int commandId) {
  // A command may arrive after its button or key was greyed out (a posted click, a
  // queued shortcut); the state at arrival decides.
  auto found = actions_.find(commandId);
  if (found != actions_.end() && !found->second->isEnabled()) return;
  if (commandId == kCmdMainMenu && !bar_->IsEnabled(kCmdMainMenu)) return;
  switch (commandId) {
    case kCmdAddFiles:
      AddFiles();
      break;
    case kCmdPasteFiles:
      PasteFiles();
      break;
    case kCmdMoveUp:
      MoveUp();
      break;
    case kCmdMoveDown:
      MoveDown();
      break;
    case kCmdDeleteFiles:
      DeleteFiles();
      break;
    case kCmdClearAll:
      ClearAll();
      break;
    case kCmdExit:
    case kCmdClose:
      close();
      break;
    case kCmdMinimize:
      showMinimized();
      break;
    case kCmdStartConvert:
      run_->StartConversion();
      break;
    case kCmdCancelConvert:
      run_->Cancel();
      break;
    case kCmdOptions: {
      QWidget* active = QApplication::activeWindow();
      EditSettings(active != nullptr ? active : this, settings_);
      break;
    }
    case kCmdHelpContents:
      OpenUrl(HelpUrl());
      break;
    case kCmdWebsite:
      OpenUrl(HomepageUrl());
      break;
    case kCmdAbout:
      ShowAbout();
      break;
    case kCmdMainMenu:
      ShowMainMenu();
      break;
    case kCmdBrowseOutputFolder:
      BrowseOutputFolder();
      break;
    default:
      break;
  }
  UpdateCommandStates();
}

void MainWindow::AddFiles() {
  QStringList files;
  if (hooks_.chooseFiles) {
    files = hooks_.chooseFiles(this);
  } else {
    files = QFileDialog::getOpenFileNames(this, QString(), QString(),
                                          tr(kVideoFilter) + ";;" + tr(kAllFilter));
  }
  for (const QString& file : files) AddFile(file);
}

void MainWindow::AddFile(const QString& path) {
  const QString name = path.mid(path.lastIndexOf(u'/') + 1);
  list_->addTopLevelItem(new QueueRow(name, OutputNameFor(name), path.toStdString()));
}

void MainWindow::AddFolder(const QString& folder) {
  const QDir dir(folder);
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& entry : entries) AddFile(dir.filePath(entry.fileName()));
}

void MainWindow::DropFiles(const QList<QUrl>& urls) {
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (QFileInfo(path).isDir()) {
      AddFolder(path);
    } else {
      AddFile(path);
    }
  }
  UpdateCommandStates();
}

void MainWindow::PasteFiles() {
  for (const QString& path : LocalPaths(QGuiApplication::clipboard()->mimeData())) {
    if (QFileInfo(path).isDir()) {
      AddFolder(path);
    } else {
      AddFile(path);
    }
  }
}

void MainWindow::SwapRows(int a, int b) {
  const int count = RowCount();
  if (a < 0 || b < 0 || a >= count || b >= count) return;
  if (a != b) {
    if (a > b) std::swap(a, b);
    // Moving the two items (rather than their texts) keeps each row's entry, selection and
    // focus together.
    QTreeWidgetItem* current = list_->currentItem();
    QTreeWidgetItem* itemA = list_->topLevelItem(a);
    QTreeWidgetItem* itemB = list_->topLevelItem(b);
    const bool selectedA = itemA->isSelected();
    const bool selectedB = itemB->isSelected();
    list_->takeTopLevelItem(b);
    list_->takeTopLevelItem(a);
    list_->insertTopLevelItem(a, itemB);
    list_->insertTopLevelItem(b, itemA);
    itemA->setSelected(selectedA);
    itemB->setSelected(selectedB);
    if (current != nullptr) {
      list_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    }
  }
  list_->setFocus();
}

void MainWindow::MoveUp() {
  const QModelIndex focused = list_->currentIndex();
  if (!focused.isValid()) return;
  const int a = focused.row();
  SwapRows(a, a - 1);
  if (a - 1 >= 0) list_->scrollToItem(list_->topLevelItem(a - 1));
}

void MainWindow::MoveDown() {
  const QModelIndex focused = list_->currentIndex();
  if (!focused.isValid()) return;
  const int a = focused.row();
  SwapRows(a, a + 1);
  list_->scrollToItem(list_->topLevelItem(a));
}

void MainWindow::DeleteFiles() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) {
    ClearAll();
    return;
  }
  for (QTreeWidgetItem* item : selected) {
    std::unique_ptr<QTreeWidgetItem> row(list_->takeTopLevelItem(list_->indexOfTopLevelItem(item)));
  }
}

void MainWindow::ClearAll() {
  list_->clear();
}

void MainWindow::BrowseOutputFolder() {
  const QString start = QString::fromStdString(settings_.outputFolder);
  QString folder;
  if (hooks_.chooseFolder) {
    folder = hooks_.chooseFolder(this, start);
  } else {
    folder = QFileDialog::getExistingDirectory(this, tr("Select output folder"), start,
                                               QFileDialog::ShowDirsOnly);
  }
  if (folder.isEmpty()) return;
  if (!folder.endsWith(u'/')) folder += u'/';
  folderBox_->setText(folder);
  settings_.outputFolder = folder.toStdString();
  // The worker writes into the format subfolders and expects them to exist.
  for (const char* sub : {kMpeg4Subfolder, kH264Subfolder}) {
    QDir().mkpath(folder + QString::fromLatin1(sub));
  }
  SaveSettings(settings_);
}

QPoint MainWindow::MainMenuPosition() const {
  const int index = std::max(0, bar_->IndexOf(kCmdMainMenu));
  QPoint pos = bar_->mapToGlobal(QPoint(index * kButtonSize, kButtonSize));
  // A corner outside every screen is brought into the nearest screen's work area.
  if (QGuiApplication::screenAt(pos) == nullptr) {
    QScreen* nearest = QGuiApplication::primaryScreen();
    int best = std::numeric_limits<int>::max();
    for (QScreen* screen : QGuiApplication::screens()) {
      const QRect area = screen->availableGeometry();
      const int dx = std::max({area.left() - pos.x(), 0, pos.x() - area.right()});
      const int dy = std::max({area.top() - pos.y(), 0, pos.y() - area.bottom()});
      if (dx + dy < best) {
        best = dx + dy;
        nearest = screen;
      }
    }
    const QRect area = nearest->availableGeometry();
    pos.setX(std::clamp(pos.x(), area.left(), area.right()));
    pos.setY(std::clamp(pos.y(), area.top(), area.bottom()));
  }
  return pos;
}

void MainWindow::ShowMainMenu() {
  menu_->popup(MainMenuPosition());
}

void MainWindow::ShowAbout() {
  AboutDialog about(this, [this](const QUrl& url) { OpenUrl(url); });
  about.exec();
}

void MainWindow::OpenUrl(const QUrl& url) {
  if (hooks_.openUrl) {
    hooks_.openUrl(url);
  } else {
    QDesktopServices::openUrl(url);
  }
}

void MainWindow::SetCommandEnabled(int commandId, bool enabled) {
  bar_->SetEnabled(commandId, enabled);
  auto found = actions_.find(commandId);
  if (found != actions_.end()) found->second->setEnabled(enabled);
}

bool MainWindow::IsCommandEnabled(int commandId) const {
  auto found = actions_.find(commandId);
  if (found != actions_.end()) return found->second->isEnabled();
  return bar_->IsEnabled(commandId);
}

void MainWindow::UpdateCommandStates() {
  if (bar_ == nullptr || list_ == nullptr) return;
  const int rows = RowCount();
  const QModelIndex focused = list_->currentIndex();
  const int focusedRow = focused.isValid() ? focused.row() : -1;
  SetCommandEnabled(kCmdPasteFiles, ClipboardHasFileList());
  SetCommandEnabled(kCmdDeleteFiles, rows > 0);
  SetCommandEnabled(kCmdClearAll, rows > 0);
  SetCommandEnabled(kCmdMoveUp, focusedRow > 0);
  SetCommandEnabled(kCmdMoveDown, focusedRow >= 0 && focusedRow < rows - 1);
  if (converting_) {
    SetCommandEnabled(kCmdStartConvert, false);
    SetCommandEnabled(kCmdCancelConvert, true);
    for (int id :
         {kCmdAddFiles, kCmdPasteFiles, kCmdMoveUp, kCmdMoveDown, kCmdDeleteFiles, kCmdClearAll}) {
      SetCommandEnabled(id, false);
    }
    return;
  }
  SetCommandEnabled(kCmdAddFiles, true);
  SetCommandEnabled(kCmdCancelConvert, false);
  SetCommandEnabled(kCmdStartConvert, rows > 0);
}

int MainWindow::RowCount() const {
  return list_->topLevelItemCount();
}

QString MainWindow::RowText(int row, int column) const {
  const QTreeWidgetItem* item = list_->topLevelItem(row);
  return item != nullptr ? item->text(column) : QString();
}

void MainWindow::SetRowStatus(int row, const QString& status) {
  if (QTreeWidgetItem* item = list_->topLevelItem(row)) item->setText(kColumnStatus, status);
}

QueueEntry* MainWindow::Entry(int row) const {
  QueueRow* item = list_->row(row);
  return item != nullptr ? &item->entry : nullptr;
}

void MainWindow::SetStatusText(const QString& text) {
  status_->SetText(text);
}

void MainWindow::SetRowText(int row, int column, const QString& text) {
  if (QTreeWidgetItem* item = list_->topLevelItem(row)) item->setText(column, text);
}

void MainWindow::SetRowToolTip(int row, const QString& text) {
  if (QTreeWidgetItem* item = list_->topLevelItem(row)) {
    for (int column = 0; column < 3; ++column) item->setToolTip(column, text);
  }
}

void MainWindow::SetPspVolume(const std::string& volume) {
  settings_.pspDriver = volume;
  SaveSettings(settings_);
}

void MainWindow::CopyEnded() {
  if (closeAfterCopy_) {
    closeAfterCopy_ = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A copy runs inside this thread's call stack: let it stop first, then close.
  if (run_->copying()) {
    run_->Cancel();
    closeAfterCopy_ = true;
    event->ignore();
    return;
  }
  // A running conversion is cancelled and waited for; its partial movie stays as with
  // Cancel Convert.
  run_->CancelAndWait();
  SetConverting(false);
  event->accept();
}

void MainWindow::SetConverting(bool converting) {
  converting_ = converting;
  UpdateCommandStates();
}

void MainWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, caption_.bitmap());
  p.fillRect(QRect(0, caption_.height(), width(), height() - caption_.height()), kBodyColor);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  switch (caption_.HitTest(pos)) {
    case CaptionSkin::Hit::kCaption:
      // The window system's own move works on every platform that has one (Wayland
      // included); elsewhere the window follows the mouse itself.
      if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) {
        dragging_ = true;
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
      }
      break;
    case CaptionSkin::Hit::kSystemMenu: {
      QMenu systemMenu(this);
      QAction* minimize = systemMenu.addAction(tr("Minimize"));
      QAction* closeAction = systemMenu.addAction(tr("Close"));
      QAction* chosen = systemMenu.exec(mapToGlobal(QPoint(0, caption_.height())));
      if (chosen == minimize) PostCommand(this, kCmdMinimize);
      if (chosen == closeAction) PostCommand(this, kCmdClose);
      break;
    }
    case CaptionSkin::Hit::kClient:
      QWidget::mousePressEvent(event);
      break;
  }
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) move(event->globalPosition().toPoint() - dragOffset_);
  QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

}  // namespace qm
