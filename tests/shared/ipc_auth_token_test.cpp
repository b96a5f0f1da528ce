/*
 * Exercises the life of the token that is kept in a file of the shared folder: created on first
 * start, reused by later ones, replaced when malformed and refused once its file is gone. A second
 * IPCAuthToken over the same path plays the part of another launch, since it has no memory of the
 * first. Changes to the file are made behind the object's back, and read and validate must follow
 * them. The free functions that generate and check hex text are tested at the end.
 */
#include "shared/ipc_auth_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "shared/support_folders.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Sorted because a directory iterator gives names in no specified order.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Creates the parent folder too, so a test may plant a file before any token was made. A failed
// assertion here leaves this helper but does not stop the calling test.
void put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

class TokenTest : public ::testing::Test {
 protected:
  testing::IsolatedEnvironment env;
  // Initialized from env, and so declared after it; members are constructed in the order of
  // declaration.
  fs::path file = env.sharedFolder() / ".ipc_token";
  // Takes a function that supplies the path instead of the path itself.
  IPCAuthToken tokens{[this] { return file; }};

  // Replaced, not rewritten in place, as another launch would.
  void store(const std::string& content) {
    // Makes the new content a new file, with no error if there was none before.
    fs::remove(file);
    put(file, content);
  }
};

TEST_F(TokenTest, FirstStartCreatesAPrivateTokenFile) {
  EXPECT_EQ(tokens.read(), std::nullopt);
  auto token = tokens.loadOrCreate();
  ASSERT_TRUE(token.has_value());
  // 32 random bytes at two hex digits each.
  EXPECT_EQ(token->size(), 64u);
  EXPECT_TRUE(isLowercaseHex(*token));
  EXPECT_EQ(testing::readFile(file), *token);  // no line break
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type but keeps the special bits, so the mode must be exactly read and
  // write for the owner.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A temporary file left over from writing would show up as a second name.
  EXPECT_EQ(entries(file.parent_path()), std::vector<std::string>{".ipc_token"});
  EXPECT_EQ(tokens.read(), token);
  EXPECT_TRUE(tokens.validate(*token));
}

TEST_F(TokenTest, SecondStartKeepsTheToken) {
  auto first = tokens.loadOrCreate();
  IPCAuthToken nextLaunch([this] { return file; });
  // This object has not created anything, so what it returns must have come from the file.
  EXPECT_EQ(nextLaunch.read(), first);
  EXPECT_EQ(nextLaunch.loadOrCreate(), first);
  EXPECT_EQ(testing::readFile(file), *first);
}

TEST_F(TokenTest, SurroundingWhiteSpaceIsTrimmed) {
  const std::string token(64, 'a');
  // Only the outside is trimmed; a space in the middle makes a token invalid, as the next test
  // shows.
  store(" \t" + token + "\r\n");
  EXPECT_EQ(tokens.read(), token);
  EXPECT_EQ(tokens.loadOrCreate(), token);
}

TEST_F(TokenTest, InvalidFilesAreRejectedAndReplaced) {
  // Each row breaks one rule: nothing at all, one character short, one too many, upper case, a
  // letter beyond f, and an inner space. The last one still has 32 + 1 + 31 = 64 characters, so
  // length alone would let it pass.
  const std::vector<std::string> invalid = {
      "",
      std::string(63, 'a'),
      std::string(65, 'a'),
      std::string(64, 'A'),
      std::string(63, 'a') + "g",
      std::string(32, 'a') + " " + std::string(31, 'a'),
  };
  for (const auto& content : invalid) {
    store(content);
    // A new object for each row, so the token created for the previous row cannot answer for this
    // one.
    IPCAuthToken launch([this] { return file; });
    EXPECT_EQ(launch.read(), std::nullopt) << content;
    // Presenting exactly what the file holds is not enough when the content is no well-formed
    // token.
    EXPECT_FALSE(launch.validate(content)) << content;
    auto fresh = launch.loadOrCreate();
    ASSERT_TRUE(fresh.has_value());
    EXPECT_NE(*fresh, content);
    EXPECT_EQ(testing::readFile(file), *fresh);
  }
}

TEST_F(TokenTest, SomethingOtherThanAFileIsNoToken) {
  fs::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);  // opening it for reading must not block
  EXPECT_EQ(tokens.read(), std::nullopt);
  fs::remove(file);
  fs::create_directories(file);
  EXPECT_EQ(tokens.read(), std::nullopt);
}

TEST_F(TokenTest, ValidateComparesExactly) {
  const std::string token = tokens.loadOrCreate().value();
  std::string upper = token;
  // The parameter is unsigned because toupper is undefined for negative char values.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // All digits being 0 to 9 has a chance of (10/16)^64, about one in ten million million.
  ASSERT_NE(upper, token);  // 64 random hex digits hold a letter
  std::string firstChanged = token, lastChanged = token;
  // Picks a different letter if the digit is already 'a', so the result really differs and remains
  // valid hex.
  firstChanged.front() = token.front() == 'a' ? 'b' : 'a';
  lastChanged.back() = token.back() == 'a' ? 'b' : 'a';

  EXPECT_TRUE(tokens.validate(token));
  EXPECT_FALSE(tokens.validate(std::nullopt));
  EXPECT_FALSE(tokens.validate(""));
  EXPECT_FALSE(tokens.validate(upper));
  EXPECT_FALSE(tokens.validate(firstChanged));
  EXPECT_FALSE(tokens.validate(lastChanged));
  // One token is a prefix of the other here, and the lengths differ by one in each direction
  // across these two calls.
  EXPECT_FALSE(tokens.validate(token + "0"));
  EXPECT_FALSE(tokens.validate(std::string_view(token).substr(1)));
}

TEST_F(TokenTest, DeletedFileMeansNoToken) {
  const std::string token = tokens.loadOrCreate().value();
  ASSERT_TRUE(tokens.validate(token));
  fs::remove(file);
  EXPECT_EQ(tokens.read(), std::nullopt);
  // The token was accepted a moment ago, so a copy remembered from then must not outlive the file.
  EXPECT_FALSE(tokens.validate(token));
}

TEST_F(TokenTest, NewerFileIsPickedUp) {
  tokens.loadOrCreate();
  const std::string replacement(64, 'c');
  // Writes past the object, which already knows an older token and has to notice the change.
  ASSERT_TRUE(writeTokenFile(replacement, file).has_value());
  EXPECT_EQ(tokens.read(), replacement);
  EXPECT_TRUE(tokens.validate(replacement));
}

TEST_F(TokenTest, LeftoverTemporaryFileDoesNotDisturb) {
  const std::string leftover = ".ipc_token.00000000-0000-4000-8000-000000000000.tmp";
  put(file.parent_path() / leftover, "old");
  auto token = tokens.loadOrCreate();
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(testing::readFile(file), *token);
  EXPECT_EQ(testing::readFile(file.parent_path() / leftover), "old");
  // The leftover is neither taken for the token nor removed. The plain name sorts first because it
  // is a prefix of the other.
  EXPECT_EQ(entries(file.parent_path()), (std::vector<std::string>{".ipc_token", leftover}));
}

TEST_F(TokenTest, FailedWriteIsLoggedAndLeavesNoTemporaryFile) {
  // A folder where the file should be makes the final rename fail.
  fs::create_directories(file / "in-the-way");
  // Must exist before loadOrCreate, which is when the message is written.
  testing::LogCapture log;
  auto token = tokens.loadOrCreate();
  // A failed write does not mean failure here: the caller still gets a token to use.
  ASSERT_TRUE(token.has_value());
  EXPECT_TRUE(log.contains("Could not write the IPC token file"));
  // The log may report the failure but must not reveal the token.
  EXPECT_EQ(log.text().find(*token), std::string::npos);
  EXPECT_EQ(entries(file.parent_path()), std::vector<std::string>{".ipc_token"});
  // This run keeps validating against the token it made.
  EXPECT_TRUE(tokens.validate(*token));
}

TEST_F(TokenTest, SharedStoreUsesTheSupportFolder) {
  EXPECT_EQ(IPCAuthToken::shared().tokenPath(), supportFileURL(".ipc_token"));
  EXPECT_EQ(supportFileURL(".ipc_token"), file);
}

TEST(RandomHexToken, GivesTwoLowercaseDigitsPerByte) {
  auto a = randomHexToken(32), b = randomHexToken(32);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->size(), 64u);
  EXPECT_TRUE(isLowercaseHex(*a));
  EXPECT_NE(*a, *b);
  // Zero bytes is a valid request with an empty result, not an error.
  EXPECT_EQ(randomHexToken(0).value(), "");
}

TEST(IsLowercaseHex, Cases) {
  // The empty string passes because it has no wrong character, so the length has to be checked
  // separately. A line break counts as a wrong character, and "é" fails because its UTF-8 bytes
  // are no hex digits.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},    {"0123456789abcdef", true},
      {"A", false},  {"g", false},
      {" 0", false}, {"0\n", false},
      {"é", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(isLowercaseHex(text), expected) << text;
}

}  // namespace
}  // namespace quorvane
