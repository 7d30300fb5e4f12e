// The queue list's header: flat sections with a raised one-pixel frame.
#pragma once

#include <QColor>
#include <QHeaderView>

namespace qm {

class FlatHeader : public QHeaderView {
  Q_OBJECT

 public:
  explicit FlatHeader(QWidget* parent);
  void setBackgroundColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  QColor background_{240, 240, 240};
};

}  // namespace qm
