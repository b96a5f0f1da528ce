#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <memory>

#include "Quorvane/app/app_delegate.h"
#include "Quorvane/ui/toast_hud.h"
#include "Quorvane/textrecognition/text_recognition.h"
#include "shared/preferences.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/qt_wait.h"

namespace quorvane::testing {

// Answers the next alert with the button titled `title`.
inline void answerNextAlert(const QString& title) {
  QTimer::singleShot(20, [title] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return answerNextAlert(title);
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == title) return button->click();
    }
  });
}

// A delegate on a fake clock with a notice of its own, for tests of the dispatcher's flows.
// As a base class it is built before the fixture's members; list what the delegate must find
// already in place (a bus, a file manager) in a base before it.
struct DelegateHarness {
  FakeScheduler clock;
  QuorvanePreferences prefs;
  ToastHUD toast{{.scheduler = &clock,
                  .noticesEnabled = [] { return true; },
                  .reduceMotion = [] { return true; }}};
  std::unique_ptr<ZandrellAppDelegate> delegate = std::make_unique<ZandrellAppDelegate>(
      ZandrellAppDelegate::Environment{.scheduler = &clock,
                                       .preferences = [this] { return prefs; },
                                       .toast = &toast,
                                       .terminate = [] {}});

  ~DelegateHarness() {
    delegate.reset();
    // As the application does on quitting: the recognition helper ends with it.
    stopTextRecognition();
    QThreadPool::globalInstance()->waitForDone();
    spinEventLoop(20);
  }
};

}  // namespace quorvane::testing
