#include "Quorvane/ui/cjk_fonts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// A desktop whose fontconfig falls back for Han text to a face with a regular weight only, as
// desktops with Droid Sans Fallback do. Made before the application object reads any font.
struct FontsWithoutACJKBold {
  FontsWithoutACJKBold() {
    const fs::path fonts = dir.path() / "fonts";
    fs::create_directories(fonts);
    for (const char* file : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                             "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                             "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
                             "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc"}) {
      std::error_code ec;
      fs::create_symlink(file, fonts / fs::path(file).filename(), ec);
    }
    std::ofstream(dir.path() / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "  <dir>" << fonts.string() << "</dir>\n  <cachedir>" << (dir.path() / "cache").string() << "</cachedir>\n"
        << "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family>"
           "<family>Noto Serif CJK SC</family></prefer></alias>\n"
        << "  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family>"
           "<family>Noto Serif CJK SC</family></prefer></alias>\n"
        << "  <alias><family>DejaVu Sans</family><default><family>sans-serif</family></default></alias>\n"
        << "  <alias><family>DejaVu Sans Mono</family><default><family>monospace</family></default></alias>\n"
        << "</fontconfig>\n";
    ::setenv("FONTCONFIG_FILE", (dir.path() / "fonts.conf").c_str(), 1);
  }
  testing::TempDir dir;
};
const FontsWithoutACJKBold fixture;

// The face Qt draws Simplified Chinese in for this font.
QRawFont hanFace(QFont font) {
  // Draws once, so the fallbacks have been looked up.
  QImage image(200, 40, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setFont(font);
  painter.drawText(5, 30, QStringLiteral("已选中 3 个项目"));
  return QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese);
}

QFont semibold(QFont font, int pixels = 20) {
  font.setPixelSize(pixels);
  font.setWeight(QFont::DemiBold);
  return font;
}

TEST(CJKFonts, SemiboldChineseIsDrawnInAFaceThatHasTheWeights) {
  if (!QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK SC"))) GTEST_SKIP() << "fonts-noto-cjk is missing";
  const QFont interface(QStringLiteral("DejaVu Sans"));
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Left to fontconfig, Han text falls back to the face without a bold.
  EXPECT_EQ(hanFace(semibold(QFont(QStringLiteral("DejaVu Sans Mono")))).familyName(), "Noto Serif CJK SC");

  QApplication::setFont(interface);
  useCJKFaceWithWeights();
  for (const QFont& font : {QApplication::font(), fixed}) {
    const QRawFont face = hanFace(semibold(font));
    EXPECT_EQ(face.familyName(), "Noto Sans CJK SC") << font.family().toStdString();
    EXPECT_GE(face.weight(), QFont::DemiBold) << font.family().toStdString();
  }
  // A font the desktop switches to later gets the same (at a size not drawn before: Qt keeps
  // what it has looked up for a font it has drawn).
  QApplication::setFont(QFont(QStringLiteral("A Desktop Font")));
  EXPECT_EQ(hanFace(semibold(QApplication::font(), 23)).familyName(), "Noto Sans CJK SC");
}

}  // namespace
}  // namespace quorvane
