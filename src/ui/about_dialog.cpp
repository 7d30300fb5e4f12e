/*
 * Builds the About box: the program icon at 48 pixels on the left, aligned to the top, and beside
 * it a bold name, the version taken from the build-time QM_VERSION macro, the wrapped licence line
 * and, when a homepage is configured, a link. Clicking the link opens nothing itself; it hands the
 * address to the openUrl callback the caller supplies. The OK button accepts the dialog.
 */
#include "ui/about_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/artwork.h"
#include "ui/web_links.h"

#ifndef QM_VERSION
#error "QM_VERSION comes from project(VERSION) in CMakeLists.txt"
#endif

namespace qm {

AboutDialog::AboutDialog(QWidget* owner, std::function<void(const QUrl&)> openUrl)
    : QDialog(owner) {
  setWindowTitle(tr("About Quillmarsh PSP Video Converter"));
  auto* icon = new QLabel(this);
  icon->setPixmap(QPixmap::fromImage(ProgramIconImage(48)));
  auto* name = new QLabel(tr("Quillmarsh PSP Video Converter"), this);
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  auto* version = new QLabel(tr("Version %1").arg(QStringLiteral(QM_VERSION)), this);
  auto* licence =
      new QLabel(tr("Free software under the GNU General Public License, version 2 or later "
                    "(GPL-2.0-or-later)"),
                 this);
  licence->setWordWrap(true);
  auto* text = new QVBoxLayout;
  text->addWidget(name);
  text->addWidget(version);
  text->addWidget(licence);
  // The homepage only when one is configured: no link to a page that does not exist.
  if (const QUrl homepage = HomepageUrl(); !homepage.isEmpty()) {
    // The address goes into rich text, so it is HTML-escaped first; a quote or ampersand in the
    // URL would otherwise break the anchor markup.
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                .arg(homepage.toString().toHtmlEscaped(), tr("Goto Homepage")),
                            this);
    // Keyboard access as well as mouse, so the link can be reached with Tab and opened with Enter.
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // openUrl is captured by value, so the callback stays valid for as long as the connection,
    // which ends with this dialog.
    connect(link, &QLabel::linkActivated, this,
            [openUrl](const QString& url) { openUrl(QUrl(url)); });
    text->addWidget(link);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(text, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons);
  setLayout(layout);
}

}  // namespace qm
