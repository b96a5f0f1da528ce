/*
 * Checks the API key store against a real JSON file in an isolated data folder. The tests save
 * through the shared store, then read back through it or parse the file directly. Several plant or
 * replace the file behind the store's back, so a save has to start from what is on disk at that
 * moment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "Quorvane/ai/ai_secret_store.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class AISecretStoreTest : public ::testing::Test {
 protected:
  fs::path file() const { return home_.dataHome() / "QuorvanePrivate" / "api_keys.json"; }
  json stored() const { return json::parse(testing::readFile(file())); }
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file().parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  testing::IsolatedEnvironment home_;
  // One store object serves the whole process, so the per-test data home is what keeps one test's
  // keys out of the next.
  AISecretStore& store_ = AISecretStore::shared();
};

TEST_F(AISecretStoreTest, RoundTripTrimmedInAnOwnerOnlyFile) {
  testing::LogCapture log;
  ASSERT_TRUE(store_.setAPIKey("  sk-secret-1\n", AIAPIProvider::openai));
  EXPECT_EQ(store_.apiKey(AIAPIProvider::openai), "sk-secret-1");
  EXPECT_EQ(store_.apiKey(AIAPIProvider::deepseek), "");
  EXPECT_EQ(stored(), json({{"openai", "sk-secret-1"}}));

  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask 07777 includes the set-id and sticky bits, so the mode must be exactly 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A temporary file left over from the save would show up here as a second entry.
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"api_keys.json"});
  EXPECT_EQ(log.text().find("sk-secret-1"), std::string::npos);
}

TEST_F(AISecretStoreTest, BlankKeyRemovesTheProviderAndOtherMembersSurvive) {
  fs::create_directories(file().parent_path());
  { std::ofstream(file()) << R"({"deepseek":"dk","future-provider":"keep me"})"; }
  // The key is blank once trimmed, which means removal. The member with an unknown provider name
  // must be carried over.
  ASSERT_TRUE(store_.setAPIKey(" \n ", AIAPIProvider::deepseek));
  EXPECT_EQ(stored(), json({{"future-provider", "keep me"}}));
  // Removing a key that is not there still rewrites the file.
  fs::remove(file());
  ASSERT_TRUE(store_.setAPIKey("", AIAPIProvider::gemini));
  EXPECT_EQ(stored(), json::object());
}

TEST_F(AISecretStoreTest, AFileThatIsNoObjectOfStringsReadsAsEmpty) {
  fs::create_directories(file().parent_path());
  // In the third content "openai" is a proper string, but the number beside it makes the whole
  // file count as empty.
  for (const char* content : {"not json", "[\"a\"]", R"({"openai":"k","deepseek":5})"}) {
    { std::ofstream(file()) << content; }
    EXPECT_EQ(store_.apiKey(AIAPIProvider::openai), "") << content;
  }
  ASSERT_TRUE(store_.setAPIKey("new", AIAPIProvider::dashscope));
  // The save started from empty, so the "openai" member of the last planted content is gone too.
  EXPECT_EQ(stored(), json({{"dashscope", "new"}}));
}

TEST_F(AISecretStoreTest, AFailedSaveIsReportedAndLeavesNothingBehind) {
  ASSERT_TRUE(store_.setAPIKey("old", AIAPIProvider::openai));
  // A folder in the key file's place: the rename cannot replace it.
  fs::remove(file());
  fs::create_directory(file());
  const auto saved = store_.setAPIKey("new", AIAPIProvider::openai);
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().localizedDescription().empty());
  // The one entry is the folder planted above, so the failed save has cleaned up after itself.
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"api_keys.json"});
}

TEST_F(AISecretStoreTest, AKeyThatIsNotUTF8IsRefusedAndTheOldFileStays) {
  ASSERT_TRUE(store_.setAPIKey("old", AIAPIProvider::openai));
  // The byte 0xFF never occurs in valid UTF-8. The refusal must leave the earlier key readable.
  EXPECT_FALSE(store_.setAPIKey("bad\xFF", AIAPIProvider::openai));
  EXPECT_EQ(store_.apiKey(AIAPIProvider::openai), "old");
}

}  // namespace
}  // namespace quorvane
