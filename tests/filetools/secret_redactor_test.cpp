/*
 * Checks two things: which file names count as secret files, and how text is redacted. Small
 * helpers build fake secrets of exact length, and redactCases() turns them into a table that is
 * used twice, once case by case and once joined into a single text. A randomised test holds the
 * fast redactor to the result of a full scan. The last tests feed in input that is costly to match
 * and require the redactor to stop within one shared budget and report the result as incomplete.
 */
#include "Quorvane/filetools/secret_redactor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <time.h>

#include <filesystem>
#include <random>
#include <string>

#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

// Fake secrets are assembled at run time so nothing secret-shaped sits in the repository.
std::string run(char c, std::size_t n) { return std::string(n, c); }
// Deterministic: the same n gives the same text, and a shorter result is a prefix of a longer one.
// The step of 7 shares no factor with the 32 characters, so all of them appear before the pattern
// repeats; alnum(4) takes indexes 3, 10, 17 and 24 and gives "dJ4t".
std::string alnum(std::size_t n) {
  static const std::string chars = "aB3dE5fG7hJ9kL2mN4pQ6rS8tU0vW1xY";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += chars[(i * 7 + 3) % chars.size()];
  return out;
}
// The neighbouring literals are joined by the compiler, so the full marker never appears in the
// source. There is no newline after the end marker; callers add their own.
std::string pemBlock(const std::string& label) {
  return "-----" "BEGIN " + label + "-----\n" + alnum(64) + "\n" + alnum(40) + "==\n-----" "END " +
         label + "-----";
}

TEST(SensitiveSecretFile, NamesDecideIgnoringCase) {
  for (const char* name : {".env", ".ENV", ".env.local", "prod.env", "server.PEM", "id_ed25519",
                           "Credentials.json", "my-secret-notes.txt", "PrivateKey.txt",
                           "store.keystore", "cert.p12", "shadow", ".npmrc", "private_key.txt"}) {
    EXPECT_TRUE(isSensitiveSecretFile(std::filesystem::path("/home/u/project") / name)) << name;
  }
  // Near misses of the names above: a public key, a longer name that starts with .env, and a bare
  // ".pem", which is all stem and has no extension.
  for (const char* name : {"env.txt", ".envrc", "id_rsa.pub", "keys.txt", "notes.txt", ".pem"}) {
    EXPECT_FALSE(isSensitiveSecretFile(std::filesystem::path("/home/u/project") / name)) << name;
  }
  EXPECT_FALSE(isSensitiveSecretFile("/home/u/secret/notes.txt"));  // only the last component
}

// The link has an ordinary name but points at id_rsa, so the two functions must disagree about it.
TEST(SensitiveSecretFile, LinkIsJudgedByWhatItResolvesTo) {
  testing::TempDir dir;
  auto key = dir.write("id_rsa", "not really a key");
  auto harmless = dir.path() / "notes.txt";
  std::filesystem::create_symlink(key, harmless);
  EXPECT_FALSE(isSensitiveSecretFile(harmless));  // the name rule alone never touches the file
  EXPECT_TRUE(refersToSensitiveSecretFile(harmless));
  EXPECT_FALSE(refersToSensitiveSecretFile(dir.write("plain.txt", "x")));
  // The file does not exist, yet the answer must still come from its name rather than fail.
  EXPECT_TRUE(refersToSensitiveSecretFile(dir.path() / "missing.env"));
}

// count is the number of replacements expected in the input, not the number of rules that match.
struct RedactCase {
  std::string name;
  std::string input;
  std::string expected;
  int count;
};

// Length limits are tested from both sides: 16 characters after AKIA are redacted and 15 are kept,
// a quoted value needs 8 and not 7, and an environment value needs 6 and not 5. When changing a
// limit, move both cases of its pair.
std::vector<RedactCase> redactCases() {
  const std::string R = "[REDACTED]";
  const std::string openAI = "sk-" "proj-" + alnum(24);
  // Eight Qs and eight digits make the 16 characters that have to follow the prefix.
  const std::string aws = "AKIA" + run('Q', 8) + "23456789";
  const std::string ghp = "ghp" "_" + alnum(36);
  const std::string gho = "gho" "_" + alnum(40);
  const std::string jwt = "eyJ" + alnum(12) + "." + alnum(20) + "." + alnum(16);
  // A value that two rules match counts once, and a placeholder already in the text counts zero
  // although it is long enough for the quoted rule. The emoji takes four bytes in UTF-8 but two
  // units in UTF-16, so mixing up the offsets would damage the text around the secret.
  return {
      {"pem block", "before\n" + pemBlock("RSA PRIVATE KEY") + "\nafter", "before\n" + R + "\nafter", 1},
      {"two pem blocks", pemBlock("PRIVATE KEY") + "\n" + pemBlock("OPENSSH PRIVATE KEY"),
       R + "\n" + R, 2},
      {"pgp block", pemBlock("PGP PRIVATE KEY BLOCK"), R, 1},
      {"public key kept", pemBlock("PUBLIC KEY"), pemBlock("PUBLIC KEY"), 0},
      {"ai key", "key: " + openAI + " end", "key: " + R + " end", 1},
      {"anthropic key", "k " "sk-" "ant-" "api03-" + alnum(30), "k " + R, 1},
      {"ai key too short", "sk-" + alnum(19), "sk-" + alnum(19), 0},
      {"aws key id", "id " + aws, "id " + R, 1},
      {"aws temporary id", "ASIA" + run('Z', 16), R, 1},
      {"aws id too short", "AKIA" + run('Q', 15), "AKIA" + run('Q', 15), 0},
      {"github classic", ghp, R, 1},
      {"github fine-grained", "github" "_pat_" + alnum(30), R, 1},
      {"gitlab", "glpat" "-" + alnum(20), R, 1},
      {"slack", "xoxb" "-" + run('1', 12) + "-abc", R, 1},
      {"google", "AIza" + alnum(35), R, 1},
      {"stripe live", "sk" "_live_" + alnum(24), R, 1},
      {"stripe restricted test", "rk" "_test_" + alnum(16), R, 1},
      {"jwt", "Bearer " + jwt, "Bearer " + R, 1},
      {"quoted 8", "api_key = \"" + alnum(8) + "\"", "api_key = \"" + R + "\"", 1},
      {"quoted 7 kept", "api_key = \"" + alnum(7) + "\"", "api_key = \"" + alnum(7) + "\"", 0},
      {"quoted json, any case", "{\"clientSecret\": '" + alnum(12) + "'}",
       "{\"clientSecret\": '" + R + "'}", 1},
      {"unquoted needs env form", "password = " + alnum(12), "password = " + alnum(12), 0},
      {"env line", "export DB_PASSWORD=" + alnum(6), "export DB_PASSWORD=" + R, 1},
      {"env line indented, quoted", "  GH_TOKEN = '" + alnum(9) + "' # x",
       "  GH_TOKEN = '" + R + "' # x", 1},
      {"env line, value after a line break", "API_TOKEN =\n  " + alnum(9) + "\nNEXT=1",
       "API_TOKEN =\n  " + R + "\nNEXT=1", 1},
      {"env value too short", "DB_PASSWORD=" + alnum(5), "DB_PASSWORD=" + alnum(5), 0},
      {"env name lower case", "db_password=" + alnum(9), "db_password=" + alnum(9), 0},
      {"env not at line start", "x DB_PASSWORD=" + alnum(9), "x DB_PASSWORD=" + alnum(9), 0},
      {"url password", "postgres://admin:" + alnum(3) + "@db.local/x",
       "postgres://admin:" + R + "@db.local/x", 1},
      {"url without password", "https://admin@db.local/x", "https://admin@db.local/x", 0},
      {"one value, two rules", "OPENAI_API_KEY=" + openAI, "OPENAI_API_KEY=" + R, 1},
      {"counted per match", aws + " " + ghp + "\n" + gho, R + " " + R + "\n" + R, 3},
      {"already redacted", "api_key = \"" + R + "\"", "api_key = \"" + R + "\"", 0},
      {"utf-16 offsets after wide text", "密钥 😀 " + aws + " 尾", "密钥 😀 " + R + " 尾", 1},
      {"clean text", "int main() {\n  return token_count(\"abc\");\n}\n",
       "int main() {\n  return token_count(\"abc\");\n}\n", 0},
  };
}

TEST(SecretRedactor, RulesTable) {
  for (const RedactCase& c : redactCases()) {
    RedactionResult r = SecretRedactor::redact(c.input);
    EXPECT_EQ(r.text, c.expected) << c.name;
    EXPECT_EQ(r.count, c.count) << c.name;
    // Ordinary input must finish within the budget; an incomplete result would make the other two
    // checks meaningless.
    EXPECT_FALSE(r.incomplete) << c.name;
  }
}

TEST(SecretRedactor, EmptyTextComesBackAtOnce) {
  RedactionResult r = SecretRedactor::redact("");
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(r.count, 0);
  EXPECT_FALSE(r.incomplete);
}

// Trying each rule only where it can begin finds what scanning the whole text finds, also
// around replacements, folded letters ("ſ", "ß", the Kelvin sign) and broken URL schemes.
TEST(SecretRedactor, StartPositionsFindWhatAFullScanFinds) {
  // Prefixes, keywords, separators and bodies are separate pieces, so random joins give whole
  // secrets, broken ones and secrets glued to other text.
  const std::vector<std::string> pieces{
      "api_key", "Secret", "TOKEN", "passwd", "PassWord", "access-key", "private_key",
      "client_secret", "auth", "ſecret", "paßword", "api\u212Aey", "export ", "DB_PASSWORD",
      "=", ":", " = ", "'", "\"", " ", "\n", "\r\n", "\t", "://", "@", "/", "+", ".", "-", "_",
      "#", "x", "Q", "7", "é", "😀", "[REDACTED]", "sk-", "sk-proj-", "sk_live_", "rk_test_",
      "AKIA", "ASIA", "ghp_", "github_pat_", "glpat-", "xoxb-", "AIza", "eyJ", "https",
      "postgres", "user", "-----" "BEGIN RSA PRIVATE KEY-----", "-----" "END RSA PRIVATE KEY-----",
      alnum(8), alnum(12), alnum(20), alnum(36), run('Q', 16)};
  // The fixed seed makes a failure repeatable with the same standard library. The distributions
  // may map the same numbers differently in another library, so the texts can vary between
  // platforms.
  std::mt19937 random(20251226);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 40);
  int redactedTexts = 0;
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    for (int k = length(random); k > 0; --k) text += pieces[pick(random)];
    const RedactionResult fast = SecretRedactor::redact(text);
    const RedactionResult full = SecretRedactor::redactScanningEverywhere(text);
    // Stops at the first difference and prints the text that caused it.
    ASSERT_EQ(fast.text, full.text) << text;
    ASSERT_EQ(fast.count, full.count) << text;
    ASSERT_FALSE(fast.incomplete) << text;
    // Adds one per text with at least one replacement, however many it has.
    redactedTexts += fast.count > 0;
  }
  // More than one text in ten must contain a secret; otherwise the two scans could agree simply by
  // finding nothing.
  EXPECT_GT(redactedTexts, 300);  // the pieces really make secrets

  std::string table;
  // The separator depends on the length so far: the first case is added at length 0 and gets a
  // space, while an odd length gives a newline. Some cases thus start a line and others follow
  // text on the same line, which matters to rules tied to line starts.
  for (const RedactCase& c : redactCases()) table += c.input + (table.size() % 2 ? "\n" : " ");
  const RedactionResult fast = SecretRedactor::redact(table);
  EXPECT_EQ(fast.text, SecretRedactor::redactScanningEverywhere(table).text);
  EXPECT_GT(fast.count, 20);
}

// Appends whole units, then cuts to the exact size: "token" to 12 gives "tokentokento". The unit
// must not be empty, or the loop would never end.
std::string repeatedTo(std::string_view unit, std::size_t size) {
  std::string out;
  while (out.size() < size) out += unit;
  out.resize(size);
  return out;
}

// Several rules that each take quadratic time on their own run: a private-key header, "token",
// line breaks, "eyJ-", "a-", and a closing "://".
std::string craftedText(std::size_t size) {
  const std::size_t part = size / 5;
  std::string text = repeatedTo("-----" "BEGIN PRIVATE KEY-----", part);
  text += repeatedTo("token", part);
  text += repeatedTo("\n", part);
  text += repeatedTo("eyJ-", part);
  // Takes up the rounding left by the division and leaves three bytes for the closing "://". For
  // 49152 bytes, four parts of 9830 leave 9829 here, so the total is exactly the size asked for.
  text += repeatedTo("a-", size - text.size() - 3);
  return text + "://";
}

// CPU time of this thread, so other work on a busy machine does not count.
double threadSeconds() {
  // Only the calling thread is measured, so this works as long as the redaction runs on that
  // thread.
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The fastest of three runs: a busy machine slows single runs unevenly, even in thread time.
double secondsToRedact(const std::string& text, RedactionResult& result) {
  // The zero is a placeholder that the first run always replaces. The caller's result holds the
  // outcome of the last run, not of the fastest.
  double fastest = 0;
  for (int run = 0; run < 3; ++run) {
    const double start = threadSeconds();
    result = SecretRedactor::redact(text);
    const double seconds = threadSeconds() - start;
    if (run == 0 || seconds < fastest) fastest = seconds;
  }
  return fastest;
}

TEST(SecretRedactor, OneBudgetForAllRulesOfAText) {
  for (std::size_t size : {48u * 1024, 128u * 1024}) {
    // One rule running out of the whole budget alone: the measure of one budget here.
    RedactionResult one;
    // Measured on this machine and at this size, so the limit below scales with both. The
    // assertion after it matters: if the text finished normally, its time would not stand for a
    // full budget.
    const double budget = secondsToRedact(repeatedTo("token", size), one);
    ASSERT_TRUE(one.incomplete);
    RedactionResult crafted;
    const double seconds = secondsToRedact(craftedText(size), crafted);
    EXPECT_TRUE(crafted.incomplete) << size;
    EXPECT_EQ(crafted.count, 0) << size;
    // With a budget for each rule, several of its rules ran out one after another.
    EXPECT_LT(seconds, budget * 2.5 + 0.05) << size << " bytes, one budget " << budget << " s";
  }
}

TEST(SecretRedactor, PathologicalInputStopsAndSaysSo) {
  // Every "token" starts an attempt that scans the whole run again: quadratic without a limit.
  std::string text;
  // Makes 100,000 bytes with no separator or value, so there is nothing to redact and the count
  // must stay zero even though the scan was cut short.
  for (int i = 0; i < 20000; ++i) text += "token";
  RedactionResult r = SecretRedactor::redact(text);
  EXPECT_TRUE(r.incomplete);
  EXPECT_EQ(r.count, 0);
}

}  // namespace
}  // namespace quorvane
