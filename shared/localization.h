#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// Whether user-visible texts are Chinese: the language setting of the current preferences,
// with "system" resolved from the locale environment. Evaluated at every call.
bool prefersChinese();

// The one way to build a bilingual text: chosen when the text is built.
inline std::string localized(std::string_view zh, std::string_view en) {
  return std::string(prefersChinese() ? zh : en);
}

}  // namespace quorvane
