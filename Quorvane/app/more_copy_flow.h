#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/filetools/merge_for_ai.h"

namespace quorvane {

class ZandrellAppDelegate;

// What the background step of a more-copy hands back: the tree text or the merge.
using MoreCopyOutcome = std::variant<std::string, AIMergeResult>;

struct MoreCopyNotice {
  std::string title;
  std::optional<std::string> subtitle;
  std::string_view symbol;
  SystemColor tint;
  double durationSeconds;
  bool operator==(const MoreCopyNotice&) const = default;
};

// The text that goes to the clipboard: nothing for an empty tree or a merge without files.
std::optional<std::string> moreCopyClipboardText(const MoreCopyOutcome& outcome);

// The notice that ends the flow; nothing for an empty tree. `copied`: the clipboard took the
// text (ignored when there was nothing to copy).
std::optional<MoreCopyNotice> moreCopyNotice(const MoreCopyOutcome& outcome,
                                             const std::vector<std::filesystem::path>& urls,
                                             bool copied);

// Puts plain text on the clipboard; false when the clipboard did not take it.
bool copyTextToClipboard(const std::string& text);

// The main-thread end of the flow: copy, then the notice or the return to the background.
void finishMoreCopy(ZandrellAppDelegate& delegate, const MoreCopyOutcome& outcome,
                    const std::vector<std::filesystem::path>& urls,
                    const std::function<bool(const std::string&)>& copy = copyTextToClipboard);

}  // namespace quorvane
