/*
 * Checks the translation overlay at two levels: the pure frame arithmetic that follows a height
 * hint, and a real controller whose widgets are driven by key events and clicks. The window tests
 * share a fixture that records close callbacks and the texts handed to the ask handler.
 * Environment, preferences and server have to be ready before the controller is opened, because
 * opening it with text starts a translation run at once.
 */
#include "Quorvane/textrecognition/translate_overlay_window_controller.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>

#include "Quorvane/textrecognition/immersive_translate_view.h"
#include "Quorvane/textrecognition/immersive_translate_view_model.h"
#include "shared/preferences_store.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/local_http_server.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

TEST(OverlayResize, FollowsTheHintWithinTheVisibleFrame) {
  const PlacementRect visible{0, 0, 1440, 900};
  struct Case {
    const char* name;
    PlacementRect frame;
    double hint;
    std::optional<PlacementRect> expected;
  };
  // Frames have their origin at the bottom left, so keeping the top edge means moving y. With y
  // 400 and height 300 the top is 700, and a hint of 313 gives y = 700 - 313 = 387. In the last
  // case the top of 1000 is first brought down to 900 - 12 = 888, hence y = 488.
  const Case cases[] = {
      {"12 points more is no change", {100, 400, 500, 300}, 312, std::nullopt},
      {"12 points less is no change", {100, 400, 500, 300}, 288, std::nullopt},
      {"13 points more keeps the top", {100, 400, 500, 300}, 313, PlacementRect{100, 387, 500, 313}},
      {"never below 220", {100, 400, 500, 300}, 50, PlacementRect{100, 480, 500, 220}},
      {"never above 68 % of the visible height", {100, 250, 500, 300}, 5000, PlacementRect{100, 12, 500, 612}},
      {"kept 12 points above the bottom", {100, 20, 500, 300}, 400, PlacementRect{100, 12, 500, 400}},
      {"kept 12 points below the top", {100, 700, 500, 300}, 400, PlacementRect{100, 488, 500, 400}},
  };
  for (const auto& c : cases) {
    // An empty optional means the window is left as it is; a difference of up to 12 points in
    // either direction counts as no change.
    EXPECT_EQ(resizedOverlayFrame(c.frame, 0, c.hint, visible), c.expected) << c.name;
  }
  // The title bar is added to the content's height.
  EXPECT_EQ(resizedOverlayFrame({0, 400, 500, 330}, 30, 400, visible), (PlacementRect{0, 300, 500, 430}));
  // A visible frame too low for both bounds: the bottom line wins.
  EXPECT_EQ(resizedOverlayFrame({0, 0, 500, 100}, 0, 220, {0, 0, 800, 200}), (PlacementRect{0, 12, 500, 136}));
  // The ceiling is 68 % of the visible height, 0.68 * 900 = 612, and the floor is 220. On a height
  // of 200 the ceiling is 136, below the floor, and the ceiling wins.
  EXPECT_EQ(overlayContentHeight(5000, 900), 612);
  EXPECT_EQ(overlayContentHeight(100, 900), 220);
  EXPECT_EQ(overlayContentHeight(300, 200), 136);
}

struct Overlay : ::testing::Test {
  testing::IsolatedEnvironment env;
  int closes = 0;
  std::vector<std::string> asked;

  // The callbacks capture the fixture, which outlives the controllers because the tests hold them
  // in locals. Without withAskAI the handler stays empty, which is a case of its own for the
  // button's visibility.
  std::unique_ptr<TranslateOverlayWindowController> open(std::optional<std::string> text, bool withAskAI = true) {
    TranslateOverlayWindowController::AskAIHandler ask;
    if (withAskAI) ask = [this](const std::string& t) { asked.push_back(t); };
    auto c = std::make_unique<TranslateOverlayWindowController>(std::move(text), ask,
                                                                [this](FeatureWindowController*) { ++closes; });
    c->show();
    return c;
  }
};

TEST_F(Overlay, WithoutTextItOpensReadyForTyping) {
  // A missing text and an empty one must behave alike: both lead to input mode.
  for (std::optional<std::string> text : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    auto c = open(text);
    EXPECT_EQ(c->window()->windowTitle(), "Immersive Translation");
    EXPECT_EQ(c->window()->minimumSize(), QSize(400, 220));
    EXPECT_TRUE(c->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    auto& view = c->view();
    EXPECT_TRUE(view.inputField()->isVisible());
    EXPECT_EQ(view.inputField()->placeholderText(), "Type text to translate (Return)…");
    EXPECT_FALSE(view.translateButton()->isEnabled());
    view.inputField()->setText("  ");
    EXPECT_FALSE(view.translateButton()->isEnabled());
    view.inputField()->setText("hello");
    EXPECT_TRUE(view.translateButton()->isEnabled());
  }
  // Spaces are a text: a translation of nothing, not input mode.
  auto c = open("   ");
  EXPECT_FALSE(c->view().inputField()->isVisible());
  EXPECT_TRUE(c->viewModel().lines().empty());
}

TEST_F(Overlay, EscapeClosesAndStopsTheRun) {
  auto c = open("one\ntwo");
  EXPECT_TRUE(c->viewModel().isTranslating());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Delivered synchronously, so the close callback has already run when the next line reads the
  // counter.
  QCoreApplication::sendEvent(c->window(), &escape);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(c->window()->isVisible());
}

TEST_F(Overlay, AskAIOnlyWhenTheEngineIsOnAndItHandsOverTheSources) {
  // Opened before the preference is saved, so it shows the default state; the later windows need
  // the save to come first.
  auto off = open("hello");
  EXPECT_FALSE(off->view().askAIButton()->isVisible());
  QuorvanePreferences prefs;
  prefs.ai.enabled = true;
  ASSERT_TRUE(PreferencesStore::shared().save(prefs).has_value());
  auto none = open("hello", false);
  EXPECT_FALSE(none->view().askAIButton()->isVisible());
  auto on = open("first\nsecond");
  ASSERT_TRUE(on->view().askAIButton()->isVisible());
  on->view().askAIButton()->click();
  // The handler is called once with both lines joined by a newline, not once per line.
  EXPECT_EQ(asked, std::vector<std::string>{"first\nsecond"});
}

TEST_F(Overlay, LinesFillInFromTheEndpointAndRetryRecoversAFailure) {
  // Atomic because the server reads it on its own thread while the test changes it.
  std::atomic<int> status{503};
  testing::LocalHttpServer server([&](httplib::Server& s, testing::LocalHttpServer&) {
    s.Get("/translate_a/single", [&](const httplib::Request& req, httplib::Response& res) {
      res.status = status.load();
      // The query is echoed in angle brackets, so 你好 comes back as <你好> and can't be mistaken for
      // the untranslated source. The body is the same under 503, which leaves the status alone to
      // cause the failure.
      res.set_content("[[[\"<" + req.get_param_value("q") + ">\",\"x\"]]]", "application/json");
    });
  });
  testing::ScopedEnv base("QUORVANE_TRANSLATE_BASE", server.url(""));
  auto c = open("你好\n世界");
  auto& model = c->viewModel();
  auto& view = c->view();
  ASSERT_TRUE(testing::waitUntil([&] { return !model.isTranslating(); }, 20000));
  EXPECT_EQ(model.failedCount(), 2u);
  ASSERT_TRUE(view.statusLabel());
  EXPECT_EQ(view.statusLabel()->text(), "2 failed");
  EXPECT_TRUE(view.retryButton()->isVisible());
  EXPECT_FALSE(view.copyTranslationButton()->isEnabled());

  status = 200;
  // The click has to set isTranslating before it returns; otherwise the wait below would end at
  // once and read the old failure count.
  view.retryButton()->click();
  ASSERT_TRUE(testing::waitUntil([&] { return !model.isTranslating(); }, 20000));
  EXPECT_EQ(model.failedCount(), 0u);
  EXPECT_EQ(model.lines()[0].translated, "<你好>");
  EXPECT_EQ(model.lines()[1].translated, "<世界>");
  // With no failure to report there is no label at all; copying brings one back.
  EXPECT_EQ(view.statusLabel(), nullptr);
  EXPECT_TRUE(view.copyTranslationButton()->isEnabled());
  view.copyTranslationButton()->click();
  EXPECT_EQ(view.statusLabel()->text(), "Copied");
}

}  // namespace
}  // namespace quorvane
