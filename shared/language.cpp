#include "shared/language.h"

#include <cstdlib>
#include <string_view>

namespace quorvane {
namespace {

std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

// Calls `take(language)` for each preferred language in order until it returns false.
template <typename Take>
void forEachPreferredLanguage(Take&& take) {
  std::string_view language = env("LANGUAGE");
  bool any = false;
  while (!language.empty()) {
    auto colon = language.find(':');
    auto entry = language.substr(0, colon);
    if (!entry.empty()) {
      any = true;
      if (!take(entry)) return;
    }
    if (colon == std::string_view::npos) break;
    language.remove_prefix(colon + 1);
  }
  if (any) return;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string_view v = env(name);
    if (!v.empty()) {
      take(v);
      return;
    }
  }
}

}  // namespace

std::vector<std::string> preferredSystemLanguages() {
  std::vector<std::string> out;
  forEachPreferredLanguage([&](std::string_view language) {
    out.emplace_back(language);
    return true;
  });
  return out;
}

// Runs for every bilingual text: only the first language is looked at, nothing is copied.
bool systemPrefersChinese() {
  std::string_view first;
  bool found = false;
  forEachPreferredLanguage([&](std::string_view language) {
    first = language;
    found = true;
    return false;
  });
  if (!found) return true;
  if (first == "C" || first == "POSIX" || first.starts_with("C.")) return false;
  return first.starts_with("zh");
}

}  // namespace quorvane
