/*
 * Limits text to a number of graphemes and flags a cut when the kept part has fewer bytes than the
 * whole.
 */
#include "Quorvane/ai/outside_text.h"

#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {

BoundedText boundOutsideText(std::string_view text, std::size_t maximum) {
  const std::string_view head = graphemePrefix(text, maximum);
  return {std::string(head), head.size() < text.size()};
}

// The number is written out in both languages and has to follow kLongestOutsideText.
std::string outsideTextCutNotice() {
  return localized("文字过长，仅发送开头部分（最多 20000 字）。",
                   "This text is long: only its beginning was sent (up to 20,000 characters).");
}

}  // namespace quorvane
