#pragma once

#include <QAbstractAnimation>
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorvane/ui/scheduler.h"
#include "Quorvane/ui/window_placement.h"

class QLabel;

namespace quorvane {

// The card of one notice: a frameless, always-on-top window that never takes focus and lets
// clicks through to the window below.
class ToastCard final : public QWidget {
 public:
  static constexpr int kMinWidth = 190;
  static constexpr int kMaxWidth = 400;

  ToastCard(const std::string& title, const std::optional<std::string>& subtitle,
            std::string_view symbol, const QColor& tint);

  QString titleText() const;
  // The subtitle as shown (cut in the middle to one line); empty when there is none.
  QString shownSubtitle() const;
  bool hasSubtitleLine() const;

  // Set while the card fades out; a card is dismissed once.
  bool dismissing = false;
  QPointer<QAbstractAnimation> animation;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  bool opaque_ = false;
};

// Where a card of (width, height) appears: centred at the top of the visible frame of the screen
// under the mouse, 60 pt below its top. Origin (0, 0) without any screen.
PlacementPoint toastOrigin(const ScreenLayout& layout, PlacementPoint mouse, double width,
                           double height);

// The process's short notices: one at a time, a new one replaces the one on screen. Callers pass
// every value; the "show notices" preference is honoured here.
class ToastHUD {
 public:
  struct Dependencies {
    Scheduler* scheduler = nullptr;               // the automatic dismissal
    std::function<bool()> noticesEnabled;         // the showToastHUD preference
    std::function<bool()> reduceMotion;
  };

  // The process-wide instance on the main loop.
  static ToastHUD& shared();

  explicit ToastHUD(Dependencies dependencies);
  ~ToastHUD();
  ToastHUD(const ToastHUD&) = delete;
  ToastHUD& operator=(const ToastHUD&) = delete;

  // `completion` runs when the notice is finally dismissed (at once when notices are off),
  // together with the completions of notices it replaced, in the order they were given.
  void show(std::string_view title, std::optional<std::string> subtitle, std::string_view symbol,
            const QColor& tint, double durationSeconds, std::function<void()> completion = {});
  // Fades the current notice out, then runs and clears the completions. Safe with nothing shown.
  void dismiss();

  // The card shown or fading out.
  ToastCard* panel() const { return panel_.data(); }
  bool isVisible() const { return panel_ && panel_->isVisible(); }

  // Called after every final dismissal (with or without completions), so the application's
  // background rule is reached even for a notice nobody waits for.
  void setDismissalObserver(std::function<void()> observer) { observer_ = std::move(observer); }

 private:
  void finishDismissal(ToastCard* card, std::uint64_t generation);
  void runCompletions();

  Dependencies deps_;
  QPointer<ToastCard> panel_;
  std::shared_ptr<WorkItem> dismissWorkItem_;
  std::vector<std::function<void()>> completionHandlers_;
  // Counts shows: a fade-out that a newer show overtook must not run the newer completions.
  std::uint64_t generation_ = 0;
  std::function<void()> observer_;
};

}  // namespace quorvane
