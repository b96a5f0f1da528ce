// Offline recognition against the tesseract command (ocr_bench.sh runs both):
//   ocr_bench make IMAGE TEXT      a 1920 x 1080 screenshot of mixed Chinese and English text,
//                                  and the text it shows
//   ocr_bench recognize IMAGE OUT  recognises IMAGE cold (engines started by the call), then warm;
//                                  writes the text to OUT and prints "cold S warm S"
//   ocr_bench accuracy KNOWN READ  prints the character accuracy of READ against KNOWN
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Quorvane/textrecognition/text_recognition.h"

namespace {

using Clock = std::chrono::steady_clock;

// Draws a known text into a picture, times the recognition of a picture, and scores what was read
// against what is known. Each process runs one of these steps, chosen by main, and the steps share
// nothing but the files named on the command line. Drawing writes the picture and the text
// together, so a score compares a reading with exactly what was painted. Scoring takes two plain
// text files, so the output of another recogniser can be scored the same way. Wrong arguments exit
// with 2, a step that fails with 1.
const char* const kLines[] = {
    "Quorvane 周报：本周完成了离线文字识别模块",
    "The recognition engine keeps a small pool of started engines.",
    "每个引擎在自己的线程上运行，启动一次后一直保留。",
    "Release notes for version 1.4 (December 2026)",
    "修复了截图翻译窗口在多显示器上的位置问题",
    "Improved table detection for spreadsheets and invoices.",
    "会议时间：周三下午三点，地点：三楼会议室",
    "Please review the pull request before Friday.",
    "中文与 English 混排的句子也能正确识别",
    "Total: 1,284 items processed in 3.2 seconds",
    "下一步计划：支持更多语言并优化识别速度。",
    "Contact support@example.com for more details.",
};

int make(const char* imagePath, const char* textPath) {
  QImage image(1920, 1080, QImage::Format_RGB32);
  image.fill(QColor(250, 250, 250));
  QPainter painter(&image);
  // A window's title bar and sidebar, as a screenshot has them.
  painter.fillRect(0, 0, 1920, 48, QColor(228, 228, 232));
  painter.fillRect(0, 48, 260, 1032, QColor(238, 240, 244));
  QFont font("Noto Sans CJK SC");
  font.setPixelSize(16);
  painter.setFont(font);
  painter.setPen(QColor(30, 30, 30));
  std::string known;
  // Baselines start at 130 and step by 74, so the twelfth line sits at 130 + 11 * 74 = 944. A
  // thirteenth would fit at 1018, but a fourteenth at 1092 would fall below the 1080 pixel image
  // while still counting in the known text.
  int y = 130;
  for (const char* line : kLines) {
    painter.drawText(320, y, QString::fromUtf8(line));
    known += line;
    known += '\n';
    y += 74;
  }
  painter.end();
  if (!image.save(QString::fromUtf8(imagePath), "PNG")) return 1;
  QFile text(QString::fromUtf8(textPath));
  if (!text.open(QIODevice::WriteOnly)) return 1;
  text.write(known.data(), qint64(known.size()));
  return 0;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int recognize(const char* imagePath, const char* outPath) {
  const QImage image(QString::fromUtf8(imagePath));
  if (image.isNull()) return 1;
  // The clock starts after the image is loaded, so decoding the PNG is in neither figure. No
  // recognition may run before this call, or the cold time would no longer include starting the
  // engines.
  const auto start = Clock::now();
  auto cold = quorvane::recognizeText(image, false);
  const double coldSeconds = seconds(Clock::now() - start);
  if (!cold) {
    std::fprintf(stderr, "%s\n", cold.error().localizedDescription().c_str());
    return 1;
  }
  constexpr int runs = 5;
  const auto warmStart = Clock::now();
  std::string text;
  // The warm figure is the mean of these runs, and the text written to OUT is the last run's. A
  // run that fails contributes an empty text.
  for (int i = 0; i < runs; ++i) text = quorvane::recognizeText(image, false).value_or(quorvane::OCRResult{}).fullText;
  const double warmSeconds = seconds(Clock::now() - warmStart) / runs;
  QFile out(QString::fromUtf8(outPath));
  if (!out.open(QIODevice::WriteOnly)) return 1;
  out.write(text.data(), qint64(text.size()));
  std::printf("cold %.3f warm %.3f\n", coldSeconds, warmSeconds);
  return 0;
}

// The text's characters without white space.
std::vector<QString> characters(const QString& text) {
  std::vector<QString> out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  // The finder returns -1 past the end. Each step spans one grapheme, which may be several UTF-16
  // units, so a base letter with its combining mark counts as one character.
  for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
    const QString c = text.mid(start, end - start);
    // Dropping white space keeps different line breaks or spacing from counting as reading errors.
    if (!c.trimmed().isEmpty()) out.push_back(c);
    start = end;
  }
  return out;
}

QString readAll(const char* path) {
  QFile file(QString::fromUtf8(path));
  // An unreadable file gives an empty text, which accuracy() scores as 0 on either side.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

int accuracy(const char* knownPath, const char* readPath) {
  const auto known = characters(readAll(knownPath));
  const auto read = characters(readAll(readPath));
  // Levenshtein distance over characters, one row at a time.
  std::vector<std::size_t> row(read.size() + 1);
  // Row zero: turning an empty known text into the first j read characters takes j insertions.
  for (std::size_t j = 0; j <= read.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= known.size(); ++i) {
    // The row is overwritten in place, so the value up and to the left is kept here before it is
    // lost.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= read.size(); ++j) {
      const std::size_t up = row[j];
      // The cheapest of a known character missed, an extra one read, or a match (cost 0) or
      // substitution (cost 1).
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (known[i - 1] == read[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  // Two errors in ten known characters give 1 - 2/10 = 0.8. A reading much longer than the known
  // text can have a distance above known.size(), hence the clamp to 0 below.
  const double value = known.empty() ? 0 : 1.0 - double(row[read.size()]) / double(known.size());
  std::printf("%.4f\n", std::max(0.0, value));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform while the application object is constructed, so this has to come first.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 4) return make(argv[2], argv[3]);
  if (mode == "recognize" && argc == 4) return recognize(argv[2], argv[3]);
  if (mode == "accuracy" && argc == 4) return accuracy(argv[2], argv[3]);
  std::fprintf(stderr, "usage: ocr_bench make IMAGE TEXT | recognize IMAGE OUT | accuracy KNOWN READ\n");
  return 2;
}
