/*
 * Turns the Exec value of a desktop entry into ready argument vectors without a shell. splitExec
 * undoes the quoting but keeps quoted and unquoted stretches apart as pieces, because field codes
 * are treated differently in each. expandExec then counts the file codes to settle how many
 * vectors are needed, and builds each by expanding every token, lone codes directly and mixed text
 * through expandEmbedded. The first error ends the whole expansion, so a caller never gets a
 * partial set of commands.
 */
#include "platform/desktop/desktop_exec.h"

#include <optional>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isFileCode(char c) { return c == 'f' || c == 'u' || c == 'F' || c == 'U'; }
bool isDeprecatedCode(char c) {
  return c == 'd' || c == 'D' || c == 'n' || c == 'N' || c == 'v' || c == 'm';
}

// The field code when the token is nothing but one code ("%F" or "\"%F\"").
std::optional<char> standaloneCode(const ExecToken& token) {
  // A token of several pieces is never a lone code. The quoted flag is not looked at, so "%F" in
  // quotes still counts, while "%%" is left to expandEmbedded.
  if (token.size() != 1) return std::nullopt;
  const std::string& t = token.front().text;
  if (t.size() == 2 && t[0] == '%' && t[1] != '%') return t[1];
  return std::nullopt;
}

// Expands codes in a token that is more than a lone code. `file` is the file of this
// instance for an embedded %f / %u.
std::expected<std::string, ExecError> expandEmbedded(const ExecToken& token,
                                                     const DesktopEntry& entry,
                                                     const std::string* file) {
  std::string out;
  for (const auto& piece : token) {
    const std::string& t = piece.text;
    for (std::size_t i = 0; i < t.size(); ++i) {
      // A "%" that ends a piece is plain text; a code never spans two pieces.
      if (t[i] != '%' || i + 1 == t.size()) {
        out += t[i];
        continue;
      }
      const char code = t[++i];
      // "%%" and the deprecated codes are handled before the quote checks, so they are accepted
      // inside quotes as well.
      if (code == '%') {
        out += '%';
      } else if (isDeprecatedCode(code)) {
        // dropped
      } else if (code == 'f' || code == 'u' || code == 'c' || code == 'k') {
        if (piece.quoted) return std::unexpected(ExecError::fieldCodeInQuotes);
        if (code == 'c') out += entry.name();
        if (code == 'k') out += entry.path.string();
        // Without a file the code vanishes but its argument stays: "--open=%f" becomes "--open=".
        // A path with spaces remains part of this one argument.
        if ((code == 'f' || code == 'u') && file != nullptr) out += *file;
      } else if (code == 'F' || code == 'U' || code == 'i') {
        if (piece.quoted) return std::unexpected(ExecError::fieldCodeInQuotes);
        return std::unexpected(ExecError::misplacedFieldCode);
      } else {
        out += '%';
        out += code;
      }
    }
  }
  return out;
}

}  // namespace

std::string_view describe(ExecError error) {
  switch (error) {
    case ExecError::missingExec:
      return "the desktop entry has no Exec line";
    case ExecError::unterminatedQuote:
      return "the Exec line has an unterminated quote";
    case ExecError::emptyCommand:
      return "the Exec line names no program";
    case ExecError::multipleFileCodes:
      return "the Exec line has more than one file field code";
    case ExecError::misplacedFieldCode:
      return "a list field code is not an argument of its own";
    case ExecError::fieldCodeInQuotes:
      return "a field code stands inside quoted text";
  }
  return "unknown error";
}

std::expected<std::vector<ExecToken>, ExecError> splitExec(std::string_view exec) {
  std::vector<ExecToken> tokens;
  ExecToken token;
  bool inToken = false;
  ExecPiece piece;
  const auto flushPiece = [&] {
    // An empty piece is kept only when it was quoted, so that "" leaves a trace in its token.
    if (!piece.text.empty() || piece.quoted) token.push_back(std::move(piece));
    piece = {};
  };
  const auto flushToken = [&] {
    flushPiece();
    // `inToken` tells a run of blanks, which adds nothing, from an empty quoted argument, which
    // must be kept.
    if (inToken) tokens.push_back(std::move(token));
    token = {};
    inToken = false;
  };
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (isBlank(c)) {
      flushToken();
      continue;
    }
    inToken = true;
    if (c == '"' || c == '\'') {
      // Closes the unquoted text before the quote. The input a"b c"d becomes one token of three
      // pieces, of which only the middle one is quoted.
      flushPiece();
      piece.quoted = true;
      std::size_t j = i + 1;
      for (; j < exec.size() && exec[j] != c; ++j) {
        // Escapes exist only in double quotes, and only before these four characters; before
        // others the backslash itself is kept.
        if (c == '"' && exec[j] == '\\' && j + 1 < exec.size()) {
          const char next = exec[j + 1];
          if (next == '"' || next == '`' || next == '$' || next == '\\') {
            piece.text += next;
            ++j;
            continue;
          }
        }
        piece.text += exec[j];
      }
      if (j == exec.size()) return std::unexpected(ExecError::unterminatedQuote);
      flushPiece();
      // Continues at the closing quote, which the loop's own increment then steps over.
      i = j;
    } else if (c == '\\' && i + 1 < exec.size()) {
      piece.text += exec[++i];
    } else {
      piece.text += c;
    }
  }
  flushToken();
  return tokens;
}

std::expected<std::vector<std::vector<std::string>>, ExecError> expandExec(
    const DesktopEntry& entry, const std::vector<fs::path>& files) {
  const auto exec = entry.exec();
  if (!exec) return std::unexpected(ExecError::missingExec);
  auto tokens = splitExec(*exec);
  if (!tokens) return std::unexpected(tokens.error());

  std::vector<std::string> paths;
  for (const auto& f : files) {
    std::error_code ec;
    fs::path absolute = fs::absolute(f, ec);
    // When no absolute path can be formed, the path goes in as given instead of failing the
    // launch.
    paths.push_back((ec ? f : absolute).string());
  }

  // Which file code the line uses decides how many processes the files need.
  int fileCodes = 0;
  bool singleFile = false;
  for (const auto& token : *tokens) {
    for (const auto& piece : token) {
      const std::string& t = piece.text;
      for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != '%') continue;
        if (isFileCode(t[i + 1])) {
          ++fileCodes;
          singleFile = t[i + 1] == 'f' || t[i + 1] == 'u';
        }
        // Steps over the character after "%", so "%%f" is read as "%%" and a plain "f", not as a
        // file code.
        ++i;
      }
    }
  }
  if (fileCodes > 1) return std::unexpected(ExecError::multipleFileCodes);

  // Three files give three vectors with %f but one with %F. No files still give one vector, so the
  // program can start without any.
  const std::size_t instances = singleFile && paths.size() > 1 ? paths.size() : 1;
  std::vector<std::vector<std::string>> result;
  for (std::size_t n = 0; n < instances; ++n) {
    const std::string* file = singleFile && !paths.empty() ? &paths[n] : nullptr;
    std::vector<std::string> argv;
    for (const auto& token : *tokens) {
      // Inside this switch `continue` moves on to the next token, while `break` leads to
      // expandEmbedded, which keeps an unknown code such as "%z" as text.
      if (const auto code = standaloneCode(token)) {
        switch (*code) {
          case 'f':
          case 'u':
            if (file != nullptr) argv.push_back(*file);
            continue;
          case 'F':
          case 'U':
            argv.insert(argv.end(), paths.begin(), paths.end());
            continue;
          case 'i':
            if (const std::string icon = entry.icon(); !icon.empty()) {
              argv.emplace_back("--icon");
              argv.push_back(icon);
            }
            continue;
          case 'c':
            argv.push_back(entry.name());
            continue;
          case 'k':
            argv.push_back(entry.path.string());
            continue;
          default:
            if (isDeprecatedCode(*code)) continue;
            break;
        }
      }
      auto arg = expandEmbedded(token, entry, file);
      if (!arg) return std::unexpected(arg.error());
      argv.push_back(std::move(*arg));
    }
    // Checked after expansion because codes can vanish: a line of only "%f" without files leaves
    // no arguments at all.
    if (argv.empty() || argv.front().empty()) return std::unexpected(ExecError::emptyCommand);
    result.push_back(std::move(argv));
  }
  return result;
}

}  // namespace quorvane
