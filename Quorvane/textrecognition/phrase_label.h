#pragma once

#include <QStringList>
#include <QWidget>

namespace quorvane {

// Text made of phrases that wraps only between them, never inside one (a phrase too wide for
// the whole width is elided), with every digit as wide as the widest, so a changing count
// does not make its line jitter.
class PhraseLabel final : public QWidget {
 public:
  explicit PhraseLabel(QWidget* parent = nullptr);

  // Each phrase ends with the space (if any) that separates it from the next.
  void setPhrases(const QStringList& phrases);
  // The phrases as one reads them.
  QString text() const;
  // The width of the longest phrase: narrower than that, a phrase is elided.
  int widestPhrase() const;
  // The lines the phrases take at `width` pixels.
  QStringList linesAt(int width) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Width of `text` with digits of one width.
  int advance(const QString& text) const;
  int digitAdvance() const;

  QStringList phrases_;
};

}  // namespace quorvane
