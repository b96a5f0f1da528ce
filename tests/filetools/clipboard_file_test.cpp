/*
 * Checks how clipboard contents become a file: a snapshot is taken from Qt mime data, the best
 * usable content is picked, a name is chosen and the file is written into a folder. PNG comes
 * first, then TIFF, then other image types, then text, and content that is empty or does not
 * decode gives way to the next. Most tests build a snapshot by hand and save it into a temporary
 * folder; the last one goes through the real application clipboard. The fixture pins the language
 * to English, because default file names and error messages are translated.
 */
#include "Quorvane/filetools/clipboard_file.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScopedEnv;
using testing::TempDir;

// The language rule reads the preferences ("system" by default) and then LANGUAGE.
class ClipboardFileTest : public ::testing::Test {
 protected:
  // emplace destroys the held ScopedEnv before it builds the new one, so two overrides of LANGUAGE
  // never overlap.
  void useLanguage(const char* language) { language_.emplace("LANGUAGE", language); }
  testing::IsolatedEnvironment env_;
  // Declared after env_, so it is destroyed first, while the isolated environment still exists.
  std::optional<ScopedEnv> language_{std::in_place, "LANGUAGE", "en"};
};

// Encodes in memory with Qt's own writer, so no sample files are needed. A failed write marks the
// test as failed but does not stop it, and whatever bytes were produced are still returned.
std::string encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  EXPECT_TRUE(writer.write(image)) << format;
  return bytes.toStdString();
}

// The two coloured pixels sit in opposite corners, top left and bottom right, so a flipped or
// mirrored result would show up in the pixel checks.
QImage sampleImage() {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setPixelColor(0, 0, Qt::red);
  image.setPixelColor(2, 1, Qt::blue);
  return image;
}

std::string lines(int count, const std::string& last) {
  std::string text;
  for (int i = 1; i < count; ++i) text += "line " + std::to_string(i) + "\n";
  return text + last;
}

TEST_F(ClipboardFileTest, ClassifiesText) {
  struct Case {
    std::string text, base, ext;
  };
  const std::vector<Case> cases = {
      {"\n\n{\"a\": 1}\n\n", "Clipboard Data", "json"},
      {"[1, 2, 3]", "Clipboard Data", "json"},
      {"{not json}", "Clipboard Text", "txt"},
      {"[unbalanced", "Clipboard Text", "txt"},
      {"\"just a string\"", "Clipboard Text", "txt"},
      {"intro\ntext\n## Section\nbody", "Clipboard Note", "md"},
      {"# Title", "Clipboard Note", "md"},
      {"#hashtag only", "Clipboard Text", "txt"},
      {"```\ncode\n```", "Clipboard Note", "md"},
      {"list\n  - [x] done", "Clipboard Note", "md"},
      {"list\n\t- [ ] open \t", "Clipboard Note", "md"},
      {"windows\r\n### Heading\r\n", "Clipboard Note", "md"},
      {lines(13, "# thirteenth"), "Clipboard Note", "md"},
      {lines(14, "# fourteenth"), "Clipboard Text", "txt"},
      {"plain words", "Clipboard Text", "txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classifyClipboardText(c.text), std::make_pair(c.base, c.ext)) << c.text;
  }
  // Only the base name is translated; the extension stays the same in both languages.
  useLanguage("zh_CN");
  EXPECT_EQ(classifyClipboardText("{\"a\": 1}"), std::make_pair(std::string("剪贴板数据"), std::string("json")));
  EXPECT_EQ(classifyClipboardText("# 标题"), std::make_pair(std::string("剪贴板笔记"), std::string("md")));
  EXPECT_EQ(classifyClipboardText("你好"), std::make_pair(std::string("剪贴板文本"), std::string("txt")));
}

TEST_F(ClipboardFileTest, SavesPNGBytesUnchangedUnderTheNextFreeName) {
  TempDir dir;
  dir.write("Clipboard Image.png", "earlier");
  const std::string png = encoded(sampleImage(), "png");
  // The snapshot also holds text, so this shows that an image wins. The plain name is taken, so
  // the number 2 is added and the earlier file is left alone.
  auto saved = saveClipboardAsFile({.png = png, .tiff = std::nullopt, .text = "also text"}, dir.path());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, dir / "Clipboard Image 2.png");
  // Comparing inside EXPECT_TRUE keeps raw image bytes out of the failure message.
  EXPECT_TRUE(readFile(*saved) == png);
  EXPECT_EQ(readFile(dir / "Clipboard Image.png"), "earlier");
}

TEST_F(ClipboardFileTest, ConvertsTIFFToPNG) {
  useLanguage("zh_CN");
  TempDir dir;
  // The PNG entry is present but empty, which must count as no PNG, or the TIFF would never be
  // tried.
  auto saved = saveClipboardAsFile({.png = std::string(), .tiff = encoded(sampleImage(), "tiff"),
                                    .text = std::nullopt},
                                   dir.path());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, dir / "剪贴板图片.png");
  QImage back;
  const std::string bytes = readFile(*saved);
  ASSERT_TRUE(back.loadFromData(QByteArray::fromStdString(bytes), "PNG"));
  // Size and both corner pixels must survive, since TIFF to PNG loses nothing.
  EXPECT_EQ(back.size(), QSize(3, 2));
  EXPECT_EQ(back.pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(back.pixelColor(2, 1), QColor(Qt::blue));
}

// Other programs offer JPEG, BMP, WebP and more, often without PNG or TIFF.
TEST_F(ClipboardFileTest, AnyImageTypeQtReadsIsSavedAsPNG) {
  TempDir dir;
  struct Case {
    std::vector<std::pair<std::string, std::string>> images;
    bool exact;  // lossless, so the pixels come back as they were
  };
  // Every case also carries a broken TIFF and a caption, so the image has to win after the TIFF
  // fails and before the text is used. The last row puts an undecodable type first, so the search
  // must go on to the next entry. It also uses the nonstandard name image/jpg.
  const Case cases[] = {
      {{{"image/bmp", encoded(sampleImage(), "bmp")}}, true},
      {{{"image/jpeg", encoded(sampleImage().scaled(40, 40), "jpeg")}}, false},
      {{{"image/x-wonder", "not an image"}, {"image/jpg", encoded(sampleImage(), "jpeg")}}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto saved = saveClipboardAsFile({.png = std::nullopt, .tiff = "broken", .text = "caption",
                                      .images = c.images},
                                     dir.path());
    ASSERT_TRUE(saved.has_value()) << c.images.back().first;
    // All cases save into one folder, so the names count up: "Clipboard Image.png", then
    // "Clipboard Image 2.png", then 3. The increment happens in the condition, so n is already the
    // new number when the name is built.
    EXPECT_EQ(*saved, dir / (++n == 1 ? "Clipboard Image.png" : "Clipboard Image " + std::to_string(n) + ".png"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(QByteArray::fromStdString(readFile(*saved)), "PNG"));
    EXPECT_FALSE(back.isNull());
    if (c.exact) {
      EXPECT_EQ(back.pixelColor(0, 0), QColor(Qt::red));
      EXPECT_EQ(back.pixelColor(2, 1), QColor(Qt::blue));
    }
  }
  // An image type that does not decode falls through to the text.
  auto text = saveClipboardAsFile({.text = "caption", .images = {{"image/x-wonder", "??"}}}, dir.path());
  ASSERT_TRUE(text.has_value());
  // No text file has been saved here yet, so the name carries no number even though three images
  // exist.
  EXPECT_EQ(*text, dir / "Clipboard Text.txt");
}

TEST_F(ClipboardFileTest, BrokenTIFFFallsThroughToText) {
  TempDir dir;
  auto saved = saveClipboardAsFile({.png = std::nullopt, .tiff = "not a tiff", .text = "hello"},
                                   dir.path());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, dir / "Clipboard Text.txt");
  EXPECT_EQ(readFile(*saved), "hello");
}

TEST_F(ClipboardFileTest, TextIsSavedUntrimmed) {
  useLanguage("zh_CN");
  TempDir dir;
  // Blank lines around the JSON are ignored when choosing the name but kept in the file. Text made
  // only of whitespace still counts as content and is saved.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\n\n{\"a\": 1}\n\n", "剪贴板数据.json"},
      {"  \n \n", "剪贴板文本.txt"},
  };
  for (const auto& [text, name] : cases) {
    auto saved = saveClipboardAsFile({.png = std::nullopt, .tiff = std::nullopt, .text = text},
                                     dir.path());
    ASSERT_TRUE(saved.has_value()) << name;
    EXPECT_EQ(*saved, dir / name);
    EXPECT_EQ(readFile(*saved), text);
  }
}

TEST_F(ClipboardFileTest, NothingUsableCreatesNothing) {
  TempDir dir;
  // An empty string is treated the same as a missing entry.
  for (const ClipboardSnapshot& snapshot :
       {ClipboardSnapshot{}, ClipboardSnapshot{.png = "", .tiff = std::nullopt, .text = ""}}) {
    auto saved = saveClipboardAsFile(snapshot, dir.path());
    ASSERT_FALSE(saved.has_value());
    // The error is a variant; std::get throws if it holds the folder error instead, which also
    // fails the test.
    EXPECT_EQ(std::get<ClipboardFileError>(saved.error()), ClipboardFileError::emptyOrUnsupported);
  }
  // A failed save must not leave an empty or half-written file behind.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(localizedDescription(ClipboardFileError::emptyOrUnsupported),
            "Clipboard does not contain supported image or text data.");
  useLanguage("zh_CN");
  EXPECT_EQ(localizedDescription(ClipboardFileError::emptyOrUnsupported),
            "剪贴板中没有可保存的图片或文本内容。");
}

TEST_F(ClipboardFileTest, FolderErrorsPassThrough) {
  auto saved = saveClipboardAsFile({.png = std::nullopt, .tiff = std::nullopt, .text = "x"},
                                   "relative");
  // The text itself is fine, so the failure comes from the folder alone: a relative path is
  // refused, and the variant then holds NewFileError, not ClipboardFileError.
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(std::get<NewFileError>(saved.error()), NewFileError::notFileURL());
  EXPECT_EQ(localizedDescription(saved.error()), "Choose a folder on this computer or on a mounted disk.");
}

TEST_F(ClipboardFileTest, SnapshotReadsTheApplicationClipboard) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const std::string png = encoded(sampleImage(), "png");
  auto* data = new QMimeData;
  data->setData(QStringLiteral("image/png"), QByteArray::fromStdString(png));
  data->setText(QStringLiteral("caption"));
  // The clipboard takes ownership of the mime data, so the test must not delete it.
  clipboard->setMimeData(data);

  const auto snapshot = ClipboardSnapshot::of(clipboard->mimeData());
  ASSERT_TRUE(snapshot.png.has_value());
  EXPECT_TRUE(*snapshot.png == png);
  EXPECT_FALSE(snapshot.tiff.has_value());
  EXPECT_EQ(snapshot.text, "caption");

  EXPECT_TRUE(snapshot.images.empty());  // PNG is there: nothing else is read

  auto* jpegOnly = new QMimeData;
  jpegOnly->setData(QStringLiteral("image/jpeg"), QByteArray::fromStdString(encoded(sampleImage(), "jpeg")));
  jpegOnly->setData(QStringLiteral("image/bmp"), QByteArray::fromStdString(encoded(sampleImage(), "bmp")));
  clipboard->setMimeData(jpegOnly);
  // mimeData() is asked for again after each change, because replacing the contents deletes the
  // object the earlier pointer referred to.
  const auto images = ClipboardSnapshot::of(clipboard->mimeData());
  EXPECT_FALSE(images.png.has_value());
  ASSERT_EQ(images.images.size(), 2u);
  // The images keep the order in which they were offered. Saving tries them in turn, so the order
  // decides which one is used.
  EXPECT_EQ(images.images[0].first, "image/jpeg");
  EXPECT_EQ(images.images[1].first, "image/bmp");

  clipboard->setText(QStringLiteral("只有文字"));
  const auto textOnly = ClipboardSnapshot::of(clipboard->mimeData());
  EXPECT_FALSE(textOnly.png.has_value());
  EXPECT_TRUE(textOnly.images.empty());
  EXPECT_EQ(textOnly.text, "只有文字");
  // The clipboard is shared by the whole application, so nothing is left on it for later tests.
  clipboard->clear();
}

}  // namespace
}  // namespace quorvane
