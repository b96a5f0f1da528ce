// The more-copy texts: the directory tree of a large real folder and the redactor's throughput
// on mixed source text. `more_copy_bench tree <folder>` prints one tree, for timing against
// `tree` as a separate process; without arguments the Google Benchmark cases run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Quorvane/filetools/directory_tree.h"
#include "Quorvane/filetools/merge_for_ai.h"
#include "Quorvane/filetools/secret_redactor.h"

namespace {

namespace fs = std::filesystem;

// 512 KiB of the project's own sources (C++, CMake, shell, Markdown); with `secrets`, a fake
// secret of a different kind every 8 KiB so that the rules also rewrite text.
std::string mixedSourceText(bool secrets) {
  constexpr std::size_t kSize = 512 * 1024;
  std::string sources;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(QUORVANE_SOURCE_DIR, ec);
       it != fs::recursive_directory_iterator() && sources.size() < kSize; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.native().find("/build") != std::string::npos || p.native().find("/.git") != std::string::npos)
      continue;
    const std::string ext = p.extension().string();
    if (!it->is_regular_file(ec) ||
        (ext != ".cpp" && ext != ".h" && ext != ".txt" && ext != ".sh" && ext != ".md"))
      continue;
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    sources += ss.str();
  }
  if (sources.empty()) sources = "int main() { return 0; }\n";
  const std::string filler(24, 'x');
  const std::vector<std::string> fakes{
      "const auto key = \"sk-" "proj-" + filler + "\";\n",
      "aws_id = AKIA" + std::string(16, 'Q') + "\n",
      "export GITHUB_TOKEN=ghp" "_" + std::string(36, 'a') + "\n",
      "db = postgres://app:" + filler + "@db.internal/app\n",
      "{\"client_secret\": \"" + filler + "\"}\n",
  };
  std::string text;
  std::size_t next = 0;
  while (text.size() < kSize) {
    std::size_t take = std::min<std::size_t>(8192, kSize - text.size());
    text.append(sources, (text.size() % sources.size()), take);
    if (secrets) text += fakes[next++ % fakes.size()];
  }
  text.resize(kSize);
  return text;
}

// Several rules that each take quadratic time: the crafted text a merge must drop quickly.
std::string craftedText(std::size_t size) {
  auto repeated = [](std::string_view unit, std::size_t n) {
    std::string out;
    while (out.size() < n) out += unit;
    out.resize(n);
    return out;
  };
  const std::size_t part = size / 5;
  std::string text = repeated("-----" "BEGIN PRIVATE KEY-----", part) + repeated("token", part) +
                     repeated("\n", part) + repeated("eyJ-", part);
  text += repeated("a-", size - text.size() - 3);
  return text + "://";
}

void redactorCase(benchmark::State& state, const std::string& text) {
  int count = 0;
  bool incomplete = false;
  for (auto _ : state) {
    quorvane::RedactionResult r = quorvane::SecretRedactor::redact(text);
    count = r.count;
    incomplete = incomplete || r.incomplete;
    benchmark::DoNotOptimize(r.text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["replacements"] = count;
  state.counters["incomplete"] = incomplete;
}
void BM_SecretRedactorClean(benchmark::State& state) { redactorCase(state, mixedSourceText(false)); }
void BM_SecretRedactorSecrets(benchmark::State& state) { redactorCase(state, mixedSourceText(true)); }
void BM_SecretRedactorCrafted48K(benchmark::State& state) { redactorCase(state, craftedText(48 * 1024)); }
BENCHMARK(BM_SecretRedactorClean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecretRedactorSecrets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecretRedactorCrafted48K)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DirectoryTreeUsr(benchmark::State& state) {
  for (auto _ : state) {
    std::string tree = quorvane::directoryTreeText({"/usr"});
    benchmark::DoNotOptimize(tree.data());
  }
}
BENCHMARK(BM_DirectoryTreeUsr)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "tree") == 0) {
    std::string text = quorvane::directoryTreeText({argv[2]});
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
