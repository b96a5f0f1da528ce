#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// The most characters of outside text (a selection, a Services text, recognised text) that go
// into one AI prompt, as for a translation.
inline constexpr std::size_t kLongestOutsideText = 20000;

struct BoundedText {
  std::string text;
  bool cut = false;
};

// The first `maximum` characters of `text`; reads no further than that.
BoundedText boundOutsideText(std::string_view text, std::size_t maximum = kLongestOutsideText);

// What a window says when the text it sent was cut.
std::string outsideTextCutNotice();

}  // namespace quorvane
