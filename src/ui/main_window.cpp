#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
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
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <limits>
#include <memory>

#include "settings/psp_layout.h"
#include "ui/about_dialog.h"
#include "ui/artwork.h"
#include "ui/bitmap_button.h"
#include "ui/button_bar.h"
#include "ui/command_ids.h"
#include "ui/desktop_services.h"
#include "ui/input_info_reader.h"
#include "ui/message_box.h"
#include "ui/queue_list.h"
#include "ui/run_control.h"
#include "ui/settings_dialog.h"
#include "ui/status_line.h"
#include "ui/ui_palette.h"
#include "ui/web_links.h"
#include "ui/window_state.h"

namespace qm {
namespace {

const char kWindowTitle[] = "Quillmarsh PSP Video Converter";
// "*" rather than "*.*": on this system many files have no extension at all.
const char kAllFilter[] = "All Files (*)";
// The smallest size at which every control still has its room.
constexpr QSize kMinimumSize(640, 400);
// How far from the window's edge a press resizes it.
constexpr int kResizeBorder = 5;
constexpr int kProgressWidth = 120;
constexpr int kEjectWidth = 70;
constexpr size_t kUndoDepth = 20;

QString VideoFilter() {
  QStringList patterns;
  for (const QString& extension : VideoExtensions()) patterns << QStringLiteral("*.") + extension;
  return QObject::tr("Video Files") + QStringLiteral(" (") + patterns.join(u' ') +
         QStringLiteral(")");
}

bool IsVideoFile(const QString& name) {
  return VideoExtensions().contains(QFileInfo(name).suffix().toLower());
}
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
  const char* shortcuts;  // ';'-separated, the first one is shown; nullptr: none
};

// Menu labels carry their first key after a tab, the way the menu shows them. Plain Up and
// Down are the list's own (they move the selection); Ctrl moves the row.
const MenuCommand kMenuCommands[] = {
    {kCmdAddFiles, "Add File(s)\tCtrl+O", "Ctrl+O"},
    {kCmdPasteFiles, "Paste File(s)\tCtrl+V", "Ctrl+V"},
    {kCmdMoveUp, "Move Up\tCtrl+Up", "Ctrl+Up"},
    {kCmdMoveDown, "Move Down\tCtrl+Down", "Ctrl+Down"},
    {kCmdDeleteFiles, "Delete File(s)\tDel", "Del"},
    {kCmdClearAll, "Clear All\tCtrl+Shift+Del", "Ctrl+Shift+Del"},
    {kCmdUndo, "Undo\tCtrl+Z", "Ctrl+Z"},
    {kCmdExit, "Exit\tCtrl+Q", "Ctrl+Q"},
    {kCmdStartConvert, "Start Convert\tF5", "F5;Ctrl+Return;Ctrl+Enter"},
    {kCmdCancelConvert, "Cancel Convert\tEsc", "Esc"},
    {kCmdConvertAgain, "Convert Again\tCtrl+R", "Ctrl+R"},
    {kCmdOptions, "Options\tCtrl+,", "Ctrl+,"},
    {kCmdHelpContents, "Contents\tF1", "F1"},
    {kCmdWebsite, "Website", nullptr},
    {kCmdAbout, "About...", nullptr},
};

// Commands with keys but no menu item.
const MenuCommand kKeyCommands[] = {
    {kCmdBrowseOutputFolder, "", "Ctrl+B"},
    {kCmdMainMenu, "", "F10;Shift+F10;Menu"},
};

// "Start Convert (F5)": the key a tooltip shows after the text.
QString WithKey(const QString& text, const char* key) {
  return text + QStringLiteral(" (") + QString::fromLatin1(key) + QStringLiteral(")");
}

}  // namespace

const QStringList& VideoExtensions() {
  static const QStringList extensions = {"avi", "asf",  "mpg", "mpeg", "wmv",  "m1v",   "mp4",
                                         "m4v", "mov",  "qt",  "rm",   "rmvb", "m2v",   "ts",
                                         "mts", "m2ts", "vob", "dat",  "mkv",  "webm",  "3gp",
                                         "3g2", "flv",  "ogv", "divx", "xvid", "dvr-ms"};
  return extensions;
}

MainWindow::MainWindow(const ConversionSettings& settings, DesktopHooks hooks)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      settings_(settings),
      hooks_(std::move(hooks)) {
  setWindowTitle(tr(kWindowTitle));
  setWindowIcon(ProgramIcon());

  QScreen* screen = QGuiApplication::primaryScreen();
  setMinimumSize(kMinimumSize);
  setMouseTracking(true);
  // Read once: the place and the column widths come from the same saved state.
  const WindowState saved = LoadWindowState();
  PlaceOnScreen(saved);

  caption_.SetEdgeColor(kCaptionEdgeColor);
  const int systemCaption =
      hooks_.systemCaptionHeight >= 0 ? hooks_.systemCaptionHeight : SystemCaptionHeight();
  const int dpiX =
      hooks_.dpiX > 0 ? hooks_.dpiX : static_cast<int>(screen->logicalDotsPerInchX() + 0.5);
  caption_.Build(this, windowTitle(), windowIcon(), systemCaption, dpiX);

  CreateActions();
  CreateChildren(saved);
  LayoutChildren();
  run_ = std::make_unique<RunControl>(*this, hooks_);
  infoReader_ = std::make_unique<InputInfoReader>(
      hooks_.probeInput ? hooks_.probeInput : ProbeInput,
      [this](const std::string& path, const InputInfo& info) { TakeInputInfo(path, info); });
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
          &MainWindow::UpdateCommandStates);
  UpdateCommandStates();
}

MainWindow::~MainWindow() {
  // The running jobs report to nobody from here on.
  if (run_ != nullptr) run_->cancelForClose();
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
  // Menu items and key-only commands alike run through RunCommand, which checks the state.
  const auto add = [this](const MenuCommand& command, const QString& label) {
    auto* action = new QAction(label, this);
    const int id = command.id;
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    if (command.shortcuts != nullptr) {
      QList<QKeySequence> keys;
      for (const QString& key : QString::fromLatin1(command.shortcuts).split(u';'))
        keys << QKeySequence(key);
      action->setShortcuts(keys);
      action->setShortcutContext(Qt::WindowShortcut);
      addAction(action);
    }
    actions_[id] = action;
  };
  for (const MenuCommand& command : kMenuCommands) add(command, tr(command.menuLabel));
  for (const MenuCommand& command : kKeyCommands) add(command, QString());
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
  file->addAction(actions_[kCmdUndo]);
  file->addSeparator();
  file->addAction(actions_[kCmdExit]);
  QMenu* convert = menu_->addMenu(tr("Convert"));
  convert->addAction(actions_[kCmdStartConvert]);
  convert->addAction(actions_[kCmdCancelConvert]);
  convert->addAction(actions_[kCmdConvertAgain]);
  convert->addSeparator();
  convert->addAction(actions_[kCmdOptions]);
  QMenu* help = menu_->addMenu(tr("Help"));
  help->addAction(actions_[kCmdHelpContents]);
  help->addAction(actions_[kCmdWebsite]);
  help->addAction(actions_[kCmdAbout]);
}

void MainWindow::CreateChildren(const WindowState& saved) {
  folderLabel_ = new QLabel(tr("Output Folder:"), this);
  folderLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  folderBox_ = new QLineEdit(this);
  folderBox_->setReadOnly(true);
  folderBox_->setFocusPolicy(Qt::ClickFocus);
  QPalette boxPalette = folderBox_->palette();
  boxPalette.setColor(QPalette::Base, kBodyColor);
  folderBox_->setPalette(boxPalette);

  browseButton_ = new BitmapButton(kCmdBrowseOutputFolder, this, this);
  browseButton_->setToolTip(WithKey(tr("Select output folder"), "Ctrl+B"));
  browseButton_->setFocusPolicy(Qt::TabFocus);

  bar_ = new ButtonBar(ButtonStripImage(), kStripKeyColor,
                       {{kCmdAddFiles, WithKey(tr("Add File(s)"), "Ctrl+O")},
                        {kCmdPasteFiles, WithKey(tr("Paste File(s)"), "Ctrl+V")},
                        {kCmdMoveUp, WithKey(tr("Move File Up"), "Ctrl+Up")},
                        {kCmdMoveDown, WithKey(tr("Move File Down"), "Ctrl+Down")},
                        {kCmdDeleteFiles, WithKey(tr("Delete Selected File(s)"), "Del")},
                        {kCmdStartConvert, WithKey(tr("Start Convert"), "F5")},
                        {kCmdCancelConvert, WithKey(tr("Stop Convert"), "Esc")},
                        {kCmdOptions, WithKey(tr("Options"), "Ctrl+,")},
                        {kCmdAbout, tr("About")},
                        {kCmdMainMenu, WithKey(tr("Menu"), "F10")}},
                       this);
  bar_->SetBackgroundColor(kBodyColor);

  list_ = new QueueList(this);
  QPalette listPalette = list_->palette();
  listPalette.setColor(QPalette::Base, kListColor);
  listPalette.setColor(QPalette::Window, kListColor);
  listPalette.setColor(QPalette::AlternateBase, kListColor);
  list_->setPalette(listPalette);
  list_->header()->setPalette(listPalette);
  if (saved.columnWidths[0] > 0 && saved.columnWidths[1] > 0 && saved.columnWidths[2] > 0) {
    for (int column = 0; column < 3; ++column)
      list_->setColumnWidth(column, saved.columnWidths[static_cast<size_t>(column)]);
    columnsFollowWindow_ = false;
  }
  connect(list_->header(), &QHeaderView::sectionResized, this, [this] {
    if (!layingOut_) columnsFollowWindow_ = false;
  });
  list_->detailsFor = [this](int row) { return RowDetails(row); };
  connect(list_, &QueueList::filesDropped, this, &MainWindow::DropFiles);
  connect(list_, &QTreeWidget::currentItemChanged, this, &MainWindow::UpdateCommandStates);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &MainWindow::UpdateCommandStates);
  connect(list_->model(), &QAbstractItemModel::rowsInserted, this,
          &MainWindow::UpdateCommandStates);
  connect(list_->model(), &QAbstractItemModel::rowsRemoved, this, &MainWindow::UpdateCommandStates);
  connect(list_->model(), &QAbstractItemModel::modelReset, this, &MainWindow::UpdateCommandStates);

  folderBox_->setText(QString::fromStdString(settings_.outputFolder));
  converting_ = false;

  status_ = new StatusLine(this);
  status_->SetBackgroundColor(kBodyColor);
  fileBar_ = new QProgressBar(this);
  fileBar_->setToolTip(tr("Current file"));
  queueBar_ = new QProgressBar(this);
  queueBar_->setToolTip(tr("Queue"));
  for (QProgressBar* bar : {fileBar_, queueBar_}) {
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(true);
    bar->setFocusPolicy(Qt::NoFocus);
  }
  ejectButton_ = new QPushButton(tr("Eject"), this);
  ejectButton_->setToolTip(tr("Unmount the stick and power it off"));
  ejectButton_->hide();
  connect(ejectButton_, &QPushButton::clicked, this, &MainWindow::Eject);

  // Tab: the button bar, the list, the Browse button, then round again.
  setTabOrder(bar_, list_);
  setTabOrder(list_, browseButton_);
  list_->setFocus();
}

void MainWindow::PlaceOnScreen(const WindowState& saved) {
  QScreen* screen = QGuiApplication::primaryScreen();
  QRect place = saved.geometry;
  // A saved place on a screen that is no longer there (or a hand-edited one) is not used.
  QScreen* target = place.isEmpty() ? nullptr : QGuiApplication::screenAt(place.center());
  if (target == nullptr) {
    const QRect screenRect = screen->geometry();
    const int w = std::max(kMinimumSize.width(), screenRect.width() * 3 / 4);
    const int h = std::max(kMinimumSize.height(), screenRect.height() * 3 / 4);
    place = QRect(screenRect.x() + (screenRect.width() - w) / 2,
                  screenRect.y() + (screenRect.height() - h) / 2, w, h);
  } else {
    const QRect area = target->availableGeometry();
    place.setSize(place.size().boundedTo(area.size()).expandedTo(kMinimumSize));
  }
  resize(place.size());
  move(place.topLeft());
  normalGeometry_ = place;
  if (target != nullptr && saved.maximized) {
    zoomed_ = true;
    setGeometry(target->availableGeometry());
  }
}

void MainWindow::LayoutChildren() {
  if (status_ == nullptr) return;
  layingOut_ = true;
  const int w = width();
  const int h = height();
  caption_.Relayout(this, windowTitle(), Maximized());
  // The rounded corners belong to a free window; a maximised one fills its screen.
  if (Maximized()) {
    clearMask();
  } else {
    setMask(CaptionWindowRegion(w, h));
  }
  const int c = caption_.height();
  const QFontMetrics metrics(font());
  const QString labelText = folderLabel_->text();
  const int t = metrics.height();
  const int rowTop = h - t - 45;
  const int rowBottom = h - 40;

  const int labelRight = 5 + metrics.horizontalAdvance(labelText) + 5;
  folderLabel_->setGeometry(QRect(QPoint(5, rowTop), QPoint(labelRight, rowBottom - 1)));
  const int boxLeft = labelRight + 5;
  const int boxRight = w - 120;
  folderBox_->setGeometry(boxLeft, rowTop, boxRight - boxLeft, rowBottom - rowTop);
  const QSize browseSize(100, rowBottom - rowTop);
  if (browseButton_->size() != browseSize) {
    browseButton_->setGeometry(QRect(QPoint(boxRight + 5, rowTop), browseSize));
    browseButton_->SetImages(BrowseImages(browseSize, font()), 0, 2, 1);
  } else {
    browseButton_->move(boxRight + 5, rowTop);
  }

  bar_->setGeometry(5, c, w - 10, kButtonSize);
  list_->setGeometry(5, c + 35, w - 10, rowTop - 5 - (c + 35));
  if (columnsFollowWindow_) {
    // The status column has room for "Completed" (70 pixels at the least) and grows with
    // the window up to a "Failed: ..." reason; the names share the rest, leaving room for
    // the scroll bar.
    const int listWidth = w - 10;
    const int least = std::max(70, list_->fontMetrics().horizontalAdvance(tr("Completed")) + 16);
    const int statusWidth = std::clamp(listWidth / 5, least, std::max(least, 260));
    list_->setColumnWidth(kColumnInput, (listWidth - statusWidth - 30) / 2);
    list_->setColumnWidth(kColumnOutput, (listWidth - statusWidth - 30) / 2);
    list_->setColumnWidth(kColumnStatus, statusWidth);
  }

  // The status area: the line, then the Eject button after a copy, then the two bars.
  int right = w - 2;
  queueBar_->setGeometry(right - kProgressWidth, h - 28, kProgressWidth, 22);
  right -= kProgressWidth + 4;
  fileBar_->setGeometry(right - kProgressWidth, h - 28, kProgressWidth, 22);
  right -= kProgressWidth + 4;
  if (ejectButton_->isVisibleTo(this)) {
    ejectButton_->setGeometry(right - kEjectWidth, h - 30, kEjectWidth, 26);
    right -= kEjectWidth + 4;
  }
  status_->setGeometry(2, h - 32, right - 2, 30);
  layingOut_ = false;
  update();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!Maximized() && !isMinimized() && !isFullScreen()) normalGeometry_ = geometry();
  LayoutChildren();
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) LayoutChildren();
}

QRect MainWindow::NormalGeometry() const {
  const bool normal = !Maximized() && !isMinimized() && !isFullScreen();
  return normal || !normalGeometry_.isValid() ? geometry() : normalGeometry_;
}

void MainWindow::SaveWindowPlace() {
  WindowState state;
  state.geometry = NormalGeometry();
  state.maximized = Maximized();
  if (!columnsFollowWindow_) {
    for (int column = 0; column < 3; ++column)
      state.columnWidths[static_cast<size_t>(column)] = list_->columnWidth(column);
  }
  SaveWindowState(state);
}

bool MainWindow::Maximized() const {
  return zoomed_ || isMaximized();
}

// A frameless window is maximised by the window itself: several window managers ignore the
// request for a window without their frame.
void MainWindow::ToggleMaximized() {
  if (isMaximized()) {
    showNormal();
  } else if (zoomed_) {
    zoomed_ = false;
    setGeometry(normalGeometry_);
  } else {
    normalGeometry_ = geometry();
    QScreen* here = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    zoomed_ = true;
    setGeometry(here->availableGeometry());
  }
  LayoutChildren();
}

void MainWindow::SetTitle(const QString& title) {
  if (title == windowTitle()) return;
  setWindowTitle(title);
  caption_.Relayout(this, title, Maximized());
  update(QRect(0, 0, width(), caption_.height()));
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
    case kCmdUndo:
      Undo();
      break;
    case kCmdConvertAgain:
      ConvertAgain();
      break;
    case kCmdMaximize:
    case kCmdRestore:
      ToggleMaximized();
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
                                          VideoFilter() + ";;" + tr(kAllFilter));
  }
  AddPaths(files);
}

bool MainWindow::AddFile(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  const std::string wanted = absolute.toStdString();
  for (int row = 0; row < RowCount(); ++row) {
    if (Entry(row)->inputPath == wanted) return false;
  }
  const QString name = absolute.mid(absolute.lastIndexOf(u'/') + 1);
  list_->addTopLevelItem(new QueueRow(name, OutputNameFor(name), wanted));
  return true;
}

int MainWindow::AddFolder(const QString& folder) {
  // Subfolders are entered, but not through links (which may lead in a circle); hidden
  // files and files of other kinds (notes, pictures, subtitles) stay out.
  QStringList found;
  QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (IsVideoFile(path)) found << path;
  }
  std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  int queuedAlready = 0;
  for (const QString& path : found) {
    if (!AddFile(path)) ++queuedAlready;
  }
  return queuedAlready;
}

void MainWindow::AddPaths(const QStringList& paths) {
  QStringList queuedAlready;
  int folderRepeats = 0;
  for (const QString& path : paths) {
    if (QFileInfo(path).isDir()) {
      folderRepeats += AddFolder(path);
    } else if (!AddFile(path)) {
      queuedAlready << QFileInfo(path).fileName();
    }
  }
  const int total = static_cast<int>(queuedAlready.size()) + folderRepeats;
  if (total == 1 && queuedAlready.size() == 1) {
    SetStatusText(tr("%1 is in the queue already.").arg(queuedAlready[0]));
  } else if (total > 0) {
    SetStatusText(tr("%1 files are in the queue already; they were not added again.").arg(total));
  }
  UpdateCommandStates();
}

void MainWindow::DropFiles(const QList<QUrl>& urls) {
  QStringList paths;
  for (const QUrl& url : urls) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  AddPaths(paths);
}

void MainWindow::PasteFiles() {
  AddPaths(LocalPaths(QGuiApplication::clipboard()->mimeData()));
}

void MainWindow::ConvertAgain() {
  std::vector<int> rows;
  for (QTreeWidgetItem* item : list_->selectedItems())
    rows.push_back(list_->indexOfTopLevelItem(item));
  std::sort(rows.begin(), rows.end());
  run_->ConvertAgain(rows);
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
  std::vector<int> rows;
  for (QTreeWidgetItem* item : selected) rows.push_back(list_->indexOfTopLevelItem(item));
  std::sort(rows.begin(), rows.end());
  RemoveRows(rows);
}

void MainWindow::ClearAll() {
  std::vector<int> rows(static_cast<size_t>(RowCount()));
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
  RemoveRows(rows);
  // What the status area said was about the rows that are gone.
  SetStatusText(QString());
  fileBar_->setValue(0);
  queueBar_->setValue(0);
}

void MainWindow::RemoveRows(const std::vector<int>& rows) {
  if (rows.empty()) return;
  RemovedRows removed;
  // From the last row up, so that the indices of the rows still to take stay right.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    removed.emplace_back(*it, std::unique_ptr<QTreeWidgetItem>(list_->takeTopLevelItem(*it)));
  }
  std::reverse(removed.begin(), removed.end());
  undo_.push_back(std::move(removed));
  if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
  UpdateCommandStates();
}

void MainWindow::Undo() {
  if (undo_.empty() || converting_) return;
  RemovedRows removed = std::move(undo_.back());
  undo_.pop_back();
  list_->clearSelection();
  // Ascending, so that each row goes back between the neighbours it had.
  for (auto& [index, item] : removed) {
    QTreeWidgetItem* row = item.release();
    list_->insertTopLevelItem(std::min(index, RowCount()), row);
    row->setSelected(true);
  }
  if (!removed.empty())
    list_->setCurrentItem(list_->topLevelItem(std::min(removed.front().first, RowCount() - 1)), 0,
                          QItemSelectionModel::NoUpdate);
  UpdateCommandStates();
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
  for (VideoCodec codec : {VideoCodec::Mpeg4, VideoCodec::H264}) {
    QDir().mkpath(folder + QString::fromLatin1(PspFolderName(codec)));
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
    return;
  }
  if (QDesktopServices::openUrl(url)) return;
  // Without a file manager or browser nothing would happen at all; the box's text can be
  // selected and copied.
  if (url.isLocalFile()) {
    ShowMessage(this, tr("No program is set up to open this folder or file:\n%1")
                          .arg(QDir::toNativeSeparators(url.toLocalFile())));
  } else {
    ShowMessage(this, tr("No web browser is set up to open this address:\n%1").arg(url.toString()));
  }
}

QAction* MainWindow::action(int commandId) const {
  auto found = actions_.find(commandId);
  return found != actions_.end() ? found->second : nullptr;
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
  SetCommandEnabled(kCmdUndo, !undo_.empty());
  SetCommandEnabled(kCmdConvertAgain, !list_->selectedItems().isEmpty());
  SetCommandEnabled(kCmdMoveUp, focusedRow > 0);
  SetCommandEnabled(kCmdMoveDown, focusedRow >= 0 && focusedRow < rows - 1);
  if (converting_) {
    SetCommandEnabled(kCmdStartConvert, false);
    SetCommandEnabled(kCmdCancelConvert, true);
    for (int id : {kCmdAddFiles, kCmdPasteFiles, kCmdMoveUp, kCmdMoveDown, kCmdDeleteFiles,
                   kCmdClearAll, kCmdUndo, kCmdConvertAgain}) {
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

void MainWindow::SetRowBold(int row, bool bold) {
  if (QTreeWidgetItem* item = list_->topLevelItem(row)) {
    for (int column = 0; column < 3; ++column) {
      QFont font = item->font(column);
      font.setBold(bold);
      item->setFont(column, font);
    }
  }
}

QString MainWindow::RowDetails(int row) {
  QueueEntry* entry = Entry(row);
  if (entry == nullptr) return {};
  if (!entry->probed) {
    infoReader_->request(entry->inputPath);
    return QString::fromStdString(entry->inputPath) + u'\n' + tr("Reading file details\u2026");
  }
  return InputToolTip(entry->inputPath, entry->info, settings_);
}

void MainWindow::TakeInputInfo(const std::string& path, const InputInfo& info) {
  for (int row = 0; row < RowCount(); ++row) {
    QueueEntry* entry = Entry(row);
    if (entry->inputPath != path) continue;
    entry->info = info;
    entry->probed = true;
    list_->RefreshToolTip(row);
  }
}

void MainWindow::ShowRunProgress(int filePercent, int queuePercent) {
  fileBar_->setValue(std::clamp(filePercent, 0, 100));
  queueBar_->setValue(std::clamp(queuePercent, 0, 100));
  ejectButton_->hide();
  SetTitle(QStringLiteral("%1% \u2014 ").arg(std::clamp(queuePercent, 0, 100)) + tr(kWindowTitle));
}

void MainWindow::EndRunProgress(bool finished) {
  if (finished) {
    fileBar_->setValue(100);
    queueBar_->setValue(100);
  }
  SetTitle(tr(kWindowTitle));
}

void MainWindow::NotifyRunEnded(int converted, int failed) {
  if (isActiveWindow()) return;
  QString text =
      converted == 1 ? tr("1 movie converted") : tr("%1 movies converted").arg(converted);
  if (failed > 0) text += tr(", %1 failed").arg(failed);
  if (hooks_.notify) {
    hooks_.notify(text);
  } else {
    SendDesktopNotification(tr(kWindowTitle), text);
  }
}

void MainWindow::OfferEject(const std::string& mountPath) {
  ejectVolume_ = mountPath;
  ejectButton_->show();
  LayoutChildren();
}

void MainWindow::Eject() {
  const QString mountPath = QString::fromStdString(ejectVolume_);
  // One eject at a time: the button waits for the disk service's answer.
  ejectButton_->setEnabled(false);
  const auto done = [this, mountPath](const QString& problem) {
    ejectButton_->setEnabled(true);
    if (!problem.isEmpty()) {
      ShowMessage(this, tr("%1 cannot be ejected: %2").arg(mountPath, problem));
      return;
    }
    ejectButton_->hide();
    LayoutChildren();
    SetStatusText(tr("The stick at %1 can be taken out now.").arg(mountPath));
  };
  if (hooks_.eject) {
    hooks_.eject(mountPath, done);
  } else {
    EjectVolume(mountPath, this, done);
  }
}

void MainWindow::SetPspVolume(const std::string& volume) {
  settings_.pspDriver = volume;
  SaveSettings(settings_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A copy to the PSP is told to stop and ends on its own thread; the window does not wait
  // for it (the process does, once the window is gone). Its partial movie is removed.
  if (run_->copying()) run_->Cancel();
  // Running conversions are cancelled and left to finish their partial movies, as with
  // Cancel Convert, while the window goes at once; the program waits for them.
  run_->cancelForClose();
  SetConverting(false);
  SaveWindowPlace();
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
  if (const Qt::Edges edges = ResizeEdgesAt(pos)) {
    if (windowHandle() == nullptr || !windowHandle()->startSystemResize(edges)) {
      resizing_ = edges;
      resizeStart_ = geometry();
      resizePress_ = event->globalPosition().toPoint();
    }
    return;
  }
  switch (caption_.HitTest(pos)) {
    case CaptionSkin::Hit::kCaption:
      // The move starts once the mouse moves: a window system that moves the window takes
      // the mouse, and a double click (maximise) would never reach the window.
      movePending_ = true;
      movePress_ = event->globalPosition().toPoint();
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

Qt::Edges MainWindow::ResizeEdgesAt(const QPoint& point) const {
  Qt::Edges edges;
  if (Maximized() || point.y() < caption_.height()) return edges;
  if (point.x() < kResizeBorder) edges |= Qt::LeftEdge;
  if (point.x() >= width() - kResizeBorder) edges |= Qt::RightEdge;
  if (point.y() >= height() - kResizeBorder) edges |= Qt::BottomEdge;
  return edges;
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if (movePending_ && (event->buttons() & Qt::LeftButton) &&
      (global - movePress_).manhattanLength() >= QApplication::startDragDistance()) {
    movePending_ = false;
    // The window system's own move works on every platform that has one (Wayland
    // included); elsewhere the window follows the mouse itself.
    if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) {
      dragging_ = true;
      dragOffset_ = movePress_ - frameGeometry().topLeft();
    }
  }
  if (dragging_) move(global - dragOffset_);
  if (resizing_) {
    QRect g = resizeStart_;
    const QPoint d = global - resizePress_;
    if (resizing_ & Qt::LeftEdge)
      g.setLeft(std::min(g.left() + d.x(), g.right() - kMinimumSize.width() + 1));
    if (resizing_ & Qt::RightEdge) g.setRight(g.right() + d.x());
    if (resizing_ & Qt::BottomEdge) g.setBottom(g.bottom() + d.y());
    setGeometry(g);
  }
  if (event->buttons() == Qt::NoButton) {
    const Qt::Edges edges = ResizeEdgesAt(event->position().toPoint());
    const bool leftOrRight = (edges & (Qt::LeftEdge | Qt::RightEdge)) != 0;
    const bool bottom = (edges & Qt::BottomEdge) != 0;
    if (leftOrRight && bottom) {
      setCursor((edges & Qt::LeftEdge) ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor);
    } else if (leftOrRight) {
      setCursor(Qt::SizeHorCursor);
    } else if (bottom) {
      setCursor(Qt::SizeVerCursor);
    } else {
      unsetCursor();
    }
  }
  QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  movePending_ = false;
  resizing_ = {};
  QWidget::mouseReleaseEvent(event);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton &&
      caption_.HitTest(event->position().toPoint()) == CaptionSkin::Hit::kCaption) {
    movePending_ = false;
    ToggleMaximized();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

}  // namespace qm
