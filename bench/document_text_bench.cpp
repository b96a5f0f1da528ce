// extractDocumentText on a 200-page text PDF beside `pdftotext` on the same file, in one run.
// Extraction stops once 24000 characters were gathered, so pdftotext is timed both on the
// whole document and on the pages extraction actually read.
#include <spawn.h>
#include <sys/wait.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Quorvane/ai/document_extractor.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sorts the timings and takes the middle one, so a single slow run does not shift the result: with
// 7 runs that is index 3, the fourth smallest. An even count gives the upper of the two middle
// values. `runs` must be at least 1, as an empty vector has no element to return.
double medianMilliseconds(const std::function<void()>& work, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The painter is declared after the writer and so destroyed first, which ends the painting and
// completes the PDF before main reads it.
void writePDF(const std::filesystem::path& file, int pages) {
  QPdfWriter writer(QString::fromStdString(file.string()));
  // At 72 dots per inch one unit is one point, so the 60 baselines run from 30 to 30 + 59 * 12 =
  // 738 points.
  writer.setResolution(72);
  QPainter painter(&writer);
  QFont font("DejaVu Sans");
  font.setPixelSize(10);
  painter.setFont(font);
  for (int page = 0; page < pages; ++page) {
    // Painting starts on a page that already exists, so 200 pages take 199 breaks.
    if (page > 0) writer.newPage();
    for (int line = 0; line < 60; ++line) {
      painter.drawText(30, 30 + line * 12,
                       QString("Page %1, line %2: the quarterly report lists every invoice and payment.")
                           .arg(page + 1)
                           .arg(line + 1));
    }
  }
}

// Runs a program with its arguments (no shell); true when it exits with 0.
bool run(std::vector<std::string> arguments) {
  // These pointers borrow the strings in `arguments`, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // Waiting here makes a timed run cover the whole process, from start to exit.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the platform while the application object is constructed, so this has to come first.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  auto folder = std::filesystem::temp_directory_path() / "quorvane-document-bench";
  std::filesystem::create_directories(folder);
  auto pdf = folder / "report.pdf";
  writePDF(pdf, 200);

  auto text = quorvane::extractDocumentText(pdf);
  if (!text) {
    std::fprintf(stderr, "extraction failed\n");
    return 1;
  }
  int pagesRead = 0;
  // Counts the page markers in the extracted text. The drawn lines also say "Page 1", but without
  // the dashes, so they do not match.
  for (std::size_t at = text->find("--- Page "); at != std::string::npos; at = text->find("--- Page ", at + 1)) ++pagesRead;

  const int runs = 7;
  double ours = medianMilliseconds([&] { (void)quorvane::extractDocumentText(pdf); }, runs);
  const std::vector<std::string> whole = {"pdftotext", "-q", pdf.string(), "/dev/null"};
  const std::vector<std::string> same = {"pdftotext", "-q", "-l", std::to_string(pagesRead), pdf.string(), "/dev/null"};
  // An untimed trial, needed because the timed calls below ignore the result.
  if (!run(whole)) {
    std::fprintf(stderr, "pdftotext is not installed (poppler-utils)\n");
    return 1;
  }
  double theirsWhole = medianMilliseconds([&] { (void)run(whole); }, runs);
  double theirsSame = medianMilliseconds([&] { (void)run(same); }, runs);
  std::printf("extractDocumentText, 200-page PDF (reads %d pages up to the cap): %.1f ms\n", pagesRead, ours);
  // A ratio below 1 means extraction was faster: 20 ms against 40 ms prints 0.50.
  std::printf("pdftotext, all 200 pages:                    %.1f ms  (ratio ours/theirs %.2f)\n", theirsWhole,
              ours / theirsWhole);
  std::printf("pdftotext, the same %d pages:                 %.1f ms  (ratio ours/theirs %.2f)\n", pagesRead,
              theirsSame, ours / theirsSame);
  std::filesystem::remove_all(folder);
  return 0;
}
