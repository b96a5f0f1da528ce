#pragma once

#include <string_view>

#include "shared/quorvane_action.h"

namespace quorvane {

// sRGB, alpha 1.
struct BadgeColor {
  double red = 0, green = 0, blue = 0;
  bool operator==(const BadgeColor&) const = default;
};

namespace BadgePalette {
inline constexpr BadgeColor blue{0.04, 0.52, 1.00};
inline constexpr BadgeColor green{0.18, 0.68, 0.32};
inline constexpr BadgeColor slate{0.34, 0.36, 0.43};
inline constexpr BadgeColor teal{0.00, 0.65, 0.72};
inline constexpr BadgeColor gray{0.54, 0.55, 0.60};
inline constexpr BadgeColor purple{0.58, 0.30, 0.92};
inline constexpr BadgeColor ink{0.22, 0.26, 0.34};
inline constexpr BadgeColor steel{0.44, 0.48, 0.55};
inline constexpr BadgeColor navy{0.09, 0.35, 0.74};
inline constexpr BadgeColor forest{0.06, 0.49, 0.25};
inline constexpr BadgeColor brick{0.82, 0.28, 0.15};
inline constexpr BadgeColor amber{0.86, 0.52, 0.06};
// The menu's own two: capture and window items.
inline constexpr BadgeColor captureOrange{0.96, 0.52, 0.04};
inline constexpr BadgeColor windowIndigo{0.35, 0.34, 0.84};
}  // namespace BadgePalette

// The small coloured square a menu entry shows: a symbol in white on a colour. The key alone
// identifies a drawn badge, so different symbols or colours always get different keys.
struct MenuBadge {
  std::string_view symbol;
  BadgeColor color;
  std::string_view key;
  bool operator==(const MenuBadge&) const = default;
};

constexpr MenuBadge kindBadge(NewFileKind kind) {
  switch (kind) {
    case NewFileKind::markdown: return {"doc.text", BadgePalette::ink, "kind.md"};
    case NewFileKind::text: return {"doc.plaintext", BadgePalette::steel, "kind.txt"};
    case NewFileKind::word: return {"doc.richtext", BadgePalette::navy, "kind.docx"};
    case NewFileKind::excel: return {"tablecells", BadgePalette::forest, "kind.xlsx"};
    case NewFileKind::powerpoint: return {"rectangle.on.rectangle", BadgePalette::brick, "kind.pptx"};
    case NewFileKind::json: return {"curlybraces", BadgePalette::amber, "kind.json"};
    case NewFileKind::csv: return {"tablecells.badge.ellipsis", BadgePalette::forest, "kind.csv"};
  }
  return {};
}

}  // namespace quorvane
