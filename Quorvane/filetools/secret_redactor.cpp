#include "Quorvane/filetools/secret_redactor.h"

#include <limits.h>
#include <stdlib.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <bitset>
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

constexpr std::u16string_view kRedacted = u"[REDACTED]";

// Where a match of a rule can begin. Rules are tried only there, so clean text costs one pass
// to find the starts plus a few anchored attempts, instead of thirteen full scans.
enum class Starts {
  literals,   // one of the rule's literal prefixes
  keywords,   // a credential key word, in any ASCII case
  urlScheme,  // the scheme before a "://" whose user and password part matches
  lineStarts, // a line start before a name holding one of the key words
};

// Where a pattern allows it, runs that cannot be followed by what comes next are possessive
// ("*+", "++") so a failed attempt does not backtrack through them.
struct RuleSource {
  const char* pattern;
  int32_t group;
  uint32_t flags;
  Starts starts;
  std::array<std::u16string_view, 8> prefixes;
};
constexpr std::array<RuleSource, 13> kRuleSources{{
    // PEM private-key blocks (RFC 7468 boundaries; labels such as "RSA PRIVATE KEY",
    // "OPENSSH PRIVATE KEY", "ENCRYPTED PRIVATE KEY", "PGP PRIVATE KEY BLOCK").
    {"-----BEGIN [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----[\\s\\S]*?"
     "-----END [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----",
     0, 0, Starts::literals, {u"-----BEGIN "}},
    // Secret keys of OpenAI-compatible APIs: "sk-", Anthropic "sk-ant-", OpenAI project
    // "sk-proj-", OpenRouter "sk-or-".
    {"\\bsk-(?:ant-|proj-|or-)?[A-Za-z0-9_\\-]{20,}", 0, 0, Starts::literals, {u"sk-"}},
    // AWS access key IDs: long-term "AKIA", temporary "ASIA".
    {"\\b(?:AKIA|ASIA)[A-Z0-9]{16}\\b", 0, 0, Starts::literals, {u"AKIA", u"ASIA"}},
    // GitHub tokens: ghp_ (personal), gho_ (OAuth), ghu_ (user-to-server), ghs_
    // (server-to-server), ghr_ (refresh).
    {"\\bgh[pousr]_[A-Za-z0-9]{36,}\\b", 0, 0, Starts::literals,
     {u"ghp_", u"gho_", u"ghu_", u"ghs_", u"ghr_"}},
    // GitHub fine-grained personal access tokens.
    {"\\bgithub_pat_[A-Za-z0-9_]{22,}", 0, 0, Starts::literals, {u"github_pat_"}},
    // GitLab personal access tokens.
    {"\\bglpat-[A-Za-z0-9_\\-]{20,}", 0, 0, Starts::literals, {u"glpat-"}},
    // Slack tokens: xoxb- (bot), xoxa- (app), xoxp- (user), xoxr- (refresh), xoxs-.
    {"\\bxox[baprs]-[A-Za-z0-9\\-]{10,}", 0, 0, Starts::literals,
     {u"xoxb-", u"xoxa-", u"xoxp-", u"xoxr-", u"xoxs-"}},
    // Google API keys.
    {"\\bAIza[0-9A-Za-z_\\-]{35}", 0, 0, Starts::literals, {u"AIza"}},
    // Stripe secret and restricted keys, live and test mode.
    {"\\b(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,}", 0, 0, Starts::literals,
     {u"sk_live_", u"sk_test_", u"rk_live_", u"rk_test_"}},
    // JSON Web Tokens: Base64url of a JSON object always starts with "eyJ" ("{\"").
    {"\\beyJ[A-Za-z0-9_\\-]{7,}\\.[A-Za-z0-9_\\-]{10,}\\.[A-Za-z0-9_\\-]{10,}", 0, 0,
     Starts::literals, {u"eyJ"}},
    // Quoted credential assignments; only the value is replaced. The prefixes begin every
    // key word of the pattern.
    {"(?:api[_\\-]?key|secret|token|passw(?:d|ord)|access[_\\-]?key|private[_\\-]?key|"
     "client[_\\-]?secret|auth)[A-Za-z0-9_\\-]*+['\"]?\\s*[:=]\\s*['\"]([^'\"\\s]{8,}+)['\"]",
     1, UREGEX_CASE_INSENSITIVE, Starts::keywords,
     {u"api", u"secret", u"token", u"passw", u"access", u"private", u"client", u"auth"}},
    // Environment-style assignments at a line start. The look-ahead finds the key word inside
    // the name without backtracking through the name once per key word.
    {"^\\s*+(?:export\\s++)?"
     "(?=[A-Z0-9_]*(?:SECRET|TOKEN|PASSWORD|PASSWD|API_KEY|APIKEY|ACCESS_KEY|PRIVATE_KEY))"
     "[A-Z0-9_]++\\s*=\\s*['\"]?([^\\s'\"#]{6,})",
     1, UREGEX_MULTILINE, Starts::lineStarts,
     {u"SECRET", u"TOKEN", u"PASSW", u"API_KEY", u"APIKEY", u"ACCESS_KEY", u"PRIVATE_KEY"}},
    // Passwords inside URLs; the user name stays readable.
    {"\\b[A-Za-z][A-Za-z0-9+.\\-]*+://[^\\s:/@]++:([^\\s@/]{3,}+)@", 1, 0, Starts::urlScheme,
     {u"://"}},
}};

// What follows the scheme in the URL rule. The scheme run is possessive, so whether a match
// follows a "://" does not depend on where its scheme began: this decides it once per "://".
constexpr const char* kURLRemainder = "://[^\\s:/@]++:([^\\s@/]{3,}+)@";

std::unique_ptr<icu::RegexPattern> compile(const char* source, uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(source), flags, parseError, status));
  // The patterns are constants; a failure here is a programming error caught by the tests.
  if (U_FAILURE(status) || !pattern) abort();
  return pattern;
}

struct Rule {
  std::unique_ptr<icu::RegexPattern> regex;
  int32_t group;
  Starts starts;
};

// A prefix that begins with a given ASCII character.
struct PrefixEntry {
  uint8_t rule;
  Starts starts;
  std::u16string_view prefix;
};

struct RuleTable {
  std::vector<Rule> rules;
  std::array<std::vector<PrefixEntry>, 128> byFirstChar;
  // The first two characters of every prefix (in every case for key words): most positions
  // of a text are passed over on one look-up.
  std::bitset<128 * 128> firstPairs;
  std::unique_ptr<icu::RegexPattern> urlRemainder;
  // Characters outside ASCII whose case folding holds an ASCII letter ("ſ", the Kelvin sign,
  // "ß", ligatures): with one of them in a text, a case-insensitive key word may match where no
  // ASCII spelling stands, so the key-word rule scans that text in full.
  icu::UnicodeSet foldsToASCII;
};

const RuleTable& ruleTable() {
  static const RuleTable table = [] {
    RuleTable built;
    for (std::size_t r = 0; r < kRuleSources.size(); ++r) {
      const RuleSource& source = kRuleSources[r];
      built.rules.push_back({compile(source.pattern, source.flags), source.group, source.starts});
      for (std::u16string_view prefix : source.prefixes) {
        if (prefix.empty()) continue;
        // Key words are stored in lower case and found in any ASCII case.
        const bool anyCase = source.starts == Starts::keywords;
        auto cases = [anyCase](char16_t c) {
          std::vector<char16_t> both{c};
          if (anyCase && c >= u'a' && c <= u'z') both.push_back(char16_t(c - 32));
          return both;
        };
        for (char16_t first : cases(prefix[0])) {
          built.byFirstChar[first].push_back({uint8_t(r), source.starts, prefix});
          for (char16_t second : cases(prefix[1])) built.firstPairs.set(first * 128 + second);
        }
      }
    }
    built.urlRemainder = compile(kURLRemainder, 0);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet changing(icu::UnicodeString(u"[[:Changes_When_Casefolded:]-[\\u0000-\\u007f]]"),
                             status);
    if (U_FAILURE(status)) abort();
    for (int32_t r = 0; r < changing.getRangeCount(); ++r) {
      for (UChar32 c = changing.getRangeStart(r); c <= changing.getRangeEnd(r); ++c) {
        icu::UnicodeString folded(c);
        folded.foldCase();
        for (int32_t i = 0; i < folded.length(); ++i) {
          const char16_t f = folded.charAt(i);
          if ((f >= u'a' && f <= u'z') || (f >= u'A' && f <= u'Z')) {
            built.foldsToASCII.add(c);
            break;
          }
        }
      }
    }
    built.foldsToASCII.freeze();
    return built;
  }();
  return table;
}

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool hasPrefixAt(std::u16string_view text, std::size_t at, std::u16string_view prefix,
                 bool anyCase) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char16_t c = anyCase ? asciiLower(text[at + i]) : text[at + i];
    if (c != prefix[i]) return false;
  }
  return true;
}

bool isASCIILetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isASCIIDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isEnvNameChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || isASCIIDigit(c) || c == u'_';
}
// At least every character the patterns' "\\s" matches.
bool isRegexSpace(char16_t c) {
  return u_isUWhiteSpace(c) || (c >= 0x09 && c <= 0x0d) || u_charType(c) == U_SPACE_SEPARATOR ||
         u_charType(c) == U_LINE_SEPARATOR || u_charType(c) == U_PARAGRAPH_SEPARATOR;
}
// What a multi-line "^" may follow.
bool isLineTerminator(char16_t c) {
  return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
bool isSchemeChar(char16_t c) {
  return isASCIILetter(c) || isASCIIDigit(c) || c == u'+' || c == u'.' || c == u'-';
}

// Start positions of every rule, ascending; found in one pass over the text.
struct StartPositions {
  std::array<std::vector<int32_t>, kRuleSources.size()> at;
  std::array<bool, kRuleSources.size()> scanInFull{};  // the yardstick: every rule everywhere
};

// ICU counts its time in units of about ten thousand backtracking state saves. One budget
// per text, shared by all rules, scaled with the text so an ordinary large file never runs
// out while a pathological one stops in bounded time.
int64_t budgetFor(int32_t length) { return 2000 + length / 50; }

struct Budget {
  int64_t remaining;
};

UBool spendOneUnit(const void* context, int32_t) {
  auto* budget = static_cast<Budget*>(const_cast<void*>(context));
  return --budget->remaining > 0;
}

class Redaction {
 public:
  Redaction(const RuleTable& table, icu::UnicodeString& text)
      : table_(table), text_(text), budget_{budgetFor(text.length())} {}

  StartPositions findStarts() const {
    StartPositions starts;
    const std::u16string_view s(text_.getBuffer(), std::size_t(text_.length()));
    std::size_t nameRunStart = 0;  // where the run of capitals, digits and "_" at i began
    std::array<int64_t, kRuleSources.size()> lastNameRun;
    lastNameRun.fill(-1);
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char16_t c = s[i];
      if (!isEnvNameChar(c)) {
        nameRunStart = i + 1;
      }
      if (c >= 0x80) {
        // The set holds code points; a surrogate pair is looked up whole.
        UChar32 cp = c;
        if (U16_IS_LEAD(c) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) {
          cp = U16_GET_SUPPLEMENTARY(c, s[i + 1]);
        }
        if (table_.foldsToASCII.contains(cp)) addFoldedKeywordStarts(s, i, starts);
        continue;
      }
      const char16_t second = i + 1 < s.size() ? s[i + 1] : 0;
      if (second >= 0x80 || !table_.firstPairs[c * 128 + second]) continue;
      for (const PrefixEntry& entry : table_.byFirstChar[c]) {
        const Starts kind = entry.starts;
        if (!hasPrefixAt(s, i, entry.prefix, kind == Starts::keywords)) continue;
        std::vector<int32_t>& at = starts.at[entry.rule];
        if (kind == Starts::lineStarts) {
          // Every key word of one name leads back to the same line starts.
          if (lastNameRun[entry.rule] == int64_t(nameRunStart)) continue;
          lastNameRun[entry.rule] = int64_t(nameRunStart);
          addLineStarts(s, nameRunStart, at);
          continue;
        }
        if (at.empty() || at.back() != int32_t(i)) at.push_back(int32_t(i));
      }
    }
    for (auto& at : starts.at) {
      std::sort(at.begin(), at.end());
      at.erase(std::unique(at.begin(), at.end()), at.end());
    }
    return starts;
  }

  // Runs every rule in order on the text as the previous ones left it. False when the
  // budget ran out; the text may then still hold a secret.
  bool run(int& count, bool everywhere) {
    StartPositions starts = findStarts();
    if (everywhere) starts.scanInFull.fill(true);
    for (std::size_t r = 0; r < table_.rules.size(); ++r) {
      const Rule& rule = table_.rules[r];
      if (!starts.scanInFull[r] && starts.at[r].empty()) continue;
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::RegexMatcher> matcher(rule.regex->matcher(text_, status));
      if (U_FAILURE(status) || !matcher) return false;
      matcher->setMatchCallback(spendOneUnit, &budget_, status);
      ranges_.clear();
      const bool finished = starts.scanInFull[r]            ? scanAll(*matcher, rule.group)
                            : rule.starts == Starts::urlScheme ? tryURLs(*matcher, rule, starts.at[r])
                                                               : tryStarts(*matcher, rule, starts.at[r]);
      if (!finished) return false;
      if (ranges_.empty()) continue;
      count += replaceRanges();
      shiftStarts(starts, r + 1);
    }
    return true;
  }

 private:
  struct Range {
    int32_t start, end;
  };

  // A character whose case folding holds ASCII letters may complete a key word that no ASCII
  // spelling shows ("ſecret", "paßword"): the key-word rules look again at the positions a key
  // word through it could begin at, comparing folded text.
  void addFoldedKeywordStarts(std::u16string_view s, std::size_t special,
                              StartPositions& starts) const {
    constexpr std::size_t kLongestKeyword = 8;
    const std::size_t from = special >= kLongestKeyword ? special - kLongestKeyword : 0;
    for (std::size_t p = from; p <= special; ++p) {
      icu::UnicodeString folded(false, s.data() + p,
                                int32_t(std::min<std::size_t>(2 * kLongestKeyword, s.size() - p)));
      folded.foldCase();
      const std::u16string_view f(folded.getBuffer(), std::size_t(folded.length()));
      for (std::size_t r = 0; r < table_.rules.size(); ++r) {
        if (table_.rules[r].starts != Starts::keywords) continue;
        for (std::u16string_view keyword : kRuleSources[r].prefixes) {
          if (!keyword.empty() && f.starts_with(keyword)) {
            starts.at[r].push_back(int32_t(p));
            break;
          }
        }
      }
    }
  }

  // The line starts an environment-style match of the name at `nameStart` can begin at: those
  // within the blanks (and an "export") before the name.
  static void addLineStarts(std::u16string_view s, std::size_t nameStart, std::vector<int32_t>& out) {
    std::size_t p = nameStart;
    auto skipSpace = [&] {
      while (p > 0 && isRegexSpace(s[p - 1])) --p;
    };
    skipSpace();
    constexpr std::u16string_view kExport = u"export";
    if (p >= kExport.size() && s.substr(p - kExport.size(), kExport.size()) == kExport) {
      p -= kExport.size();
      skipSpace();
    }
    for (std::size_t q = p; q <= nameStart; ++q) {
      if (q == 0 || isLineTerminator(s[q - 1])) out.push_back(int32_t(q));
    }
  }

  // Keeps a range unless its group is absent or already says "[REDACTED]".
  bool keep(icu::RegexMatcher& matcher, int32_t group, UErrorCode& status) {
    const int32_t start = matcher.start(group, status);
    const int32_t end = matcher.end(group, status);
    if (U_FAILURE(status) || start < 0 || end <= start) return false;
    if (text_.tempSubStringBetween(start, end) ==
        icu::UnicodeString(false, kRedacted.data(), int32_t(kRedacted.size()))) {
      return false;
    }
    ranges_.push_back({start, end});
    return true;
  }

  bool stopped(UErrorCode status) {
    if (U_SUCCESS(status)) return false;
    static const Logger logger("local.quorvane", "filetools");
    logger.error("Secret redaction stopped: {}", Public(u_errorName(status)));
    return true;
  }

  bool scanAll(icu::RegexMatcher& matcher, int32_t group) {
    UErrorCode status = U_ZERO_ERROR;
    while (matcher.find(status) && U_SUCCESS(status)) {
      UErrorCode groupStatus = U_ZERO_ERROR;
      keep(matcher, group, groupStatus);
    }
    return !stopped(status);
  }

  // The same matches a full scan finds: a scan tries each position in turn and takes the
  // first that matches, and no position outside `at` can begin a match.
  bool tryStarts(icu::RegexMatcher& matcher, const Rule& rule, const std::vector<int32_t>& at) {
    matcher.useTransparentBounds(true);
    matcher.useAnchoringBounds(false);
    const int32_t length = text_.length();
    int32_t next = 0;
    for (int32_t p : at) {
      if (p >= next && attemptAt(matcher, rule.group, p, length, next) == Attempt::stopped) {
        return false;
      }
    }
    return true;
  }

  enum class Attempt { matched, missed, stopped };

  // One anchored try at `p`; a match is kept and moves `next` past it.
  Attempt attemptAt(icu::RegexMatcher& matcher, int32_t group, int32_t p, int32_t length,
                    int32_t& next) {
    UErrorCode status = U_ZERO_ERROR;
    matcher.region(p, length, status);
    const bool matched = matcher.lookingAt(status);
    if (stopped(status)) return Attempt::stopped;
    if (!matched) return Attempt::missed;
    UErrorCode groupStatus = U_ZERO_ERROR;
    keep(matcher, group, groupStatus);
    next = std::max(matcher.end(groupStatus), p + 1);
    return Attempt::matched;
  }

  // `colons` are the "://" of the text. The scheme run before one is read from the text as it
  // is now, since an earlier rule's replacement may have cut it.
  bool tryURLs(icu::RegexMatcher& matcher, const Rule& rule, const std::vector<int32_t>& colons) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> rest(table_.urlRemainder->matcher(text_, status));
    if (U_FAILURE(status) || !rest) return false;
    rest->setMatchCallback(spendOneUnit, &budget_, status);
    rest->useTransparentBounds(true);
    matcher.useTransparentBounds(true);
    matcher.useAnchoringBounds(false);
    const std::u16string_view s(text_.getBuffer(), std::size_t(text_.length()));
    const int32_t length = text_.length();
    int32_t next = 0;
    for (int32_t colon : colons) {
      int32_t runStart = colon;
      while (runStart > next && isSchemeChar(s[runStart - 1])) --runStart;
      if (runStart == colon) continue;
      rest->region(colon, length, status);
      const bool restMatches = rest->lookingAt(status);
      if (stopped(status)) return false;
      if (!restMatches) continue;
      for (int32_t p = runStart; p < colon; ++p) {
        const bool mayBeginWord =
            p == runStart || (!isASCIILetter(s[p - 1]) && !isASCIIDigit(s[p - 1]));
        if (!isASCIILetter(s[p]) || !mayBeginWord) continue;
        const Attempt attempt = attemptAt(matcher, rule.group, p, length, next);
        if (attempt == Attempt::stopped) return false;
        if (attempt == Attempt::matched) break;
      }
    }
    return true;
  }

  // Rebuilt front to back; the matches do not overlap, so this equals replacing them from
  // the last to the first.
  int replaceRanges() {
    icu::UnicodeString next(text_.length() + int32_t(ranges_.size() * kRedacted.size()), 0, 0);
    int32_t copied = 0;
    for (const Range& r : ranges_) {
      next.append(text_, copied, r.start - copied);
      next.append(kRedacted.data(), int32_t(kRedacted.size()));
      copied = r.end;
    }
    next.append(text_, copied, text_.length() - copied);
    text_ = std::move(next);
    return int(ranges_.size());
  }

  // Moves the later rules' starts past the replacements. "[REDACTED]" holds no prefix and its
  // brackets end any word, so a replacement never makes a new start; a start inside a
  // replaced range is gone.
  void shiftStarts(StartPositions& starts, std::size_t from) const {
    for (std::size_t r = from; r < starts.at.size(); ++r) {
      std::vector<int32_t>& at = starts.at[r];
      std::size_t out = 0, k = 0;
      int32_t shift = 0;
      for (int32_t p : at) {
        while (k < ranges_.size() && ranges_[k].end <= p) {
          shift += int32_t(kRedacted.size()) - (ranges_[k].end - ranges_[k].start);
          ++k;
        }
        if (k < ranges_.size() && ranges_[k].start <= p) continue;
        at[out++] = p + shift;
      }
      at.resize(out);
    }
  }

  const RuleTable& table_;
  icu::UnicodeString& text_;
  Budget budget_;
  std::vector<Range> ranges_;
};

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

RedactionResult SecretRedactor::redact(std::string_view input) { return redact(input, false); }

RedactionResult SecretRedactor::redactScanningEverywhere(std::string_view input) {
  return redact(input, true);
}

RedactionResult SecretRedactor::redact(std::string_view input, bool everywhere) {
  RedactionResult result;
  if (input.empty()) return result;

  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(input.data(), int32_t(input.size())));
  const int32_t length = text.length();
  Redaction redaction(ruleTable(), text);
  // A text that runs out of budget is dropped by its caller anyway: the later rules are spared.
  result.incomplete = !redaction.run(result.count, everywhere);
  if (result.count > 0 || text.length() != length) {
    text.toUTF8String(result.text);
  } else {
    result.text.assign(input);
  }
  return result;
}

}  // namespace quorvane
