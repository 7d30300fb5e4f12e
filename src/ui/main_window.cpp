/*
 * Builds and runs the frameless main window: a drawn caption, a button bar, the queue table over a
 * QueueModel, an output-folder row, and a status line with two progress bars and an Eject button.
 * The saved window state is read once in the constructor for both the place and the column widths,
 * and written again on close. Commands reach runCommand as CommandEvents. A RunControl converts
 * the queue and reports status, progress and its end through signals, while an InputInfoReader
 * probes queued files off the window's thread. Every child is placed by hand in layoutChildren on
 * each resize and state change.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <algorithm>
#include <memory>

#include "ui/artwork.h"
#include "ui/bitmap_button.h"
#include "ui/button_bar.h"
#include "ui/command_ids.h"
#include "ui/desktop_services.h"
#include "ui/empty_view_hint.h"
#include "ui/flat_header.h"
#include "ui/input_info_reader.h"
#include "ui/main_window_common.h"
#include "ui/message_box.h"
#include "ui/psp_copy_runner.h"
#include "ui/run_control.h"
#include "ui/status_line.h"
#include "ui/ui_palette.h"
#include "ui/window_state.h"

namespace qm {
namespace {

// Pixel widths of each progress bar and of the Eject button, used when the status area is laid out
// from the right.
constexpr int kProgressWidth = 120;
constexpr int kEjectWidth = 70;

// Three images of the "Browse..." button: flat, raised (hover) and sunken (pressed).
std::array<QPixmap, 3> BrowseImages(const QSize& size, const QFont& font) {
  // Each image gets the same fill and centred label; then index 1 gets a raised frame and index 2
  // a sunken one.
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

}  // namespace

const QStringList& VideoExtensions() {
  // Built once on the first call; the entries are lowercase with no leading dot.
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

  // The primary screen supplies the DPI when the hooks give none.
  QScreen* screen = QGuiApplication::primaryScreen();
  setMinimumSize(kMinimumSize);
  setMouseTracking(true);
  // Read once: the place and the column widths come from the same saved state.
  const WindowState saved = LoadWindowState();
  placeOnScreen(saved);

  caption_.setEdgeColor(kCaptionEdgeColor);
  // A hook value of 0 or more replaces the system caption height. A positive DPI hook replaces the
  // screen's DPI, which is otherwise rounded to a whole number.
  const int systemCaption =
      hooks_.systemCaptionHeight >= 0 ? hooks_.systemCaptionHeight : SystemCaptionHeight();
  const int dpiX =
      hooks_.dpiX > 0 ? hooks_.dpiX : static_cast<int>(screen->logicalDotsPerInchX() + 0.5);
  caption_.build(this, windowTitle(), windowIcon(), systemCaption, dpiX);

  queue_ = std::make_unique<QueueModel>();
  // The model asks the window for each row's details through this callback.
  queue_->detailsFor = [this](const QueueRow& row) { return rowDetails(row); };
  connect(queue_.get(), &QueueModel::filesDropped, this, &MainWindow::dropFiles);
  createActions();
  createChildren(saved);
  layoutChildren();
  // Made after the children, since its signals update the status line and progress bars.
  run_ = std::make_unique<RunControl>(*queue_, settings_, hooks_.startJob, hooks_.closingRuns);
  connect(run_.get(), &RunControl::statusTextChanged, this, &MainWindow::setStatusText);
  connect(run_.get(), &RunControl::progressChanged, this, &MainWindow::showRunProgress);
  connect(run_.get(), &RunControl::runningChanged, this, &MainWindow::setConverting);
  connect(run_.get(), &RunControl::ended, this, &MainWindow::runEnded);
  connect(run_.get(), &RunControl::noticeForRun, this,
          [this](const QString& text) { ShowMessage(this, text); });
  // A probe from the hooks replaces ProbeInput; results arrive on this thread through
  // takeInputInfo.
  infoReader_ = std::make_unique<InputInfoReader>(
      hooks_.probeInput ? hooks_.probeInput : ProbeInput,
      [this](const std::string& path, const InputInfo& info) { takeInputInfo(path, info); });
  // A clipboard change can alter whether pasting is possible, so the command states are worked out
  // again.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
          &MainWindow::updateCommandStates);
  updateCommandStates();
}

MainWindow::~MainWindow() {
  // The running files report to nobody from here on.
  if (run_ != nullptr) run_->cancelForClose();
  // The children die after this body; the view's teardown signals must not reach a window
  // that is half gone.
  if (view_ != nullptr) {
    view_->selectionModel()->disconnect(this);
    view_->disconnect(this);
  }
  queue_->disconnect(this);
  QGuiApplication::clipboard()->disconnect(this);
  bar_ = nullptr;
  view_ = nullptr;
}

void MainWindow::createChildren(const WindowState& saved) {
  folderLabel_ = new QLabel(tr("Output Folder:"), this);
  folderLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  folderBox_ = new QLineEdit(this);
  // Read-only and left out of Tab order; a click still focuses it, so the path can be selected.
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
                        {CmdCancelConvert, WithKey(tr("Cancel Convert"), "Esc")},
                        {CmdOptions, WithKey(tr("Options"), "Ctrl+,")},
                        {CmdAbout, tr("About")},
                        {CmdMainMenu, WithKey(tr("Menu"), "F10")}},
                       this);
  bar_->setBackgroundColor(kBodyColor);

  createQueueView(saved);

  folderBox_->setText(QString::fromStdString(settings_.outputFolder));
  converting_ = false;

  status_ = new StatusLine(this);
  status_->setBackgroundColor(kBodyColor);
  fileBar_ = new QProgressBar(this);
  fileBar_->setToolTip(tr("Current file"));
  queueBar_ = new QProgressBar(this);
  queueBar_->setToolTip(tr("Queue"));
  for (QProgressBar* bar : {fileBar_, queueBar_}) {
    // Both bars count from 0 to 100 percent.
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(true);
    bar->setFocusPolicy(Qt::NoFocus);
  }
  ejectButton_ = new QPushButton(tr("Eject"), this);
  ejectButton_->setToolTip(tr("Unmount the stick and power it off"));
  // Hidden until it is shown after a copy; layoutChildren gives it room only while it is visible.
  ejectButton_->hide();
  connect(ejectButton_, &QPushButton::clicked, this, &MainWindow::eject);

  // Tab: the button bar, the list, the Browse button, then round again.
  setTabOrder(bar_, view_);
  setTabOrder(view_, browseButton_);
  view_->setFocus();
}

void MainWindow::createQueueView(const WindowState& saved) {
  view_ = new QTableView(this);
  view_->setModel(queue_.get());
  view_->setHorizontalHeader(new FlatHeader(view_));
  view_->verticalHeader()->hide();
  view_->setShowGrid(false);
  view_->setWordWrap(false);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setAcceptDrops(true);
  view_->setDragDropMode(QAbstractItemView::DropOnly);
  view_->setDropIndicatorShown(false);
  view_->setFrameShape(QFrame::StyledPanel);
  view_->setFrameShadow(QFrame::Sunken);
  view_->horizontalHeader()->setStretchLastSection(false);
  view_->horizontalHeader()->setHighlightSections(false);
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
  QPalette listPalette = view_->palette();
  listPalette.setColor(QPalette::Base, kListColor);
  listPalette.setColor(QPalette::Window, kListColor);
  listPalette.setColor(QPalette::AlternateBase, kListColor);
  view_->setPalette(listPalette);
  view_->horizontalHeader()->setPalette(listPalette);
  // Saved widths are used only when all three are positive; the columns then stop following the
  // window.
  if (saved.columnWidths[0] > 0 && saved.columnWidths[1] > 0 && saved.columnWidths[2] > 0) {
    for (int column = 0; column < 3; ++column)
      view_->setColumnWidth(column, saved.columnWidths[static_cast<size_t>(column)]);
    columnsFollowWindow_ = false;
  }
  connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
    // layingOut_ tells the window's own width changes apart from the user's drag; only a drag
    // freezes the columns.
    if (!layingOut_) columnsFollowWindow_ = false;
  });
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &MainWindow::updateCommandStates);
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainWindow::updateCommandStates);
  // Made after setModel, because the hint watches the model the view has when the hint is built;
  // the viewport owns it.
  new EmptyViewHint(view_, EmptyQueueHintText());
  connect(queue_.get(), &QAbstractItemModel::rowsInserted, this, &MainWindow::updateCommandStates);
  connect(queue_.get(), &QAbstractItemModel::rowsRemoved, this, &MainWindow::updateCommandStates);
  connect(queue_.get(), &QAbstractItemModel::rowsMoved, this, &MainWindow::updateCommandStates);
}

void MainWindow::placeOnScreen(const WindowState& saved) {
  QScreen* screen = QGuiApplication::primaryScreen();
  QRect place = saved.geometry;
  // A saved place on a screen that is no longer there (or a hand-edited one) is not used.
  QScreen* target = place.isEmpty() ? nullptr : QGuiApplication::screenAt(place.center());
  // With no usable saved place, the window takes three quarters of the primary screen, at least
  // the minimum size, centred. A 1920 × 1080 screen gives 1440 × 810 at (240, 135).
  if (target == nullptr) {
    const QRect screenRect = screen->geometry();
    const int w = std::max(kMinimumSize.width(), screenRect.width() * 3 / 4);
    const int h = std::max(kMinimumSize.height(), screenRect.height() * 3 / 4);
    place = QRect(screenRect.x() + (screenRect.width() - w) / 2,
                  screenRect.y() + (screenRect.height() - h) / 2, w, h);
  } else {
    // A saved place keeps its position, but its size is cut to the screen's free area and then
    // raised to the minimum.
    const QRect area = target->availableGeometry();
    place.setSize(place.size().boundedTo(area.size()).expandedTo(kMinimumSize));
  }
  resize(place.size());
  move(place.topLeft());
  // Kept as the size to restore, and to save, while the window is maximised.
  normalGeometry_ = place;
  if (target != nullptr && saved.maximized) {
    // Maximised by hand: zoomed_ marks a window sized to the free area, and maximized() counts it
    // alongside the system state.
    zoomed_ = true;
    setGeometry(target->availableGeometry());
  }
}

void MainWindow::layoutChildren() {
  // Returns until status_ exists, so a call made before createChildren has built the widgets does
  // nothing.
  if (status_ == nullptr) return;
  // Marks the column widths set below as the window's own, not the user's.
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
  // The folder row sits above the status area; with a height of 600 and a 16-pixel font it spans
  // 539 to 560.
  const int rowTop = h - t - 45;
  const int rowBottom = h - 40;

  const int labelRight = 5 + metrics.horizontalAdvance(labelText) + 5;
  folderLabel_->setGeometry(QRect(QPoint(5, rowTop), QPoint(labelRight, rowBottom - 1)));
  const int boxLeft = labelRight + 5;
  const int boxRight = w - 120;
  folderBox_->setGeometry(boxLeft, rowTop, boxRight - boxLeft, rowBottom - rowTop);
  const QSize browseSize(100, rowBottom - rowTop);
  // The button's images are redrawn only when its size changes; otherwise the button is only
  // moved.
  if (browseButton_->size() != browseSize) {
    browseButton_->setGeometry(QRect(QPoint(boxRight + 5, rowTop), browseSize));
    browseButton_->setImages(BrowseImages(browseSize, font()), 0, 2, 1);
  } else {
    browseButton_->move(boxRight + 5, rowTop);
  }

  bar_->setGeometry(5, c, w - 10, kButtonSize);
  view_->setGeometry(5, c + 35, w - 10, rowTop - 5 - (c + 35));
  if (columnsFollowWindow_) {
    // The status column has room for "Completed" (70 pixels at the least) and grows with
    // the window up to a "Failed: ..." reason; the names share the rest, leaving room for
    // the scroll bar.
    const int listWidth = w - 10;
    const int least = std::max(70, view_->fontMetrics().horizontalAdvance(tr("Completed")) + 16);
    // A 1000-pixel window gives a 990-pixel list. The status column takes 198 (990 / 5, within its
    // bounds), and each name column gets (990 − 198 − 30) / 2 = 381.
    const int statusWidth = std::clamp(listWidth / 5, least, std::max(least, 260));
    view_->setColumnWidth(ColumnInput, (listWidth - statusWidth - 30) / 2);
    view_->setColumnWidth(ColumnOutput, (listWidth - statusWidth - 30) / 2);
    view_->setColumnWidth(ColumnStatus, statusWidth);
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
  // Only a normal-state size is recorded, so maximising or minimising keeps the size to restore.
  if (!maximized() && !isMinimized() && !isFullScreen()) normalGeometry_ = geometry();
  layoutChildren();
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A state change alters maximized(), which decides the caption's layout and the rounded-corner
  // mask.
  if (event->type() == QEvent::WindowStateChange) layoutChildren();
}

QRect MainWindow::savedNormalGeometry() const {
  const bool normal = !maximized() && !isMinimized() && !isFullScreen();
  // In a normal state the current geometry is saved. Otherwise the last normal geometry is saved,
  // or the current one if none is valid.
  return normal || !normalGeometry_.isValid() ? geometry() : normalGeometry_;
}

void MainWindow::saveWindowPlace() {
  WindowState state;
  state.geometry = savedNormalGeometry();
  state.maximized = maximized();
  // Widths are saved only after the user has resized a column; otherwise they stay as WindowState
  // gives them.
  if (!columnsFollowWindow_) {
    for (int column = 0; column < 3; ++column)
      state.columnWidths[static_cast<size_t>(column)] = view_->columnWidth(column);
  }
  SaveWindowState(state);
}

bool MainWindow::maximized() const {
  return zoomed_ || isMaximized();
}

void MainWindow::setTitle(const QString& title) {
  if (title == windowTitle()) return;
  setWindowTitle(title);
  caption_.relayout(this, title, maximized());
  // Only the caption strip is repainted.
  update(QRect(0, 0, width(), caption_.height()));
}

bool MainWindow::event(QEvent* event) {
  if (event->type() == CommandEvent::kType) {
    // Command events are run and consumed here; every other event goes to QWidget.
    runCommand(static_cast<CommandEvent*>(event)->commandId());
    return true;
  }
  return QWidget::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A copy to the PSP is told to stop and ends on its own thread; the window does not wait
  // for it (the process does, once the window is gone). Its partial movie is removed.
  if (copy_ != nullptr) copy_->cancel();
  // Running conversions are canceled and left to finish their partial movies, as with
  // Cancel Convert, while the window goes at once; the program waits for them.
  run_->cancelForClose();
  // The window stops showing itself as converting before its place is saved and it closes.
  setConverting(false);
  saveWindowPlace();
  event->accept();
}

}  // namespace qm
