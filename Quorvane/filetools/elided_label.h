#pragma once

#include <QLabel>
#include <QString>

namespace quorvane {

// A label that fits its text into its width: one line elided in the middle, or several lines
// broken anywhere with the last one elided at its end. The full text is its tooltip.
class ElidedLabel final : public QLabel {
  Q_OBJECT  // so qobject_cast and findChild tell it from a plain label

 public:
  ElidedLabel(QString text, int maxLines, QWidget* parent = nullptr);
  const QString& fullText() const { return full_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refit();
  QString full_;
  int maxLines_;
};

}  // namespace quorvane
