// The extension builds an action URL at every menu choice and the application decodes it;
// both must stay far below anything a user could notice.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shared/ipc_auth_token.h"
#include "shared/quorvane_action.h"

namespace {

using quorvane::QuorvaneAction;
namespace fs = std::filesystem;

// The token callback reads `dir` through `this`, so the fixture must stay where it was built, and
// `dir` has to be assigned before `loadOrCreate` asks for the path.
struct Fixture {
  fs::path dir;
  quorvane::IPCAuthToken tokens{[this] { return dir / ".ipc_token"; }};
  std::string token;
  QuorvaneAction action;

  Fixture() {
    // mkdtemp writes the final name over the X's in place, so it needs this mutable string.
    std::string pattern = (fs::temp_directory_path() / "quorvane-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    token = tokens.loadOrCreate().value();
    QuorvaneAction::Paths paths;
    // Spaces and an ampersand in each path make the encoder and decoder handle characters that are
    // special in a URL.
    for (int i = 0; i < 20; ++i) {
      paths.push_back("/home/user/Projects/Some Folder & more/file " + std::to_string(i) + ".txt");
    }
    action = QuorvaneAction{QuorvaneAction::Inspect{paths}};
  }
  ~Fixture() { fs::remove_all(dir); }
};

// Built on the first call and shared by the three benchmarks, which call it before their loops, so
// creating the token is not timed.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_MakeURL(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.action.makeURL(f.token));
}
BENCHMARK(BM_MakeURL);

void BM_Parse(benchmark::State& state) {
  auto& f = fixture();
  // Built once outside the loop, so only decoding is measured.
  const std::string url = f.action.makeURL(f.token).value();
  for (auto _ : state) benchmark::DoNotOptimize(QuorvaneAction::parse(url, f.tokens));
}
BENCHMARK(BM_Parse);

void BM_RoundTrip(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto parsed = QuorvaneAction::parse(f.action.makeURL(f.token).value(), f.tokens);
    if (!parsed || !(*parsed == f.action)) state.SkipWithError("round trip changed the action");
  }
}
BENCHMARK(BM_RoundTrip);

}  // namespace

BENCHMARK_MAIN();
