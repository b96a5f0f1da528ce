#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

// A segmented picker whose highlight slides to the chosen segment. Values are compared with ==;
// the selection is a two-way binding: setSelection() from the owner, onSelect to the owner.
class StableSegmentedControl final : public QWidget {
 public:
  using Option = std::pair<QVariant, QString>;

  explicit StableSegmentedControl(std::vector<Option> options, QWidget* parent = nullptr);

  // Called when the user clicks a segment, also the selected one.
  std::function<void(const QVariant&)> onSelect;

  void setSelection(const QVariant& value);
  QVariant selection() const { return selection_; }

  // The segment showing the selection; none when the selection matches no option.
  std::optional<std::size_t> selectedIndex() const;
  QRectF segmentRect(std::size_t index) const;
  // Where the highlight is drawn now (it slides after a change).
  std::optional<QRectF> highlightRect() const;
  bool isAnimating() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFont segmentFont(bool selected) const;
  void moveHighlight(bool animated);

  std::vector<Option> options_;
  QVariant selection_;
  std::optional<QRectF> highlight_;
  QPointer<QVariantAnimation> animation_;
};

}  // namespace quorvane
