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
#include "ui/empty_view_hint.h"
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
    {CmdAddFiles, "Add File(s)\tCtrl+O", "Ctrl+O"},
    {CmdPasteFiles, "Paste File(s)\tCtrl+V", "Ctrl+V"},
    {CmdMoveUp, "Move Up\tCtrl+Up", "Ctrl+Up"},
    {CmdMoveDown, "Move Down\tCtrl+Down", "Ctrl+Down"},
    {CmdDeleteFiles, "Delete File(s)\tDel", "Del"},
    {CmdClearAll, "Clear All\tCtrl+Shift+Del", "Ctrl+Shift+Del"},
    {CmdUndo, "Undo\tCtrl+Z", "Ctrl+Z"},
    {CmdExit, "Exit\tCtrl+Q", "Ctrl+Q"},
    {CmdStartConvert, "Start Convert\tF5", "F5;Ctrl+Return;Ctrl+Enter"},
    {CmdCancelConvert, "Cancel Convert\tEsc", "Esc"},
    {CmdConvertAgain, "Convert Again\tCtrl+R", "Ctrl+R"},
    {CmdOptions, "Options\tCtrl+,", "Ctrl+,"},
    {CmdHelpContents, "Contents\tF1", "F1"},
    {CmdWebsite, "Website", nullptr},
    {CmdAbout, "About...", nullptr},
};

// Commands with keys but no menu item.
const MenuCommand kKeyCommands[] = {
    {CmdBrowseOutputFolder, "", "Ctrl+B"},
    {CmdMainMenu, "", "F10;Shift+F10;Menu"},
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
  placeOnScreen(saved);

  caption_.setEdgeColor(kCaptionEdgeColor);
  const int systemCaption =
      hooks_.systemCaptionHeight >= 0 ? hooks_.systemCaptionHeight : SystemCaptionHeight();
  const int dpiX =
      hooks_.dpiX > 0 ? hooks_.dpiX : static_cast<int>(screen->logicalDotsPerInchX() + 0.5);
  caption_.build(this, windowTitle(), windowIcon(), systemCaption, dpiX);

  createActions();
  createChildren(saved);
  layoutChildren();
  run_ = std::make_unique<RunControl>(*this, hooks_);
  infoReader_ = std::make_unique<InputInfoReader>(
      hooks_.probeInput ? hooks_.probeInput : ProbeInput,
      [this](const std::string& path, const InputInfo& info) { takeInputInfo(path, info); });
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
          &MainWindow::updateCommandStates);
  updateCommandStates();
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

void MainWindow::createActions() {
  // Menu items and key-only commands alike run through RunCommand, which checks the state.
  const auto add = [this](const MenuCommand& command, const QString& label) {
    auto* action = new QAction(label, this);
    const int id = command.id;
    connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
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
  file->addAction(actions_[CmdAddFiles]);
  file->addAction(actions_[CmdPasteFiles]);
  file->addSeparator();
  file->addAction(actions_[CmdMoveUp]);
  file->addAction(actions_[CmdMoveDown]);
  file->addSeparator();
  file->addAction(actions_[CmdDeleteFiles]);
  file->addAction(actions_[CmdClearAll]);
  file->addAction(actions_[CmdUndo]);
  file->addSeparator();
  file->addAction(actions_[CmdExit]);
  QMenu* convert = menu_->addMenu(tr("Convert"));
  convert->addAction(actions_[CmdStartConvert]);
  convert->addAction(actions_[CmdCancelConvert]);
  convert->addAction(actions_[CmdConvertAgain]);
  convert->addSeparator();
  convert->addAction(actions_[CmdOptions]);
  QMenu* help = menu_->addMenu(tr("Help"));
  help->addAction(actions_[CmdHelpContents]);
  help->addAction(actions_[CmdWebsite]);
  actions_[CmdWebsite]->setVisible(!HomepageUrl().isEmpty());  // no page, no command
  help->addAction(actions_[CmdAbout]);
}

void MainWindow::createChildren(const WindowState& saved) {
  folderLabel_ = new QLabel(tr("Output Folder:"), this);
  folderLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  folderBox_ = new QLineEdit(this);
  folderBox_->setReadOnly(true);
  folderBox_->setFocusPolicy(Qt::ClickFocus);
  QPalette boxPalette = folderBox_->palette();
  boxPalette.setColor(QPalette::Base, kBodyColor);
  folderBox_->setPalette(boxPalette);

  browseButton_ = new BitmapButton(CmdBrowseOutputFolder, this, this);
  browseButton_->setToolTip(WithKey(tr("Select output folder"), "Ctrl+B"));
  browseButton_->setFocusPolicy(Qt::TabFocus);

  bar_ = new ButtonBar(ButtonStripImage(), kStripKeyColor,
                       {{CmdAddFiles, WithKey(tr("Add File(s)"), "Ctrl+O")},
                        {CmdPasteFiles, WithKey(tr("Paste File(s)"), "Ctrl+V")},
                        {CmdMoveUp, WithKey(tr("Move File Up"), "Ctrl+Up")},
                        {CmdMoveDown, WithKey(tr("Move File Down"), "Ctrl+Down")},
                        {CmdDeleteFiles, WithKey(tr("Delete Selected File(s)"), "Del")},
                        {CmdStartConvert, WithKey(tr("Start Convert"), "F5")},
                        {CmdCancelConvert, WithKey(tr("Stop Convert"), "Esc")},
                        {CmdOptions, WithKey(tr("Options"), "Ctrl+,")},
                        {CmdAbout, tr("About")},
                        {CmdMainMenu, WithKey(tr("Menu"), "F10")}},
                       this);
  bar_->setBackgroundColor(kBodyColor);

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
  list_->detailsFor = [this](int row) { return rowDetails(row); };
  connect(list_, &QueueList::filesDropped, this, &MainWindow::dropFiles);
  new EmptyViewHint(list_, EmptyQueueHintText());
  connect(list_, &QTreeWidget::currentItemChanged, this, &MainWindow::updateCommandStates);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &MainWindow::updateCommandStates);
  connect(list_->model(), &QAbstractItemModel::rowsInserted, this,
          &MainWindow::updateCommandStates);
  connect(list_->model(), &QAbstractItemModel::rowsRemoved, this, &MainWindow::updateCommandStates);
  connect(list_->model(), &QAbstractItemModel::modelReset, this, &MainWindow::updateCommandStates);

  folderBox_->setText(QString::fromStdString(settings_.outputFolder));
  converting_ = false;

  status_ = new StatusLine(this);
  status_->setBackgroundColor(kBodyColor);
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
  connect(ejectButton_, &QPushButton::clicked, this, &MainWindow::eject);

  // Tab: the button bar, the list, the Browse button, then round again.
  setTabOrder(bar_, list_);
  setTabOrder(list_, browseButton_);
  list_->setFocus();
}

void MainWindow::placeOnScreen(const WindowState& saved) {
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

void MainWindow::layoutChildren() {
  if (status_ == nullptr) return;
  layingOut_ = true;
  const int w = width();
  const int h = height();
  caption_.relayout(this, windowTitle(), maximized());
  // The rounded corners belong to a free window; a maximised one fills its screen.
  if (maximized()) {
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
    browseButton_->setImages(BrowseImages(browseSize, font()), 0, 2, 1);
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
    list_->setColumnWidth(ColumnInput, (listWidth - statusWidth - 30) / 2);
    list_->setColumnWidth(ColumnOutput, (listWidth - statusWidth - 30) / 2);
    list_->setColumnWidth(ColumnStatus, statusWidth);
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
  if (!maximized() && !isMinimized() && !isFullScreen()) normalGeometry_ = geometry();
  layoutChildren();
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) layoutChildren();
}

QRect MainWindow::savedNormalGeometry() const {
  const bool normal = !maximized() && !isMinimized() && !isFullScreen();
  return normal || !normalGeometry_.isValid() ? geometry() : normalGeometry_;
}

void MainWindow::saveWindowPlace() {
  WindowState state;
  state.geometry = savedNormalGeometry();
  state.maximized = maximized();
  if (!columnsFollowWindow_) {
    for (int column = 0; column < 3; ++column)
      state.columnWidths[static_cast<size_t>(column)] = list_->columnWidth(column);
  }
  SaveWindowState(state);
}

bool MainWindow::maximized() const {
  return zoomed_ || isMaximized();
}

// A frameless window is maximised by the window itself: several window managers ignore the
// request for a window without their frame.
void MainWindow::toggleMaximized() {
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
  layoutChildren();
}

void MainWindow::setTitle(const QString& title) {
  if (title == windowTitle()) return;
  setWindowTitle(title);
  caption_.relayout(this, title, maximized());
  update(QRect(0, 0, width(), caption_.height()));
}

bool MainWindow::event(QEvent* event) {
  if (event->type() == CommandEvent::kType) {
    runCommand(static_cast<CommandEvent*>(event)->commandId());
    return true;
  }
  return QWidget::event(event);
}

void MainWindow::runCommand(int commandId) {
  // A command may arrive after its button or key was greyed out (a posted click, a
  // queued shortcut); the state at arrival decides.
  auto found = actions_.find(commandId);
  if (found != actions_.end() && !found->second->isEnabled()) return;
  if (commandId == CmdMainMenu && !bar_->isCommandEnabled(CmdMainMenu)) return;
  switch (commandId) {
    case CmdAddFiles:
      addFiles();
      break;
    case CmdPasteFiles:
      pasteFiles();
      break;
    case CmdMoveUp:
      moveUp();
      break;
    case CmdMoveDown:
      moveDown();
      break;
    case CmdDeleteFiles:
      deleteFiles();
      break;
    case CmdClearAll:
      clearAll();
      break;
    case CmdUndo:
      undo();
      break;
    case CmdConvertAgain:
      convertAgain();
      break;
    case CmdMaximize:
    case CmdRestore:
      toggleMaximized();
      break;
    case CmdExit:
    case CmdClose:
      close();
      break;
    case CmdMinimize:
      showMinimized();
      break;
    case CmdStartConvert:
      run_->startConversion();
      break;
    case CmdCancelConvert:
      run_->cancel();
      break;
    case CmdOptions: {
      QWidget* active = QApplication::activeWindow();
      // The preview shows the current row's file, else the first one's.
      const int row = std::max(list_->indexOfTopLevelItem(list_->currentItem()), 0);
      const QString input =
          row < rowCount() ? QString::fromStdString(entryAt(row)->inputPath) : QString();
      EditSettings(active != nullptr ? active : this, settings_, input);
      break;
    }
    case CmdHelpContents:
      openUrl(HelpUrl());
      break;
    case CmdWebsite:
      openUrl(HomepageUrl());
      break;
    case CmdAbout:
      showAbout();
      break;
    case CmdMainMenu:
      showMainMenu();
      break;
    case CmdBrowseOutputFolder:
      browseOutputFolder();
      break;
    default:
      break;
  }
  updateCommandStates();
}

void MainWindow::addFiles() {
  QStringList files;
  if (hooks_.chooseFiles) {
    files = hooks_.chooseFiles(this);
  } else {
    files = QFileDialog::getOpenFileNames(this, QString(), QString(),
                                          VideoFilter() + ";;" + tr(kAllFilter));
  }
  addPaths(files);
}

bool MainWindow::addFile(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  const std::string wanted = absolute.toStdString();
  for (int row = 0; row < rowCount(); ++row) {
    if (entryAt(row)->inputPath == wanted) return false;
  }
  const QString name = absolute.mid(absolute.lastIndexOf(u'/') + 1);
  list_->addTopLevelItem(new QueueRow(name, OutputNameFor(name), wanted));
  return true;
}

int MainWindow::addFolder(const QString& folder) {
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
    if (!addFile(path)) ++queuedAlready;
  }
  return queuedAlready;
}

void MainWindow::addPaths(const QStringList& paths) {
  QStringList queuedAlready;
  int folderRepeats = 0;
  for (const QString& path : paths) {
    if (QFileInfo(path).isDir()) {
      folderRepeats += addFolder(path);
    } else if (!addFile(path)) {
      queuedAlready << QFileInfo(path).fileName();
    }
  }
  const int total = static_cast<int>(queuedAlready.size()) + folderRepeats;
  if (total == 1 && queuedAlready.size() == 1) {
    setStatusText(tr("%1 is in the queue already.").arg(queuedAlready[0]));
  } else if (total > 0) {
    setStatusText(tr("%1 files are in the queue already; they were not added again.").arg(total));
  }
  updateCommandStates();
}

void MainWindow::dropFiles(const QList<QUrl>& urls) {
  QStringList paths;
  for (const QUrl& url : urls) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  addPaths(paths);
}

void MainWindow::pasteFiles() {
  addPaths(LocalPaths(QGuiApplication::clipboard()->mimeData()));
}

void MainWindow::convertAgain() {
  std::vector<int> rows;
  for (QTreeWidgetItem* item : list_->selectedItems())
    rows.push_back(list_->indexOfTopLevelItem(item));
  std::sort(rows.begin(), rows.end());
  run_->convertAgain(rows);
}

void MainWindow::swapRows(int a, int b) {
  const int count = rowCount();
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

void MainWindow::moveUp() {
  const QModelIndex focused = list_->currentIndex();
  if (!focused.isValid()) return;
  const int a = focused.row();
  swapRows(a, a - 1);
  if (a - 1 >= 0) list_->scrollToItem(list_->topLevelItem(a - 1));
}

void MainWindow::moveDown() {
  const QModelIndex focused = list_->currentIndex();
  if (!focused.isValid()) return;
  const int a = focused.row();
  swapRows(a, a + 1);
  list_->scrollToItem(list_->topLevelItem(a));
}

void MainWindow::deleteFiles() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) {
    clearAll();
    return;
  }
  std::vector<int> rows;
  for (QTreeWidgetItem* item : selected) rows.push_back(list_->indexOfTopLevelItem(item));
  std::sort(rows.begin(), rows.end());
  removeRows(rows);
}

void MainWindow::clearAll() {
  std::vector<int> rows(static_cast<size_t>(rowCount()));
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
  removeRows(rows);
  // What the status area said was about the rows that are gone.
  setStatusText(QString());
  fileBar_->setValue(0);
  queueBar_->setValue(0);
}

void MainWindow::removeRows(const std::vector<int>& rows) {
  if (rows.empty()) return;
  RemovedRows removed;
  // From the last row up, so that the indices of the rows still to take stay right.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    removed.emplace_back(*it, std::unique_ptr<QTreeWidgetItem>(list_->takeTopLevelItem(*it)));
  }
  std::reverse(removed.begin(), removed.end());
  undo_.push_back(std::move(removed));
  if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
  updateCommandStates();
}

void MainWindow::undo() {
  if (undo_.empty() || converting_) return;
  RemovedRows removed = std::move(undo_.back());
  undo_.pop_back();
  list_->clearSelection();
  // Ascending, so that each row goes back between the neighbours it had.
  for (auto& [index, item] : removed) {
    QTreeWidgetItem* row = item.release();
    list_->insertTopLevelItem(std::min(index, rowCount()), row);
    row->setSelected(true);
  }
  if (!removed.empty())
    list_->setCurrentItem(list_->topLevelItem(std::min(removed.front().first, rowCount() - 1)), 0,
                          QItemSelectionModel::NoUpdate);
  updateCommandStates();
}

void MainWindow::browseOutputFolder() {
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

QPoint MainWindow::mainMenuPosition() const {
  const int index = std::max(0, bar_->indexOf(CmdMainMenu));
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

void MainWindow::showMainMenu() {
  menu_->popup(mainMenuPosition());
}

void MainWindow::showAbout() {
  AboutDialog about(this, [this](const QUrl& url) { openUrl(url); });
  about.exec();
}

void MainWindow::openUrl(const QUrl& url) {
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

void MainWindow::setCommandEnabled(int commandId, bool enabled) {
  bar_->setCommandEnabled(commandId, enabled);
  auto found = actions_.find(commandId);
  if (found != actions_.end()) found->second->setEnabled(enabled);
}

bool MainWindow::isCommandEnabled(int commandId) const {
  auto found = actions_.find(commandId);
  if (found != actions_.end()) return found->second->isEnabled();
  return bar_->isCommandEnabled(commandId);
}

void MainWindow::updateCommandStates() {
  if (bar_ == nullptr || list_ == nullptr) return;
  const int rows = rowCount();
  const QModelIndex focused = list_->currentIndex();
  const int focusedRow = focused.isValid() ? focused.row() : -1;
  setCommandEnabled(CmdPasteFiles, ClipboardHasFileList());
  setCommandEnabled(CmdDeleteFiles, rows > 0);
  setCommandEnabled(CmdClearAll, rows > 0);
  setCommandEnabled(CmdUndo, !undo_.empty());
  setCommandEnabled(CmdConvertAgain, !list_->selectedItems().isEmpty());
  setCommandEnabled(CmdMoveUp, focusedRow > 0);
  setCommandEnabled(CmdMoveDown, focusedRow >= 0 && focusedRow < rows - 1);
  if (converting_) {
    setCommandEnabled(CmdStartConvert, false);
    setCommandEnabled(CmdCancelConvert, true);
    for (int id : {CmdAddFiles, CmdPasteFiles, CmdMoveUp, CmdMoveDown, CmdDeleteFiles, CmdClearAll,
                   CmdUndo, CmdConvertAgain}) {
      setCommandEnabled(id, false);
    }
    return;
  }
  setCommandEnabled(CmdAddFiles, true);
  setCommandEnabled(CmdCancelConvert, false);
  setCommandEnabled(CmdStartConvert, rows > 0);
}

int MainWindow::rowCount() const {
  return list_->topLevelItemCount();
}

QString MainWindow::rowText(int row, int column) const {
  const QTreeWidgetItem* item = list_->topLevelItem(row);
  return item != nullptr ? item->text(column) : QString();
}

void MainWindow::setRowStatus(int row, const QString& status) {
  if (QTreeWidgetItem* item = list_->topLevelItem(row)) item->setText(ColumnStatus, status);
}

QueueEntry* MainWindow::entryAt(int row) const {
  QueueRow* item = list_->row(row);
  return item != nullptr ? &item->entry : nullptr;
}

void MainWindow::setStatusText(const QString& text) {
  status_->setText(text);
}

void MainWindow::setRowText(int row, int column, const QString& text) {
  if (QTreeWidgetItem* item = list_->topLevelItem(row)) item->setText(column, text);
}

void MainWindow::setRowToolTip(int row, const QString& text) {
  if (QTreeWidgetItem* item = list_->topLevelItem(row)) {
    for (int column = 0; column < 3; ++column) item->setToolTip(column, text);
  }
}

void MainWindow::setRowBold(int row, bool bold) {
  if (QTreeWidgetItem* item = list_->topLevelItem(row)) {
    for (int column = 0; column < 3; ++column) {
      QFont font = item->font(column);
      font.setBold(bold);
      item->setFont(column, font);
    }
  }
}

QString MainWindow::rowDetails(int row) {
  QueueEntry* entry = entryAt(row);
  if (entry == nullptr) return {};
  if (!entry->probed) {
    infoReader_->request(entry->inputPath);
    return QString::fromStdString(entry->inputPath) + u'\n' + tr("Reading file details\u2026");
  }
  return InputToolTip(entry->inputPath, entry->info, settings_);
}

void MainWindow::takeInputInfo(const std::string& path, const InputInfo& info) {
  for (int row = 0; row < rowCount(); ++row) {
    QueueEntry* entry = entryAt(row);
    if (entry->inputPath != path) continue;
    entry->info = info;
    entry->probed = true;
    list_->refreshToolTip(row);
  }
}

void MainWindow::showRunProgress(int filePercent, int queuePercent) {
  fileBar_->setValue(std::clamp(filePercent, 0, 100));
  queueBar_->setValue(std::clamp(queuePercent, 0, 100));
  ejectButton_->hide();
  setTitle(QStringLiteral("%1% \u2014 ").arg(std::clamp(queuePercent, 0, 100)) + tr(kWindowTitle));
}

void MainWindow::endRunProgress(bool finished) {
  if (finished) {
    fileBar_->setValue(100);
    queueBar_->setValue(100);
  }
  setTitle(tr(kWindowTitle));
}

void MainWindow::notifyRunEnded(int converted, int failed) {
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

void MainWindow::offerEject(const std::string& mountPath) {
  ejectVolume_ = mountPath;
  ejectButton_->show();
  layoutChildren();
}

void MainWindow::eject() {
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
    layoutChildren();
    setStatusText(tr("The stick at %1 can be taken out now.").arg(mountPath));
  };
  if (hooks_.eject) {
    hooks_.eject(mountPath, done);
  } else {
    EjectVolume(mountPath, this, done);
  }
}

void MainWindow::setPspVolume(const std::string& volume) {
  settings_.pspDriver = volume;
  SaveSettings(settings_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A copy to the PSP is told to stop and ends on its own thread; the window does not wait
  // for it (the process does, once the window is gone). Its partial movie is removed.
  if (run_->copying()) run_->cancel();
  // Running conversions are cancelled and left to finish their partial movies, as with
  // Cancel Convert, while the window goes at once; the program waits for them.
  run_->cancelForClose();
  setConverting(false);
  saveWindowPlace();
  event->accept();
}

void MainWindow::setConverting(bool converting) {
  converting_ = converting;
  updateCommandStates();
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
  if (const Qt::Edges edges = resizeEdgesAt(pos)) {
    if (windowHandle() == nullptr || !windowHandle()->startSystemResize(edges)) {
      resizing_ = edges;
      resizeStart_ = geometry();
      resizePress_ = event->globalPosition().toPoint();
    }
    return;
  }
  switch (caption_.hitTest(pos)) {
    case CaptionSkin::Hit::Caption:
      // The move starts once the mouse moves: a window system that moves the window takes
      // the mouse, and a double click (maximise) would never reach the window.
      movePending_ = true;
      movePress_ = event->globalPosition().toPoint();
      break;
    case CaptionSkin::Hit::SystemMenu: {
      QMenu systemMenu(this);
      QAction* minimize = systemMenu.addAction(tr("Minimize"));
      QAction* closeAction = systemMenu.addAction(tr("Close"));
      QAction* chosen = systemMenu.exec(mapToGlobal(QPoint(0, caption_.height())));
      if (chosen == minimize) PostCommand(this, CmdMinimize);
      if (chosen == closeAction) PostCommand(this, CmdClose);
      break;
    }
    case CaptionSkin::Hit::Client:
      QWidget::mousePressEvent(event);
      break;
  }
}

Qt::Edges MainWindow::resizeEdgesAt(const QPoint& point) const {
  Qt::Edges edges;
  if (maximized() || point.y() < caption_.height()) return edges;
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
    const Qt::Edges edges = resizeEdgesAt(event->position().toPoint());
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
      caption_.hitTest(event->position().toPoint()) == CaptionSkin::Hit::Caption) {
    movePending_ = false;
    toggleMaximized();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

}  // namespace qm
