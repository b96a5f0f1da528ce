/*
 * Covers symbol icons from both sides: which icon theme is picked and how its icons are coloured,
 * and whether the bundled drawings cover the names in use. The theme tests write small themes into
 * a temporary data folder, call useDesktopIconTheme and then look at names and pixels. The
 * coverage test scans the source tree with regular expressions and asks for a drawing of each name
 * it finds.
 */
#include "Quorvane/ui/system_symbols.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QFile>
#include <QRegularExpression>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "Quorvane/capture/capture_toolbar.h"

#include "tests/support/desktop_fixture.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Icons are looked up in the fixture's data folders alone, as a session without a platform
// theme and without a desktop name would; the process's theme is put back afterwards.
class IconThemeSetup : public ::testing::Test {
 protected:
  // The two environment variables are already unset here, because the members are built before
  // SetUp runs. The old theme and paths are saved before they are replaced, since QIcon keeps them
  // for the whole process.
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
  // Writes the least Qt needs to accept a theme: an index naming one scalable folder, and one icon
  // in it. The fill #123456 is the mark by which a test knows the icon came from here. Call it
  // before useDesktopIconTheme, which looks for installed themes.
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
      // The high threshold asks for a solid stroke; faint edge pixels don't count as a drawing.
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

// The plain icon is installed too, in #123456, so a white pixel shows both that the symbolic file
// was preferred and that its own #2e3436 was replaced.
TEST_F(IconThemeSetup, SymbolicThemeIconsTakeTheTextColour) {
  installTheme("Adwaita");
  fx.write("data1/icons/Adwaita/scalable/actions/document-new-symbolic.svg",
           R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect width="16" height="16" fill="#2e3436"/></svg>)");
  useDesktopIconTheme();
  const QPalette saved = QGuiApplication::palette();
  QPalette dark = saved;
  dark.setColor(QPalette::WindowText, Qt::white);
  QGuiApplication::setPalette(dark);
  // The pixmap has to be rendered while the dark palette is set, hence the palette is put back
  // only afterwards.
  const QImage image = symbolIcon("doc.badge.plus").pixmap(16).toImage();
  QGuiApplication::setPalette(saved);
  EXPECT_EQ(image.pixelColor(8, 8), QColor(Qt::white));  // readable on a dark window
}

TEST_F(IconThemeSetup, WithoutAThemeTheBundledDrawingsStand) {
  useDesktopIconTheme();
  EXPECT_EQ(QIcon::themeName(), "hicolor");
  const QIcon icon = symbolIcon("doc.badge.plus");
  // An empty name shows that the icon wasn't taken from a theme.
  EXPECT_TRUE(icon.name().isEmpty());
  EXPECT_TRUE(hasOpaquePixel(icon.pixmap(32).toImage()));
}

TEST_F(IconThemeSetup, AThemeThePlatformChoseIsKept) {
  installTheme("Chosen");
  // Adwaita is present as well, so keeping "Chosen" is a decision and not the lack of an
  // alternative.
  installTheme("Adwaita");
  QIcon::setThemeName("Chosen");
  useDesktopIconTheme();
  EXPECT_EQ(QIcon::themeName(), "Chosen");
}

// Symbol names as the application's code writes them: dotted names anywhere, and any name in a
// symbol's place (before a tint, as the argument of a symbol function, in the preferences' tab
// table, in the capture toolbar's list).
std::set<std::string> symbolNamesUsedInCode() {
  const char* source = std::getenv("QUORVANE_SOURCE_DIR");
  // The empty set makes the size check in the calling test fail, so an unset variable can't pass
  // for full coverage.
  if (!source) return {};
  // Needs at least one dot: "lock.shield" matches, "terminal" doesn't. Names of a single word are
  // found only by the patterns that look at their place.
  const QRegularExpression dotted(QStringLiteral(R"re("([a-z0-9]+(?:\.[a-z0-9]+)+)")re"));
  const QRegularExpression beforeTint(QStringLiteral(
      R"re("([a-z0-9.]+)"\s*,\s*(?:systemColor\(|SystemColor::|secondaryTextColor|tertiaryTextColor|kLabel|kAccent))re"));
  // Takes both branches of a conditional: symbolIcon(on ? "a.b" : "c") yields "a.b" and "c".
  const QRegularExpression inCall(QStringLiteral(
      R"re((?:symbolIcon|tintedSymbol|preferencesSymbol|preferencesSymbolIcon)\((?:[^;"]*\?\s*)?"([a-z0-9.]+)"(?:\s*:\s*"([a-z0-9.]+)")?)re"));
  const QRegularExpression tabRow(QStringLiteral(R"re(\{"[^"]*",\s*"[^"]*",\s*"([a-z0-9.]+)",\s*(?:true|false)\})re"));
  // Dotted strings that are not symbols: numbers, versions, file names, bus and schema names.
  const QRegularExpression notSymbol(QStringLiteral(
      R"re(^(?:[0-9.]+|v[0-9].*|(?:local|org|com)\..*|.*\.(?:json|ya?ml|md|txt|png|desktop|tsv|svg|service|pdf|html?|csv|docx|xlsx|pptx))$)re"));
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(source) / "Quorvane")) {
    const auto extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".h") continue;
    if (entry.path().filename() == "system_symbols.cpp") continue;  // the table itself
    QFile file(QString::fromStdString(entry.path().string()));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(file.readAll());
    // Collects each capture group of each match; the second branch of a conditional is empty when
    // there is none and is skipped. Only the dotted pattern needs the filter, as the others
    // already tie the string to a symbol's place.
    auto take = [&](const QRegularExpression& pattern, bool filter) {
      for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        for (int group = 1; group <= pattern.captureCount(); ++group) {
          const QString name = match.captured(group);
          if (name.isEmpty() || (filter && notSymbol.match(name).hasMatch())) continue;
          names.insert(name.toStdString());
        }
      }
    };
    take(dotted, true);
    take(beforeTint, false);
    take(inCall, false);
    take(tabRow, false);
  }
  for (const char* symbol : captureToolbarSymbols()) names.insert(symbol);
  return names;
}

TEST(SystemSymbols, EveryNameTheCodeUsesHasADrawing) {
  const auto names = symbolNamesUsedInCode();
  ASSERT_GT(names.size(), 40u) << "the source tree was not found";
  // Samples of both kinds, dotted and single words, so a pattern that stops matching is noticed
  // even while the total stays above 40.
  for (const char* known : {"lock.shield", "rectangle.split.2x2", "arrow.uturn.backward.circle.fill", "sparkles",
                            "gearshape", "terminal"}) {
    EXPECT_TRUE(names.contains(known)) << known << " should have been found in the code";
  }
  for (const auto& name : names) EXPECT_TRUE(hasSymbolDrawing(name)) << name << " is drawn as the placeholder dot";
  EXPECT_FALSE(hasSymbolDrawing("no.such.symbol"));
}

TEST(SystemSymbols, ADrawingIsNotThePlaceholder) {
  // An unknown name yields the placeholder. Size, colour and scale must equal those used below, or
  // the images would differ for that reason alone.
  const QImage placeholder = tintedSymbol("no.such.symbol", Qt::black, 24, 1).toImage();
  QIcon::setThemeName(QString());  // the bundled drawings, whatever the machine's theme
  for (const auto& name : {"lock.shield", "rectangle.split.2x2", "shippingbox.fill", "terminal"}) {
    EXPECT_NE(tintedSymbol(name, Qt::black, 24, 1).toImage(), placeholder) << name;
  }
}

}  // namespace
}  // namespace quorvane
