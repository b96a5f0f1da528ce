/*
 * Renders a known line of text into a PNG, hands it to the running application as the file
 * manager's menu would, and looks for the recognised text from outside, through the window title
 * and the clipboard.
 */
#include <gtest/gtest.h>

#include "extension/nautilus/host_link.h"
#include "shared/quorvane_action.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/program_output.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quorvane_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_display.h"
#include "tests/textrecognition/rendered_text.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// Files' "ocr-images" choice for a PNG of known text: the built application opens the OCR window
// with that text (and, auto-copy being on, puts it on the clipboard first).
TEST(OCREndToEnd, AnImageChosenInFilesOpensTheOCRWindowWithItsText) {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  testing::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
  testing::XvfbDisplay display;
  ASSERT_TRUE(display.running());
  testing::SessionBus bus;
  ASSERT_TRUE(bus.running());
  testing::TempDir folder;
  const auto picture = folder / "known.png";
  ASSERT_TRUE(testing::renderLines({"Quarterly report ready"}).save(QString::fromStdString(picture.string()), "PNG"));

  testing::QuorvaneProcess app({"--login-item"});
  // The action travels over the bus, so the name must be owned before it is sent.
  ASSERT_TRUE(bus.waitForName("local.quorvane", 60s)) << app.output();
  ASSERT_TRUE(app.waitForOutput("Quorvane is running", 60s)) << app.output();
  sendToHost(QuorvaneAction{QuorvaneAction::OcrImages{{picture}}});

  EXPECT_TRUE(waitUntil([&] {
    // xdotool prints the ids of matching windows, so empty output means the window is not there
    // yet.
    return !testing::programOutput({"xdotool", "search", "--name", "OCR — known.png"}).empty();
  }, 60000)) << app.output();
  // Read once without polling, which relies on the copy being made before the window opens.
  const std::string clipboard = testing::programOutput({"xclip", "-o", "-selection", "clipboard"});
  // Matching only part of the line tolerates a misread last word.
  EXPECT_NE(clipboard.find("Quarterly report"), std::string::npos) << clipboard;
  EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace quorvane
