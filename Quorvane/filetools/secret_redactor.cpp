#include "Quorvane/filetools/secret_redactor.h"

#include <limits.h>
#include <stdlib.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "Quorvane/filetools/file_walk.h"
#include "platform/log/logger.h"

namespace quorvane {
namespace {

std::string lowercased(std::string_view name) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool nameIsSensitive(std::string_view rawName) {
  const std::string name = lowercased(rawName);
  const std::string_view n = name;
  if (n == ".env" || n.starts_with(".env.") || n.ends_with(".env")) return true;

  static constexpr std::array<std::string_view, 8> extensions{
      "pem", "key", "p12", "pfx", "jks", "keystore", "mobileprovision", "netrc"};
  const std::string_view ext = pathExtension(n);
  if (!ext.empty() && std::ranges::find(extensions, ext) != extensions.end()) return true;

  static constexpr std::array<std::string_view, 15> names{
      "id_rsa",       "id_dsa",       "id_ecdsa",    "id_ed25519", "credentials.json",
      "service-account.json", "secrets.json", "secrets.yaml", "secrets.yml", ".npmrc",
      ".pypirc",      ".netrc",       "htpasswd",    ".htpasswd",  "shadow"};
  if (std::ranges::find(names, n) != names.end()) return true;

  for (std::string_view part : {"secret", "private_key", "privatekey"}) {
    if (n.find(part) != std::string_view::npos) return true;
  }
  return false;
}

struct Rule {
  std::unique_ptr<icu::RegexPattern> regex;
  int32_t group;
  std::u16string_view required;  // text every match contains; rules skip texts without it
};

constexpr std::u16string_view kRedacted = u"[REDACTED]";

// Where a pattern allows it, runs that cannot be followed by what comes next are possessive
// ("*+", "++") so a failed attempt does not backtrack through them.
struct RuleSource {
  const char* pattern;
  int32_t group;
  uint32_t flags;
  std::u16string_view required = {};
};
constexpr std::array<RuleSource, 13> kRuleSources{{
    // PEM private-key blocks (RFC 7468 boundaries; labels such as "RSA PRIVATE KEY",
    // "OPENSSH PRIVATE KEY", "ENCRYPTED PRIVATE KEY", "PGP PRIVATE KEY BLOCK").
    {"-----BEGIN [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----[\\s\\S]*?"
     "-----END [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----",
     0, 0, u"-----BEGIN "},
    // Secret keys of OpenAI-compatible APIs: "sk-", Anthropic "sk-ant-", OpenAI project
    // "sk-proj-", OpenRouter "sk-or-".
    {"\\bsk-(?:ant-|proj-|or-)?[A-Za-z0-9_\\-]{20,}", 0, 0},
    // AWS access key IDs: long-term "AKIA", temporary "ASIA".
    {"\\b(?:AKIA|ASIA)[A-Z0-9]{16}\\b", 0, 0},
    // GitHub tokens: ghp_ (personal), gho_ (OAuth), ghu_ (user-to-server), ghs_
    // (server-to-server), ghr_ (refresh).
    {"\\bgh[pousr]_[A-Za-z0-9]{36,}\\b", 0, 0},
    // GitHub fine-grained personal access tokens.
    {"\\bgithub_pat_[A-Za-z0-9_]{22,}", 0, 0},
    // GitLab personal access tokens.
    {"\\bglpat-[A-Za-z0-9_\\-]{20,}", 0, 0},
    // Slack tokens: xoxb- (bot), xoxa- (app), xoxp- (user), xoxr- (refresh), xoxs-.
    {"\\bxox[baprs]-[A-Za-z0-9\\-]{10,}", 0, 0},
    // Google API keys.
    {"\\bAIza[0-9A-Za-z_\\-]{35}", 0, 0},
    // Stripe secret and restricted keys, live and test mode.
    {"\\b(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,}", 0, 0},
    // JSON Web Tokens: Base64url of a JSON object always starts with "eyJ" ("{\"").
    {"\\beyJ[A-Za-z0-9_\\-]{7,}\\.[A-Za-z0-9_\\-]{10,}\\.[A-Za-z0-9_\\-]{10,}", 0, 0},
    // Quoted credential assignments; only the value is replaced.
    {"(?:api[_\\-]?key|secret|token|passw(?:d|ord)|access[_\\-]?key|private[_\\-]?key|"
     "client[_\\-]?secret|auth)[A-Za-z0-9_\\-]*+['\"]?\\s*[:=]\\s*['\"]([^'\"\\s]{8,}+)['\"]",
     1, UREGEX_CASE_INSENSITIVE},
    // Environment-style assignments at a line start. The look-ahead finds the key word inside
    // the name without backtracking through the name once per key word.
    {"^\\s*+(?:export\\s++)?"
     "(?=[A-Z0-9_]*(?:SECRET|TOKEN|PASSWORD|PASSWD|API_KEY|APIKEY|ACCESS_KEY|PRIVATE_KEY))"
     "[A-Z0-9_]++\\s*=\\s*['\"]?([^\\s'\"#]{6,})",
     1, UREGEX_MULTILINE},
    // Passwords inside URLs; the user name stays readable.
    {"\\b[A-Za-z][A-Za-z0-9+.\\-]*+://[^\\s:/@]++:([^\\s@/]{3,}+)@", 1, 0, u"://"},
}};

const std::vector<Rule>& rules() {
  static const std::vector<Rule> table = [] {
    std::vector<Rule> built;
    for (const RuleSource& source : kRuleSources) {
      UErrorCode status = U_ZERO_ERROR;
      UParseError parseError;
      std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
          icu::UnicodeString::fromUTF8(source.pattern), source.flags, parseError, status));
      // The patterns are constants; a failure here is a programming error caught by the tests.
      if (U_FAILURE(status) || !pattern) abort();
      built.push_back({std::move(pattern), source.group, source.required});
    }
    return built;
  }();
  return table;
}

// ICU counts its time limit in units of about ten thousand match steps. Scale it with the text
// so an ordinary large file never times out, while a pathological one stops in bounded time.
int32_t timeLimitFor(const icu::UnicodeString& text) {
  return 2000 + text.length() / 50;
}

}  // namespace

bool isSensitiveSecretFile(const std::filesystem::path& file) {
  return nameIsSensitive(lastPathComponent(file));
}

bool refersToSensitiveSecretFile(const std::filesystem::path& file) {
  if (isSensitiveSecretFile(file)) return true;
  char resolved[PATH_MAX];
  if (::realpath(file.c_str(), resolved) == nullptr) return false;
  return isSensitiveSecretFile(std::filesystem::path(resolved));
}

RedactionResult SecretRedactor::redact(std::string_view input) {
  RedactionResult result;
  if (input.empty()) return result;

  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(input.data(), int32_t(input.size())));
  bool changed = false;
  struct Range {
    int32_t start, end;
  };
  std::vector<Range> ranges;

  for (const Rule& rule : rules()) {
    if (!rule.required.empty() &&
        text.indexOf(rule.required.data(), int32_t(rule.required.size()), 0) < 0) {
      continue;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(rule.regex->matcher(text, status));
    if (U_FAILURE(status) || !matcher) {
      result.incomplete = true;
      continue;
    }
    matcher->setTimeLimit(timeLimitFor(text), status);
    ranges.clear();
    while (matcher->find(status) && U_SUCCESS(status)) {
      int32_t start = matcher->start(rule.group, status);
      int32_t end = matcher->end(rule.group, status);
      if (U_FAILURE(status) || start < 0 || end <= start) continue;
      if (text.tempSubStringBetween(start, end) ==
          icu::UnicodeString(false, kRedacted.data(), int32_t(kRedacted.size()))) {
        continue;
      }
      ranges.push_back({start, end});
    }
    if (status == U_REGEX_TIME_OUT || U_FAILURE(status)) {
      static const Logger logger("local.quorvane", "filetools");
      logger.error("Secret redaction stopped: {}", Public(u_errorName(status)));
      result.incomplete = true;
    }
    if (ranges.empty()) continue;

    // Rebuilt front to back; the matches do not overlap, so this equals replacing them from
    // the last to the first.
    icu::UnicodeString next;
    int32_t copied = 0;
    for (const Range& r : ranges) {
      next.append(text, copied, r.start - copied);
      next.append(kRedacted.data(), int32_t(kRedacted.size()));
      copied = r.end;
      ++result.count;
    }
    next.append(text, copied, text.length() - copied);
    text = std::move(next);
    changed = true;
  }

  if (changed) {
    text.toUTF8String(result.text);
  } else {
    result.text.assign(input);
  }
  return result;
}

}  // namespace quorvane
