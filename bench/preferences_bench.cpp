// prefersChinese() runs for every bilingual text of both programs, so while preferences.json is
// unchanged it must cost about one stat and one lock.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shared/localization.h"
#include "shared/preferences_store.h"
#include "shared/support_folders.h"

namespace {

namespace fs = std::filesystem;

// A private data folder holding a preferences file with the "system" language.
struct DataHome {
  fs::path dir;
  DataHome() {
    std::string pattern = (fs::temp_directory_path() / "quorvane-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    fs::create_directories(dir / "Quorvane");
    std::ofstream(dir / "Quorvane" / "preferences.json") << R"({"language": "system"})";
  }
  ~DataHome() { fs::remove_all(dir); }
};

DataHome& dataHome() {
  static DataHome instance;
  return instance;
}

void BM_PrefersChinese(benchmark::State& state) {
  ::setenv("XDG_DATA_HOME", dataHome().dir.c_str(), 1);
  for (auto _ : state) benchmark::DoNotOptimize(quorvane::prefersChinese());
}
BENCHMARK(BM_PrefersChinese);

void BM_LoadPreferences(benchmark::State& state) {
  ::setenv("XDG_DATA_HOME", dataHome().dir.c_str(), 1);
  auto& store = quorvane::PreferencesStore::shared();
  for (auto _ : state) benchmark::DoNotOptimize(store.load());
}
BENCHMARK(BM_LoadPreferences);

// Without XDG_DATA_HOME the folder comes from the password database's home.
void BM_SupportFolderFromHome(benchmark::State& state) {
  ::unsetenv("XDG_DATA_HOME");
  for (auto _ : state) benchmark::DoNotOptimize(quorvane::sharedSupportFolder());
}
BENCHMARK(BM_SupportFolderFromHome);

}  // namespace

BENCHMARK_MAIN();
