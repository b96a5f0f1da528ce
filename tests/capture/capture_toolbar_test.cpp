// Where the toolbars go beside a selection, and what the bars hold.
#include "Quorvane/capture/capture_toolbar.h"

#include <gtest/gtest.h>

#include "tests/support/isolated_environment.h"

namespace quorvane {
namespace {

// A 1000 × 800 display; the toolbar is 600 × 50 and the sub-toolbar 300 × 30.
ToolbarFrames place(QRectF selection, CaptureTool tool = CaptureTool::none,
                    CaptureLaunchMode mode = CaptureLaunchMode::freeze) {
  return layoutToolbarFrames(mode, selection, tool, {1000, 800}, {600, 50}, {300, 30});
}

TEST(ToolbarLayout, ShownOnlyForFreezeSelectionsWiderAndHigherThanTwelve) {
  EXPECT_FALSE(place({100, 100, 12, 300}).toolbar);
  EXPECT_TRUE(place({100, 100, 13, 13}).toolbar);
  EXPECT_FALSE(place({100, 100, 400, 300}, CaptureTool::none, CaptureLaunchMode::ocr).toolbar);
  EXPECT_FALSE(layoutToolbarFrames(CaptureLaunchMode::freeze, std::nullopt, CaptureTool::none,
                                   {1000, 800}, {600, 50}, {300, 30}).toolbar);
}

TEST(ToolbarLayout, PlacementAtTheDisplayEdges) {
  struct Case {
    const char* name;
    QRectF selection;
    CaptureTool tool;
    QRectF toolbar;
    std::optional<QRectF> sub;
  };
  const Case cases[] = {
      // Right-aligned with the selection, 10 pt below it; the sub-toolbar under the toolbar.
      {"middle", {300, 100, 400, 300}, CaptureTool::rect, {100, 410, 600, 50}, QRectF(100, 466, 300, 30)},
      // Touching the bottom: above the selection, sub-toolbar above the toolbar.
      {"bottom", {300, 500, 400, 300}, CaptureTool::rect, {100, 440, 600, 50}, QRectF(100, 404, 300, 30)},
      // The whole height: inside, 12 pt below the top.
      {"full height", {300, 0, 400, 800}, CaptureTool::none, {100, 12, 600, 50}, std::nullopt},
      // The full height with a tool: the sub-toolbar would cross the top edge, so it goes below.
      {"full height with a tool", {300, 0, 400, 800}, CaptureTool::pen, {100, 12, 600, 50},
       QRectF(100, 68, 300, 30)},
      // A narrow selection at the left edge keeps 12 pt from it.
      {"left edge", {0, 100, 50, 50}, CaptureTool::none, {12, 160, 600, 50}, std::nullopt},
      {"right edge", {900, 100, 100, 50}, CaptureTool::none, {388, 160, 600, 50}, std::nullopt},
  };
  for (const Case& c : cases) {
    const ToolbarFrames frames = place(c.selection, c.tool);
    ASSERT_TRUE(frames.toolbar) << c.name;
    EXPECT_EQ(*frames.toolbar, c.toolbar) << c.name;
    EXPECT_EQ(frames.subToolbar, c.sub) << c.name;
  }
}

TEST(Toolbar, HoldsTheAIButtonOnlyWhenTheEngineIsOnAndNamesCtrl) {
  testing::IsolatedEnvironment env;
  QWidget parent;
  const CaptureToolbar withAI(&parent, {}, true);
  const CaptureToolbar without(&parent, {}, false);
  EXPECT_EQ(withAI.buttons().size(), 16u);
  EXPECT_EQ(without.buttons().size(), 15u);
  EXPECT_EQ(without.buttons().back()->toolTip().toStdString(), "Copy (↩ / Ctrl+C)");
  EXPECT_EQ(without.buttons()[0]->tag(), 1);
  EXPECT_EQ(without.buttons()[7]->tag(), 8);
  EXPECT_EQ(without.buttons()[8]->tag(), 0);
}

TEST(SubToolbar, RedactionSwapsColoursForStyles) {
  testing::IsolatedEnvironment env;
  QWidget parent;
  CaptureSubToolbar sub(&parent, {});
  parent.show();
  sub.show();
  sub.refresh(CaptureTool::redact, 0, 1, RedactStyle::mosaic);
  EXPECT_FALSE(sub.colorSwatches[0]->isVisible());
  EXPECT_TRUE(sub.redactStyleButtons[1]->isVisible());
  EXPECT_TRUE(sub.widthButtons[2]->isVisible());
  // One divider between the widths and the styles, not two side by side.
  EXPECT_FALSE(sub.colorDivider->isVisible());
  EXPECT_TRUE(sub.redactStyleDivider->isVisible());
  sub.refresh(CaptureTool::pen, 0, 1, RedactStyle::mosaic);
  EXPECT_TRUE(sub.colorSwatches[5]->isVisible());
  EXPECT_TRUE(sub.colorDivider->isVisible());
  EXPECT_FALSE(sub.redactStyleDivider->isVisible());
}

}  // namespace
}  // namespace quorvane
