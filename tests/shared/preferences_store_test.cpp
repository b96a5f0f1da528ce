/*
 * Exercises loading and saving preferences through a file that another program may change, break
 * or delete at any moment. A store remembers its last result and reads again when the file looks
 * different, so the tests control modification times and create a second store whenever the bytes
 * on disk are to be judged without that memory. Saving first sets aside a file that cannot be
 * decoded, then replaces it. The failure tests check that neither the file nor the remembered
 * values change when a save does not succeed.
 */
#include "shared/preferences_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "shared/localization.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

class PreferencesStoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return env_.sharedFolder() / "preferences.json"; }
  PreferencesStore makeStore() const {
    // The lambda holds its own copy of the path, so the store does not depend on the fixture
    // object.
    return PreferencesStore([path = file()] { return path; });
  }
  void writeFile(std::string_view text) const {
    fs::create_directories(file().parent_path());
    // Truncates and rewrites in place, so an existing file keeps its inode and only size and time
    // can reveal the change.
    FILE* f = std::fopen(file().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // A modification time no earlier write had, so a rewrite is noticed even on coarse clocks.
  void setDistinctTime() const {
    // The first call gives 1700000001, the next 1700000002. The access time is left alone.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + ++tick_, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file().c_str(), times, 0), 0);
  }

  testing::IsolatedEnvironment env_;
  // Mutable because the helper that counts it up is const.
  mutable int tick_ = 0;
};

TEST_F(PreferencesStoreTest, NoFileGivesDefaultsAndSaveWritesSortedFile) {
  auto store = makeStore();
  EXPECT_EQ(store.load(), QuorvanePreferences::defaults());
  // Loading must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(file()));

  QuorvanePreferences p;
  p.windowGap = 10;
  p.showOpenWith = false;
  ASSERT_TRUE(store.save(p).has_value());
  EXPECT_EQ(store.load(), p);

  const auto document = nlohmann::json::parse(testing::readFile(file()));
  // Saving writes the full set of keys, not just the two that were changed.
  EXPECT_EQ(document.size(), 23u);
  EXPECT_EQ(document["windowGap"], 10);
  // A second store (the other program) reads what was saved.
  EXPECT_EQ(makeStore().load(), p);
  EXPECT_FALSE(fs::exists(badPreferencesCopyPath(file())));
}

TEST_F(PreferencesStoreTest, PartialFileKeepsStoredKeys) {
  // A null counts as not stored and an unknown key is ignored, so just showNewFile departs from
  // the defaults.
  writeFile(R"({"showNewFile": false, "windowGap": null, "unknown": 3})");
  QuorvanePreferences expected;
  expected.showNewFile = false;
  EXPECT_EQ(makeStore().load(), expected);
}

TEST_F(PreferencesStoreTest, BrokenFileIsReadOnceUntilItChanges) {
  // Valid JSON with a string where a number belongs. One wrong type makes the whole file
  // undecodable.
  writeFile(R"({"windowGap": "9"})");
  testing::LogCapture log;
  auto store = makeStore();
  EXPECT_EQ(store.load(), QuorvanePreferences::defaults());
  EXPECT_TRUE(log.contains("could not be decoded"));

  // Same inode, size and time with good content: only a store that reads again would see it.
  struct stat before {};
  ASSERT_EQ(::stat(file().c_str(), &before), 0);
  // The extra spaces bring this to 18 bytes, the same length as the broken text.
  writeFile(R"({"windowGap":  9 })");
  const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file().c_str(), times, 0), 0);
  // Still the defaults, which shows that a failed decode is remembered like a good one.
  EXPECT_EQ(store.load(), QuorvanePreferences::defaults());

  setDistinctTime();
  EXPECT_EQ(store.load().windowGap, 9);
}

TEST_F(PreferencesStoreTest, ChangedFileIsNoticedAndDeletedFileGivesDefaults) {
  auto store = makeStore();
  writeFile(R"({"windowGap": 6})");
  EXPECT_EQ(store.load().windowGap, 6);
  writeFile(R"({"windowGap": 7})");
  // 6 and 7 give files of equal size and the inode stays, so the time is what tells them apart.
  setDistinctTime();
  EXPECT_EQ(store.load().windowGap, 7);

  fs::remove(file());
  EXPECT_EQ(store.load(), QuorvanePreferences::defaults());
  writeFile(R"({"windowGap": 8})");
  // The load in between saw no file, so the new one is noticed without a distinct time.
  EXPECT_EQ(store.load().windowGap, 8);
}

TEST_F(PreferencesStoreTest, UndecodableFileIsKeptBeforeTheFirstSave) {
  // The unknown language makes decoding fail although the hotkey beside it is well formed.
  // Replacing the file would lose that hotkey, hence the copy.
  const std::string broken =
      R"({"language": "fr", "customHotkeys": {"winLeft": {"keyCode": 4, "modifiers": 4352}}})";
  writeFile(broken);
  auto store = makeStore();
  EXPECT_EQ(store.load(), QuorvanePreferences::defaults());

  QuorvanePreferences p;
  p.showToastHUD = false;
  ASSERT_TRUE(store.save(p).has_value());
  EXPECT_EQ(testing::readFile(badPreferencesCopyPath(file())), broken);
  EXPECT_EQ(makeStore().load(), p);

  // The next save replaces a good file: the kept copy stays as it was.
  p.windowGap = 1;
  ASSERT_TRUE(store.save(p).has_value());
  EXPECT_EQ(testing::readFile(badPreferencesCopyPath(file())), broken);
}

TEST_F(PreferencesStoreTest, UndecodableFileThatCannotBeKeptIsNotReplaced) {
  writeFile("{broken");
  // A non-empty folder where the copy would go makes keeping it fail.
  fs::create_directories(badPreferencesCopyPath(file()) / "child");
  auto store = makeStore();
  QuorvanePreferences p;
  p.windowGap = 2;
  // No load came before, so save itself has to find out that the file on disk is broken.
  auto saved = store.save(p);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), PreferencesError::backupFailed);
  // The broken file is the last copy of the user's settings, so it must survive when it cannot be
  // set aside.
  EXPECT_EQ(testing::readFile(file()), "{broken");
  EXPECT_EQ(store.load(), QuorvanePreferences::defaults());
}

TEST_F(PreferencesStoreTest, SomethingOtherThanAFileGivesDefaultsWithoutBlocking) {
  fs::create_directories(file().parent_path());
  // A FIFO nobody writes to: opening it to read must not stall a menu build.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  auto store = makeStore();
  EXPECT_EQ(store.load(), QuorvanePreferences::defaults());
  QuorvanePreferences p;
  p.windowGap = 3;
  // Saving puts a regular file in place of the FIFO. There was no content to keep, so no copy is
  // made either.
  ASSERT_TRUE(store.save(p).has_value());
  EXPECT_EQ(makeStore().load(), p);
  EXPECT_FALSE(fs::exists(badPreferencesCopyPath(file())));
}

// Limits the size of files this process may write, so writes fail even for root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // A write beyond the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the store can report.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    struct rlimit limit = previous_;
    // Lowers just the soft limit. The hard limit stays, which lets an unprivileged process raise
    // the soft one again in the destructor.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    // Restored after the limit, so the default action is not back while the small limit is still
    // in force.
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  struct rlimit previous_ {};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(PreferencesStoreTest, FailedSaveIsReportedAndLeavesFileAndCache) {
  writeFile(R"({"windowGap": 5})");
  auto store = makeStore();
  ASSERT_EQ(store.load().windowGap, 5);

  QuorvanePreferences p;
  p.windowGap = 50;
  testing::LogCapture log;
  std::expected<void, PreferencesError> saved;
  {
    // The saved document has 23 keys and does not fit in 64 bytes. The scope ends before the
    // checks, so the limit covers nothing but the save.
    FileSizeLimit limit(64);
    saved = store.save(p);
  }
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), PreferencesError::writeFailed);
  EXPECT_TRUE(log.contains("Could not save the preferences"));
  // The store still returns the old value, not the 50 that never reached the disk.
  EXPECT_EQ(store.load().windowGap, 5);
  EXPECT_EQ(testing::readFile(file()), R"({"windowGap": 5})");
  // No temporary file is left next to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
            1);
}

TEST_F(PreferencesStoreTest, FailedFirstSaveIsNotCached) {
  // The support folder's place is taken by a plain file, so nothing can be created.
  fs::create_directories(env_.dataHome());
  {
    FILE* f = std::fopen(env_.sharedFolder().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  auto store = makeStore();
  QuorvanePreferences p;
  p.showCopyPath = false;
  auto saved = store.save(p);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), PreferencesError::writeFailed);
  // No earlier load had filled the store, so a value kept from the failed save would show here.
  EXPECT_EQ(store.load(), QuorvanePreferences::defaults());
}

TEST_F(PreferencesStoreTest, LanguageSettingDecidesPrefersChinese) {
  struct Case {
    const char* file;
    const char* locale;
    bool chinese;
  };
  const Case cases[] = {
      {R"({"language": "zhHans"})", "en_US.UTF-8", true},
      {R"({"language": "en"})", "zh_CN.UTF-8", false},
      {R"({"language": "system"})", "zh_TW.UTF-8", true},
      {R"({"language": "system"})", "en_US.UTF-8", false},
      {"{}", "", true},  // no preferred language at all
  };
  for (const auto& c : cases) {
    writeFile(c.file);
    // The rows are written in place to one file, so each needs its own time to be noticed.
    setDistinctTime();
    // With the three stronger variables out of the way, LANG alone is the system language. An
    // explicit setting in the file overrides it, and "system" defers to it.
    testing::ScopedEnv language("LANGUAGE", std::nullopt), all("LC_ALL", std::nullopt),
        messages("LC_MESSAGES", std::nullopt), lang("LANG", std::string(c.locale));
    EXPECT_EQ(prefersChinese(), c.chinese) << c.file << " " << c.locale;
  }
}

}  // namespace
}  // namespace quorvane
