#include "Quorvane/ui/system_symbols.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPalette>

#include "tests/support/desktop_fixture.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Icons are looked up in the fixture's data folders alone, as a session without a platform
// theme and without a desktop name would; the process's theme is put back afterwards.
class IconThemeSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTheme_ = QIcon::themeName();
    savedPaths_ = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths({QString::fromStdString((fx.dataDir(1) / "icons").string())});
    QIcon::setThemeName(QString());  // what Qt has without a platform theme
  }
  void TearDown() override {
    QIcon::setThemeSearchPaths(savedPaths_);
    QIcon::setThemeName(savedTheme_);
  }
  void installTheme(const std::string& name) {
    fx.write("data1/icons/" + name + "/index.theme",
             "[Icon Theme]\nName=" + name + "\nDirectories=scalable/actions\n"
             "[scalable/actions]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    fx.write("data1/icons/" + name + "/scalable/actions/document-new.svg",
             R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect width="16" height="16" fill="#123456"/></svg>)");
  }
  testing::DesktopFixture fx;
  testing::ScopedEnv desktop{"XDG_CURRENT_DESKTOP", std::nullopt};
  testing::ScopedEnv platformTheme{"QT_QPA_PLATFORMTHEME", std::nullopt};

 private:
  QString savedTheme_;
  QStringList savedPaths_;
};

bool hasOpaquePixel(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 200) return true;
    }
  }
  return false;
}

TEST_F(IconThemeSetup, AnInstalledThemeResolvesTheSymbolNames) {
  installTheme("Adwaita");
  useDesktopIconTheme();
  EXPECT_EQ(QIcon::themeName(), "Adwaita");
  const QIcon icon = symbolIcon("doc.badge.plus");
  EXPECT_EQ(icon.name(), "document-new");
  EXPECT_EQ(icon.pixmap(16).toImage().pixelColor(8, 8), QColor(0x12, 0x34, 0x56));
}

TEST_F(IconThemeSetup, SymbolicThemeIconsTakeTheTextColour) {
  installTheme("Adwaita");
  fx.write("data1/icons/Adwaita/scalable/actions/document-new-symbolic.svg",
           R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect width="16" height="16" fill="#2e3436"/></svg>)");
  useDesktopIconTheme();
  const QPalette saved = QGuiApplication::palette();
  QPalette dark = saved;
  dark.setColor(QPalette::WindowText, Qt::white);
  QGuiApplication::setPalette(dark);
  const QImage image = symbolIcon("doc.badge.plus").pixmap(16).toImage();
  QGuiApplication::setPalette(saved);
  EXPECT_EQ(image.pixelColor(8, 8), QColor(Qt::white));  // readable on a dark window
}

TEST_F(IconThemeSetup, WithoutAThemeTheBundledDrawingsStand) {
  useDesktopIconTheme();
  EXPECT_EQ(QIcon::themeName(), "hicolor");
  const QIcon icon = symbolIcon("doc.badge.plus");
  EXPECT_TRUE(icon.name().isEmpty());
  EXPECT_TRUE(hasOpaquePixel(icon.pixmap(32).toImage()));
}

TEST_F(IconThemeSetup, AThemeThePlatformChoseIsKept) {
  installTheme("Chosen");
  installTheme("Adwaita");
  QIcon::setThemeName("Chosen");
  useDesktopIconTheme();
  EXPECT_EQ(QIcon::themeName(), "Chosen");
}

}  // namespace
}  // namespace quorvane
