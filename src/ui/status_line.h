// The one-line status panel at the bottom of the main window.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace qm {

class StatusLine : public QWidget {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget* parent);

  void setBackgroundColor(const QColor& color);
  // Repaints at once.
  void setText(const QString& text);
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_{214, 219, 235};
  QString text_;
};

}  // namespace qm
