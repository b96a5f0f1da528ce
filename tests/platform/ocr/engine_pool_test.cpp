/*
 * Runs real Tesseract engines, alone and through a pool, on the installed language data. The pool
 * starts engines when jobs or a warm-up ask for them, up to its maximum, lends each job an engine,
 * ends idle ones after a while and refuses work once stopped. A failed start comes back as a kind
 * and the name of the missing language, whether from one engine or from a batch.
 */
#include "platform/ocr/engine_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane::ocr {
namespace {

// A language folder holding only English.
struct EnglishOnly {
  testing::TempDir dir;
  EnglishOnly() {
    // A link to the installed model is enough, and other languages are missing here even on a
    // machine that has them.
    std::filesystem::create_symlink(tessdataFolder() / "eng.traineddata", dir / "eng.traineddata");
  }
};

TEST(TesseractEngine, MissingLanguagePackIsNamed) {
  EnglishOnly folder;
  auto engine = TesseractEngine::start("eng+chi_sim", folder.dir.path());
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error().kind, EngineErrorKind::languagePackMissing);
  EXPECT_EQ(engine.error().detail, "chi_sim");
  // The same folder works for English, so the error above comes from the missing pack and not from
  // the folder.
  EXPECT_TRUE(TesseractEngine::start("eng", folder.dir.path()));
}

TEST(TesseractEngine, BlankPageHasNoLines) {
  auto engine = TesseractEngine::start("eng");
  ASSERT_TRUE(engine);
  // One byte for each of the 200 x 80 pixels, all white.
  GreyImage page{200, 80, std::vector<std::uint8_t>(200 * 80, 255)};
  auto lines = (*engine)->recognize(page, TesseractEngine::Layout::page);
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
  // A picture without pixels is a success with no lines, not an error.
  auto found = (*engine)->findLines(GreyImage{});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

TEST(EnginePool, StartsEnginesOnlyForWorkAndSpreadsJobsOverThem) {
  EnginePool pool({.languages = "eng", .maxEngines = 3});
  EXPECT_EQ(pool.engineCount(), 0u) << "nothing runs before work comes";
  std::atomic<bool> one = false;
  ASSERT_TRUE(pool.runAll({[&](TesseractEngine&) { one = true; }}));
  EXPECT_TRUE(one);
  EXPECT_EQ(pool.engineCount(), 1u) << "one job, one engine";
  // Guards the set, since jobs on different engines run at the same time.
  std::mutex lock;
  std::set<TesseractEngine*> engines;
  std::atomic<int> ran = 0;
  std::vector<EnginePool::Job> jobs;
  for (int i = 0; i < 30; ++i) {
    jobs.push_back([&](TesseractEngine& engine) {
      // Keeps an engine busy long enough for the others to join in: 30 jobs take 3 s on one engine
      // and about 1 s on three.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::lock_guard guard(lock);
      engines.insert(&engine);
      ++ran;
    });
  }
  ASSERT_TRUE(pool.runAll(std::move(jobs)));
  EXPECT_EQ(ran, 30);
  // How the jobs are shared out depends on scheduling, so only more than one engine is demanded
  // here.
  EXPECT_GT(engines.size(), 1u);
  EXPECT_LE(engines.size(), 3u);
  EXPECT_EQ(pool.engineCount(), 3u);
  EXPECT_TRUE(pool.runAll({}));
}

TEST(EnginePool, IdleEnginesEndAndComeBackForNewWork) {
  EnginePool pool({.languages = "eng", .maxEngines = 2, .idleRelease = std::chrono::milliseconds(300)});
  pool.warm(5);
  EXPECT_EQ(pool.engineCount(), 2u) << "warming stays within the maximum";
  // How long an engine takes to end is not fixed, so the count is polled; the 30 s only limit a
  // failing run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pool.engineCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(pool.engineCount(), 0u) << "idle engines end";
  bool ran = false;
  ASSERT_TRUE(pool.runAll({[&](TesseractEngine&) { ran = true; }}));
  EXPECT_TRUE(ran);
  pool.stop();
  EXPECT_EQ(pool.engineCount(), 0u);
  EXPECT_FALSE(pool.runAll({[](TesseractEngine&) {}})) << "a stopped pool takes no work";
}

TEST(EnginePool, AnEngineThatCannotStartIsTheBatchsError) {
  EnglishOnly folder;
  // The pool is given no folder of its own, so the English-only one reaches it through the
  // environment.
  testing::ScopedEnv prefix("TESSDATA_PREFIX", folder.dir.path().string());
  EnginePool pool({.languages = "eng+kor", .maxEngines = 2});
  bool ran = false;
  auto result = pool.runAll({[&](TesseractEngine&) { ran = true; }});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, EngineErrorKind::languagePackMissing);
  EXPECT_EQ(result.error().detail, "kor");
  EXPECT_FALSE(ran);
}

TEST(UnspacedScripts, HanAndKanaButNotHangulOrLatin) {
  EXPECT_TRUE(isUnspacedScript(U'中'));
  EXPECT_TRUE(isUnspacedScript(U'の'));
  EXPECT_TRUE(isUnspacedScript(U'カ'));
  EXPECT_TRUE(isUnspacedScript(U'，'));
  EXPECT_FALSE(isUnspacedScript(U'한'));
  EXPECT_FALSE(isUnspacedScript(U'a'));
}

}  // namespace
}  // namespace quorvane::ocr
