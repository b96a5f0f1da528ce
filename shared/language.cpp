#include "shared/language.h"

#include <cstdlib>
#include <string_view>

namespace quorvane {
namespace {
std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}
}  // namespace

std::vector<std::string> preferredSystemLanguages() {
  std::vector<std::string> out;
  std::string_view language = env("LANGUAGE");
  while (!language.empty()) {
    auto colon = language.find(':');
    auto entry = language.substr(0, colon);
    if (!entry.empty()) out.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    language.remove_prefix(colon + 1);
  }
  if (!out.empty()) return out;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string_view v = env(name);
    if (!v.empty()) {
      out.emplace_back(v);
      break;
    }
  }
  return out;
}

bool systemPrefersChinese() {
  auto languages = preferredSystemLanguages();
  if (languages.empty()) return true;
  const std::string& first = languages.front();
  if (first == "C" || first == "POSIX" || first.starts_with("C.")) return false;
  return first.starts_with("zh");
}

}  // namespace quorvane
