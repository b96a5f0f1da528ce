// Runs the inspector's size scan or checksums once, for timing against du and the digest tools.
#include <cstdio>
#include <cstring>
#include <string>

#include "Quorvane/filetools/file_hashes.h"
#include "Quorvane/filetools/inspector_scan.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "scan") != 0 && std::strcmp(argv[1], "hash") != 0)) {
    std::fprintf(stderr, "usage: %s scan FOLDER | hash FILE\n", argv[0]);
    return 2;
  }
  if (std::strcmp(argv[1], "scan") == 0) {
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
