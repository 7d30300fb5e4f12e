// The About box: icon, name, version and a link to the product page.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

namespace qm {

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  // openUrl opens the product page when the link is clicked.
  AboutDialog(QWidget* owner, std::function<void(const QUrl&)> openUrl);
};

}  // namespace qm
