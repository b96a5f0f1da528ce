// The colour an X11 system tray asks its icons to use, read from a real X server.
#include "Quorvane/app/tray_colors.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include "Quorvane/app/status_bar_controller.h"
#include "tests/support/selection_owner.h"

namespace quorvane {
namespace {

TEST(TrayColors, TheTraysForegroundBecomesTheIconsColour) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  EXPECT_FALSE(systemTrayForeground());  // no tray at all
  testing::SelectionOwner tray("_NET_SYSTEM_TRAY_S0");
  EXPECT_FALSE(systemTrayForeground());  // a tray that names no colour
  // Foreground, error, warning and success, 16 bits a channel.
  tray.setCardinals("_NET_SYSTEM_TRAY_COLORS",
                    {0xffff, 0x8000, 0x0000, 0xffff, 0, 0, 0xffff, 0xffff, 0, 0, 0xffff, 0});
  const auto foreground = systemTrayForeground();
  ASSERT_TRUE(foreground);
  EXPECT_EQ(foreground->rgb(), QColor(255, 128, 0).rgb());

  // Without a notifier host on the bus the tray icon is the single-colour drawing in it.
  const QImage icon = StatusBarController::trayIcon().pixmap(22).toImage();
  int painted = 0;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) {
      const QColor c = icon.pixelColor(x, y);
      if (c.alpha() < 255) continue;
      ++painted;
      EXPECT_EQ(c.rgb(), foreground->rgb());
    }
  }
  EXPECT_GT(painted, 20);
}

}  // namespace
}  // namespace quorvane
