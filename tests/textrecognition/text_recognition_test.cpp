/*
 * Runs recognition end to end on drawn images and on files written to a temporary directory, and
 * checks text, blocks, tables and error kinds. The work is done by a helper process that the tests
 * share; one test kills it and then expects the next recognition to succeed with a new one. File
 * tests build their inputs byte by byte where an ordinary image writer would not produce them. The
 * results depend on the installed fonts, since Qt substitutes another when a named family is
 * missing.
 */
#include "Quorvane/textrecognition/text_recognition.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QtEndian>

#include <signal.h>

#include <cstring>
#include <fstream>
#include <future>

#include "platform/ocr/ocr_helper.h"
#include "platform/process/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/textrecognition/rendered_text.h"

namespace quorvane {
namespace {

// A failure is recorded without ending the test, and the empty string returned then makes the
// caller's search fail as well. The error is read only in that case, because gtest evaluates the
// streamed message only when the expectation fails.
std::string recognized(const QImage& image) {
  auto result = recognizeText(image, false);
  EXPECT_TRUE(result) << result.error().localizedDescription();
  return result ? result->fullText : std::string();
}

TEST(RecognizeText, EachLanguage) {
  struct Case {
    QString text;
    QString family;
    std::string expected;
  };
  const Case cases[] = {
      {"The quick brown fox jumps over the lazy dog", "Noto Sans CJK SC", "quick brown fox"},
      {"今天天气很好，我们去公园散步。", "Noto Sans CJK SC", "天气很好"},
      {"繁體中文的識別測試", "Noto Sans CJK TC", "繁體中文"},
      {"日本語のテキストを読みます", "Noto Sans CJK JP", "テキスト"},
      {"안녕하세요 반갑습니다", "Noto Sans CJK KR", "안녕하세요"},
  };
  for (const auto& c : cases) {
    const std::string text = recognized(testing::renderLines({c.text}, c.family));
    // Only a fragment has to match, so a misread character elsewhere in the line does not fail the
    // case.
    EXPECT_NE(text.find(c.expected), std::string::npos) << "read: " << text;
  }
}

// At this size the five-language engine reads the simplified line in traditional characters.
TEST(RecognizeText, SimplifiedTextStaysSimplifiedAndTraditionalTraditional) {
  const std::string simplified = recognized(testing::renderLines({"本季度我们完成了离线文字识别"}, "Noto Sans CJK SC", 18));
  // The fragment holds 们 and 离线, which traditional script writes 們 and 離線, so a reading in the
  // wrong script cannot match. The other fragment works the same way with 譯 and 顯.
  EXPECT_NE(simplified.find("我们完成了离线"), std::string::npos) << "read: " << simplified;
  const std::string traditional = recognized(testing::renderLines({"檢查截圖翻譯窗口在多顯示器上的位置"}, "Noto Sans CJK TC", 18));
  EXPECT_NE(traditional.find("翻譯窗口在多顯示器"), std::string::npos) << "read: " << traditional;
}

TEST(RecognizeText, LinesInReadingOrderWithoutSpacesBetweenIdeographs) {
  auto result = recognizeText(testing::renderLines({"First line of text", "第二行中文内容", "Third line"}), false);
  ASSERT_TRUE(result) << result.error().localizedDescription();
  ASSERT_EQ(result->blocks.size(), 3u) << result->fullText;
  EXPECT_NE(result->blocks[0].text.find("First"), std::string::npos);
  // A space between any two of these ideographs would break the match.
  EXPECT_NE(result->blocks[1].text.find("中文内容"), std::string::npos) << result->blocks[1].text;
  EXPECT_NE(result->blocks[2].text.find("Third"), std::string::npos);
  // Line breaks stand only between blocks, with none after the last.
  EXPECT_EQ(result->fullText, result->blocks[0].text + "\n" + result->blocks[1].text + "\n" + result->blocks[2].text);
  // Normalised, origin at the bottom-left: the first line is the highest.
  const auto& top = result->blocks[0].boundingBox;
  // Comparing the lower edge of the first line with the upper edge of the third shows both the
  // direction of y and that the boxes do not overlap.
  EXPECT_GT(top.minY(), result->blocks[2].boundingBox.maxY());
  EXPECT_GT(top.x, 0.0);
  EXPECT_LT(top.maxX(), 1.0);
  EXPECT_FALSE(result->table);
}

TEST(RecognizeText, SmallTextIsRead) {
  const std::string text = recognized(testing::renderLines({"Small print matters too"}, "Noto Sans CJK SC", 11, 300));
  EXPECT_NE(text.find("print"), std::string::npos) << "read: " << text;
}

// A blank picture is a success with nothing in it, even in table mode, while a null image is an
// error.
TEST(RecognizeText, BlankAndEmptyImages) {
  // Also one small enough to be read as a single line when the layout finds none.
  for (QSize size : {QSize(400, 200), QSize(300, 60)}) {
    QImage blank(size, QImage::Format_RGB32);
    blank.fill(Qt::white);
    auto result = recognizeText(blank, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->fullText, "");
    EXPECT_TRUE(result->blocks.empty());
    EXPECT_FALSE(result->table);
  }

  auto empty = recognizeText(QImage(), false);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, OCRErrorKind::emptyImage);
  // 72 million pixels are refused, whereas the 36 million of the poster test below are read. The
  // pixels are never filled in, as only the size matters here.
  auto huge = recognizeText(QImage(9000, 8000, QImage::Format_Grayscale8), false);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, OCRErrorKind::imageTooLarge);
  EXPECT_FALSE(huge.error().localizedDescription().empty());
}

TEST(RecognizeText, TableMode) {
  const auto image = testing::renderTable(
      {{"Name", "City"}, {"Alice", "Paris"}, {"Bob", "Berlin"}, {"Carol", "Tokyo"}}, {40, 480});
  auto result = recognizeText(image, true);
  ASSERT_TRUE(result) << result.error().localizedDescription();
  ASSERT_TRUE(result->table) << result->fullText;
  // The header counts as a row, so rows[1] is Alice and rows[3] is Carol.
  EXPECT_EQ(result->table->rowCount(), 4u);
  EXPECT_EQ(result->table->columnCount(), 2u);
  EXPECT_EQ(result->table->rows[1][0], "Alice");
  EXPECT_EQ(result->table->rows[3][1], "Tokyo");
}

// An uncompressed greyscale TIFF holding one page per image.
void writeMultiPageTiff(const std::filesystem::path& path, const std::vector<QImage>& pages) {
  // "II" announces little-endian numbers. The u16 and u32 helpers copy the machine's own byte
  // order, so this writer needs a little-endian host. The zero byte is appended separately because
  // a literal would end at it.
  std::string out = "II*";
  out += '\0';
  auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  const std::size_t firstIfdAt = out.size();
  u32(0);
  // linkAt is where the offset of the next page directory belongs. It starts as a zero placeholder
  // in the header, is overwritten once that directory's position is known, and then moves to the
  // end of the directory. The last one stays zero, which ends the chain.
  std::size_t linkAt = firstIfdAt;
  for (const QImage& page : pages) {
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    const std::uint32_t dataAt = std::uint32_t(out.size());
    // Rows are copied one at a time because QImage may pad each to a multiple of four bytes, while
    // the file expects them packed.
    for (int y = 0; y < grey.height(); ++y) out.append(reinterpret_cast<const char*>(grey.constScanLine(y)), grey.width());
    // TIFF directories must start at an even offset. For a 900 × 112 page the data starts at 8 and
    // the directory at 100808.
    if (out.size() % 2) out += '\0';
    const std::uint32_t ifdAt = std::uint32_t(out.size());
    std::memcpy(out.data() + linkAt, &ifdAt, 4);
    const std::uint32_t w = std::uint32_t(grey.width()), h = std::uint32_t(grey.height());
    // Entries must be in ascending tag order. The pixels form a single strip, so its row count is
    // h and its byte count w * h.
    const std::pair<std::uint16_t, std::uint32_t> tags[] = {
        {256, w}, {257, h}, {258, 8}, {259, 1}, {262, 1}, {273, dataAt}, {277, 1}, {278, h}, {279, w * h}};
    u16(std::uint16_t(std::size(tags)));
    for (auto [tag, value] : tags) {
      u16(tag);
      u16(tag == 258 || tag == 259 || tag == 262 || tag == 277 ? 3 : 4);  // SHORT or LONG
      u32(1);
      // The value field is four bytes wide even for a SHORT. In little-endian order the short
      // value comes first, so writing it as 32 bits gives the right bytes.
      u32(value);
    }
    linkAt = out.size();
    u32(0);
  }
  std::ofstream(path, std::ios::binary) << out;
}

TEST(RecognizeText, AHelperKilledDuringTheWorkFailsThatRecognitionOnly) {
  const QImage image = testing::renderLines({"Read by the helper"});
  auto& helper = ocr::recognitionHelper();
  // The helper has to be running before its pid is read, as the signals below need a real process.
  ocr::warmHelper(1, 0);
  const auto pid = helper.pid();
  ASSERT_TRUE(pid);
  // Stopped, it takes the request and never answers; killed, it fails it.
  ::kill(*pid, SIGSTOP);
  // The async policy matters: a deferred call would not start until get(), and wait_for would
  // report deferred instead of timeout. SIGKILL also ends a stopped process, so get() can return.
  auto failed = std::async(std::launch::async, [&] { return recognizeText(image, false); });
  EXPECT_EQ(failed.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ::kill(*pid, SIGKILL);
  auto result = failed.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, OCRErrorKind::engineFailed);
  EXPECT_NE(result.error().localizedDescription().find("quorvane-ocr"), std::string::npos);
  // This recognition has to come before the pid comparison, since it is what needs a working
  // helper again; a different pid shows that the process was replaced.
  EXPECT_NE(recognized(image).find("helper"), std::string::npos);
  EXPECT_NE(helper.pid(), pid);
}

TEST(RecognitionHelper, ServesOnlyTheApplicationsPipes) {
  // Started by hand, its input a terminal or a file, it refuses.
  auto child = ChildProcess::start(ocr::helperProgram(), {"quorvane-ocr"}, {.pipeStandardError = false});
  ASSERT_TRUE(child) << child.error().message();
  // Refusal shows as exit status 2. A helper that kept waiting for input would not give it within
  // ten seconds.
  EXPECT_EQ(child->waitFor(std::chrono::seconds(10)), 2);
}

TEST(RecognizeTextInFile, FirstFrameOfAMultiPageTiff) {
  testing::TempDir dir;
  const auto path = dir / "pages.tiff";
  writeMultiPageTiff(path, {testing::renderLines({"Front page words"}), testing::renderLines({"Hidden second page"})});
  auto result = recognizeTextInFile(path, false);
  ASSERT_TRUE(result) << result.error().localizedDescription();
  EXPECT_NE(result->fullText.find("Front"), std::string::npos) << result->fullText;
  // Finding "Front" alone would not rule out that both pages were read and joined.
  EXPECT_EQ(result->fullText.find("Hidden"), std::string::npos) << result->fullText;
}

QByteArray pngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST(RecognizeTextInFile, BadFilesAreClearErrors) {
  testing::TempDir dir;
  const auto notImage = dir.write("notes.png", "just some text, not a picture");
  const QByteArray png = pngBytes(testing::renderLines({"Some words"}));
  // Half the file keeps the PNG signature and header intact, so the failure comes from the missing
  // pixel data and not from an unknown format.
  const auto truncated = dir.write("cut.png", std::string(png.constData(), std::size_t(png.size() / 2)));
  // A real PNG whose header claims 20000 × 20000 pixels, with a valid checksum.
  QByteArray huge = png;
  const std::uint32_t side = qToBigEndian<std::uint32_t>(20000);
  // Width and height are big-endian numbers at bytes 16 and 20. The checksum covers the 17 bytes
  // from 12, the chunk type and its 13 data bytes, and so is stored at 12 + 17 = 29. With a stale
  // checksum the file would count as damaged, not as too large.
  std::memcpy(huge.data() + 16, &side, 4);
  std::memcpy(huge.data() + 20, &side, 4);
  const std::uint32_t crc = qToBigEndian<std::uint32_t>(
      std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(huge.constData() + 12), 17)));
  std::memcpy(huge.data() + 29, &crc, 4);
  const auto tooLarge = dir.write("huge.png", std::string(huge.constData(), std::size_t(huge.size())));

  struct Case {
    std::filesystem::path path;
    OCRErrorKind kind;
  };
  const Case cases[] = {
      {notImage, OCRErrorKind::unreadableFile},
      {truncated, OCRErrorKind::unreadableFile},
      {tooLarge, OCRErrorKind::imageTooLarge},
      {dir / "missing.png", OCRErrorKind::unreadableFile},
  };
  for (const auto& c : cases) {
    auto result = recognizeTextInFile(c.path, true);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().kind, c.kind) << c.path;
  }
}

TEST(RecognizeTextInFile, LargePicturesWithinOurPixelLimitAreRead) {
  // 36 Mpx decodes to 144 MB, above the decoder's default ceiling of 128 MiB.
  QImage image(6000, 6000, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(120);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(300, 3000, "Large scanned poster");
  }
  testing::TempDir dir;
  const auto path = dir / "poster.png";
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
  auto result = recognizeTextInFile(path, false);
  ASSERT_TRUE(result) << result.error().localizedDescription();
  EXPECT_EQ(result->fullText, "Large scanned poster");
}

TEST(RecognizeTextInFile, NamesThatAreNotUTF8) {
  testing::TempDir dir;
  // Latin-1 "café" as a name: bytes that no UTF-8 decoding keeps.
  const QByteArray png = pngBytes(testing::renderLines({"Bytes in names"}));
  // The hex escape ends at the dot, which is not a hex digit, so the name holds the single byte
  // E9. The picture is encoded in memory because a QString file name could not carry that byte.
  const auto path = dir.write("caf\xE9.png", std::string_view(png.constData(), std::size_t(png.size())));
  auto result = recognizeTextInFile(path, false);
  ASSERT_TRUE(result) << result.error().localizedDescription();
  EXPECT_EQ(result->fullText, "Bytes in names");
}

}  // namespace
}  // namespace quorvane
