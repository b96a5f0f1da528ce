// Runs the inspector's size scan or checksums once, for timing against du and the digest tools;
// times the summary of many selected items; and measures what ten inspector windows of many
// items leave resident after they close.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Quorvane/filetools/file_hashes.h"
#include "Quorvane/filetools/file_inspector_window.h"
#include "Quorvane/filetools/inspector_scan.h"
#include "platform/process/memory.h"

namespace {

namespace fs = std::filesystem;

// `count` empty files in one new folder under `root`.
std::vector<fs::path> emptyFiles(const fs::path& root, int count) {
  const fs::path folder = root / ("items-" + std::to_string(count));
  fs::create_directories(folder);
  std::vector<fs::path> files;
  files.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    files.push_back(folder / ("file-" + std::to_string(i) + ".txt"));
    std::ofstream(files.back()).flush();
  }
  return files;
}

int several(const fs::path& root, int count) {
  const auto files = emptyFiles(root, count);
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const auto summary = quorvane::summarizeInspection(files);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (summary.fileCount != count) return 1;
  }
  std::printf("summary of %d items: %.3f s (best of 3)\n", count, best);
  return 0;
}

double megabytes(std::int64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

// Ten rounds of opening an inspector of `count` items, waiting for its summary and closing it,
// as the application does; resident size before the first round, after the rounds, and after
// the freed pages went back.
int memory(const fs::path& root, int count, int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const auto files = emptyFiles(root, count);
  QApplication::processEvents();
  quorvane::returnFreedMemory();
  const std::int64_t idle = quorvane::residentBytes();
  for (int round = 0; round < 10; ++round) {
    bool closed = false;
    auto* controller = new quorvane::FileInspectorWindowController(
        files, [&closed](quorvane::FeatureWindowController* c) {
          closed = true;
          c->deleteLater();
        });
    controller->showInspector();
    QElapsedTimer waited;
    waited.start();
    while (controller->viewModel()->isScanning() && waited.elapsed() < 60000) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    controller->close();
    while (!closed) QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  const std::int64_t kept = quorvane::residentBytes();
  quorvane::returnFreedMemory();
  const std::int64_t returned = quorvane::residentBytes();
  std::printf("resident, %d items x 10 inspectors: idle %.1f MB, after closing %.1f MB (+%.1f), "
              "after returning freed pages %.1f MB (+%.1f)\n",
              count, megabytes(idle), megabytes(kept), megabytes(kept - idle), megabytes(returned),
              megabytes(returned - idle));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool scan = argc == 3 && std::strcmp(argv[1], "scan") == 0;
  const bool hash = argc == 3 && std::strcmp(argv[1], "hash") == 0;
  const bool many = argc == 4 && (std::strcmp(argv[1], "several") == 0 || std::strcmp(argv[1], "memory") == 0);
  if (!scan && !hash && !many) {
    std::fprintf(stderr, "usage: %s scan FOLDER | hash FILE | several N WORKDIR | memory N WORKDIR\n",
                 argv[0]);
    return 2;
  }
  if (many) {
    const int count = std::atoi(argv[2]);
    if (count <= 0) return 2;
    if (std::strcmp(argv[1], "several") == 0) return several(argv[3], count);
    return memory(argv[3], count, argc, argv);
  }
  if (scan) {
    const auto totals = quorvane::scanDirectory(argv[2]);
    std::printf("%lld bytes, %lld files, %lld folders\n", static_cast<long long>(totals.bytes),
                static_cast<long long>(totals.files), static_cast<long long>(totals.directories));
    return 0;
  }
  const auto hashes = quorvane::computeFileHashes(argv[2]);
  if (!hashes) {
    std::fprintf(stderr, "%s\n", quorvane::localizedDescription(hashes.error()).c_str());
    return 1;
  }
  std::printf("%s  sha256\n%s  md5\n", hashes->sha256.c_str(), hashes->md5.c_str());
  return 0;
}
