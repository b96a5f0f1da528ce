// Reopening with only the tray icon on screen, on a real X server with an XEmbed tray.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include "Quorvane/app/status_bar_controller.h"
#include "Quorvane/ui/toast_hud.h"
#include "tests/app/delegate_harness.h"
#include "tests/support/selection_owner.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/qt_wait.h"

namespace quorvane {
namespace {

using testing::waitUntil;

struct Home {
  testing::IsolatedEnvironment env;
};

struct Reopen : Home, testing::DelegateHarness, ::testing::Test {
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  }
};

bool anyVisibleTopLevel() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) return true;
  }
  return false;
}

TEST_F(Reopen, NeitherTheTrayIconNorANoticeIsAWindowOfOurs) {
  testing::SelectionOwner tray("_NET_SYSTEM_TRAY_S0");
  StatusBarController::shared().setVisible(true);
  // An XEmbed tray gets its icon as a small top-level window of ours.
  ASSERT_TRUE(waitUntil(anyVisibleTopLevel));
  toast.show("Copied", std::nullopt, "checkmark.circle.fill", Qt::green, 1.6);
  ASSERT_TRUE(toast.isVisible());
  delegate->reopen();
  ASSERT_TRUE(delegate->preferencesWindow);
  EXPECT_TRUE(delegate->preferencesWindow->isVisible());
  StatusBarController::shared().setVisible(false);
}

}  // namespace
}  // namespace quorvane
