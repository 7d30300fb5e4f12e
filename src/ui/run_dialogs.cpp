#include "ui/run_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/message_box.h"
#include "ui/web_links.h"

namespace qm {
namespace {

const char kDialogTitle[] = "Quillmarsh PSP Video Converter";

}  // namespace

FailureNoticeDialog::FailureNoticeDialog(QWidget* owner, std::function<void(const QUrl&)> openUrl,
                                         const QStringList& failures)
    : QDialog(owner) {
  setWindowTitle(tr(kDialogTitle));
  // The pointer to the support page only when there is one to point to.
  const QUrl support = SupportUrl();
  QString message =
      tr("Some files convert failed,you maybe need install some codecs to "
         "convert them.");
  if (!support.isEmpty()) message += tr("\nFor more information,please visit our website:");
  auto* text = new QLabel(message, this);
  text->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  if (!support.isEmpty()) {
    const QString address = support.toString();
    auto* link =
        new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()), this);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(link, &QLabel::linkActivated, this,
            [openUrl](const QString& url) { openUrl(QUrl(url)); });
    layout->addWidget(link);
  }
  if (!failures.isEmpty()) {
    // Read-only but selectable, so that the reasons can be pasted into a report.
    list_ = new QPlainTextEdit(failures.join(u'\n'), this);
    list_->setReadOnly(true);
    list_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    list_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    const QFontMetrics metrics(list_->font());
    // Room for a few wrapped lines; a longer list scrolls.
    const int lines = static_cast<int>(std::clamp<qsizetype>(failures.size() * 2, 3, 10));
    list_->setFixedHeight(metrics.lineSpacing() * lines + 2 * list_->frameWidth() + 8);
    list_->setFixedWidth(metrics.averageCharWidth() * 64);
    layout->addWidget(list_);
  }
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

CompletionDialog::CompletionDialog(QWidget* owner, PspDevice* device, std::string preselected,
                                   int converted, int failed)
    : QDialog(owner), device_(device), preselected_(std::move(preselected)) {
  // Mount paths are listed without a trailing '/'; a hand-edited setting may have one.
  while (preselected_.size() > 1 && preselected_.back() == '/') preselected_.pop_back();
  setWindowTitle(tr(kDialogTitle));
  auto* done = new QLabel(tr("Conversion completed."), this);
  auto* group = new QGroupBox(tr("Next step"), this);
  openFolder_ = new QRadioButton(tr("Open output folder"), group);
  copy_ = new QRadioButton(tr("Copy output files to PSP"), group);
  volumes_ = new QComboBox(group);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(openFolder_);
  groupLayout->addWidget(copy_);
  groupLayout->addWidget(volumes_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(done);
  if (converted >= 0) {
    counts_ = new QLabel(failed > 0 ? tr("%1 converted, %2 failed.").arg(converted).arg(failed)
                                    : tr("%1 converted.").arg(converted),
                         this);
    layout->addWidget(counts_);
  }
  layout->addWidget(group);
  // Closing without a next step: the button, Esc or the window's close. The radio buttons
  // only choose; OK goes on with the choice.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (copy_->isChecked()) {
      confirmVolume();
    } else if (openFolder_->isChecked()) {
      choice_ = {CompletionChoice::Kind::OpenFolder, {}};
      QDialog::accept();
    }
  });
  ok_ = buttons->button(QDialogButtonBox::Ok);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Wide enough for the title in the window's caption.
  group->setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 160);

  // Choosing a volume chooses the copy.
  connect(volumes_, &QComboBox::activated, this, [this] { copy_->setChecked(true); });

  // Volumes come and go while the dialog is open (a PSP plugged in late). The watch
  // reports on its own thread; the list is refreshed on the dialog's.
  if (device_ != nullptr) {
    watch_ = device_->watchVolumes([this] {
      QMetaObject::invokeMethod(this, &CompletionDialog::refreshVolumes, Qt::QueuedConnection);
    });
  }
  refreshVolumes();
  // With the PSP of last time plugged in, the copy is the likely next step.
  const int shown = volumes_->currentIndex();
  if (shown >= 0 && volumes_->itemData(shown).toString().toStdString() == preselected_) {
    copy_->setChecked(true);
  } else {
    openFolder_->setChecked(true);
  }
}

// The watch goes first, so that no report arrives for a dialog being destroyed.
CompletionDialog::~CompletionDialog() {
  watch_.reset();
}

void CompletionDialog::refreshVolumes() {
  std::vector<PspVolume> now =
      device_ != nullptr ? device_->listVolumes() : std::vector<PspVolume>{};
  const bool same = now.size() == shown_.size() &&
                    std::equal(now.begin(), now.end(), shown_.begin(), [](auto& a, auto& b) {
                      return a.mountPath == b.mountPath && a.displayName == b.displayName;
                    });
  if (same) return;
  // The volume chosen last time is selected whenever it comes (also at the opening);
  // otherwise the user's pick stays while its volume is there.
  const auto listed = [](const std::vector<PspVolume>& volumes, const std::string& path) {
    return std::any_of(volumes.begin(), volumes.end(),
                       [&path](const PspVolume& v) { return v.mountPath == path; });
  };
  const bool preselectedCame =
      !preselected_.empty() && listed(now, preselected_) && !listed(shown_, preselected_);
  const int current = volumes_->currentIndex();
  const std::string kept = preselectedCame ? preselected_
                           : current >= 0  ? volumes_->itemData(current).toString().toStdString()
                                           : std::string();
  volumes_->clear();
  int select = -1;
  for (const PspVolume& volume : now) {
    volumes_->addItem(QString::fromStdString(volume.displayName),
                      QString::fromStdString(volume.mountPath));
    if (volume.mountPath == kept) select = volumes_->count() - 1;
  }
  // A single volume is the one to copy to, unless the user says otherwise.
  if (select < 0 && volumes_->count() == 1) select = 0;
  volumes_->setCurrentIndex(select);
  shown_ = std::move(now);
}

void CompletionDialog::confirmVolume() {
  const int index = volumes_->currentIndex();
  if (index < 0) {
    ShowMessage(this, tr("Please select your PSP first"));
    return;
  }
  choice_ = {CompletionChoice::Kind::CopyToPsp, volumes_->itemData(index).toString().toStdString()};
  QDialog::accept();
}

}  // namespace qm
