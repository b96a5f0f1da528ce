/*
 * Reads grouped key and value text into maps, with a cap on file size. load() opens and reads the
 * file and hands the text to parse(), which skips malformed lines instead of failing, so errors
 * come from reading alone. group() returns a pointer into the KeyFile and is valid only while that
 * object lives, whereas rawValue() returns a copy. Values stay raw until a caller runs them
 * through unescapeString or parseBoolean.
 */
#include "platform/desktop/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

// A carriage return is removed at the end only, which makes files with CRLF line ends parse like
// the others.
std::string_view trim(std::string_view s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && (isSpace(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view describe(KeyFileError error) {
  switch (error) {
    case KeyFileError::unreadable:
      return "the file cannot be read";
    case KeyFileError::tooLarge:
      return "the file is too large";
  }
  return "unknown error";
}

KeyFile KeyFile::parse(std::string_view text) {
  KeyFile file;
  Group* current = nullptr;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      if (close == std::string_view::npos) {
        // A header without its closing bracket ends the current group, so the keys below it are
        // dropped rather than credited to the group before.
        current = nullptr;
        continue;
      }
      std::string name(line.substr(1, close - 1));
      // A repeated header continues the existing group and is listed once in order_. Map nodes do
      // not move, so `current` stays valid as more groups are added.
      auto [it, inserted] = file.groups_.try_emplace(name);
      if (inserted) file.order_.push_back(name);
      current = &it->second;
      continue;
    }
    // Only the first '=' splits the line: "Exec=run --mode=fast" has the key "Exec" and the value
    // "run --mode=fast".
    const auto eq = line.find('=');
    if (current == nullptr || eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    if (key.empty()) continue;
    // A repeated key is malformed; the first one stands.
    current->try_emplace(std::string(key), std::string(trim(line.substr(eq + 1))));
  }
  return file;
}

std::expected<KeyFile, KeyFileError> KeyFile::load(const std::filesystem::path& path,
                                                   std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(KeyFileError::unreadable);
  struct stat st {};
  // Checked on the open descriptor, so the type and size belong to the very file that is read,
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(KeyFileError::unreadable);
  }
  if (static_cast<std::size_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::unexpected(KeyFileError::tooLarge);
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::unexpected(KeyFileError::unreadable);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after fstat.
    if (text.size() > maxBytes) {
      ::close(fd);
      return std::unexpected(KeyFileError::tooLarge);
    }
  }
  ::close(fd);
  return parse(text);
}

const KeyFile::Group* KeyFile::group(std::string_view name) const {
  const auto it = groups_.find(name);
  return it == groups_.end() ? nullptr : &it->second;
}

std::optional<std::string> KeyFile::rawValue(std::string_view groupName,
                                             std::string_view key) const {
  const Group* g = group(groupName);
  if (g == nullptr) return std::nullopt;
  const auto it = g->find(key);
  if (it == g->end()) return std::nullopt;
  return it->second;
}

std::string unescapeString(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash at the very end has nothing to escape and is copied as it is.
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    switch (raw[i + 1]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        out += '\\';
        out += raw[i + 1];
        break;
    }
    // Steps over the escaped character, so two backslashes followed by n give a backslash and an
    // n, not a line break.
    ++i;
  }
  return out;
}

// The comparison is exact: "True" or a value with a space around it gives nothing.
std::optional<bool> parseBoolean(std::string_view raw) {
  if (raw == "true" || raw == "1") return true;
  if (raw == "false" || raw == "0") return false;
  return std::nullopt;
}

}  // namespace quorvane
