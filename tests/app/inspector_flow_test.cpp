// The dispatcher's inspect case: one window per request, kept until it closes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <filesystem>

#include "Quorvane/ui/activation.h"
#include "Quorvane/filetools/file_inspector_window.h"
#include "platform/desktop/reveal.h"
#include "tests/app/delegate_harness.h"
#include "tests/filetools/inspector_test_files.h"
#include "tests/support/fake_file_manager.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::waitUntil;

// The bus and its file manager come before the delegate, so reveals reach the fake.
struct InspectorSurroundings {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  testing::SessionBus bus;
  testing::FakeFileManager fileManager;
};

// Base classes are built from left to right and destroyed in reverse, so the surroundings exist
// before the harness and outlive it. Reordering the bases would break that.
struct InspectorFlow : ::testing::Test, InspectorSurroundings, testing::DelegateHarness {
  testing::TempDir folder;

  FileInspectorWindowController* inspector(std::size_t index) {
    return delegate->inspectorControllers.at<FileInspectorWindowController>(index);
  }
  // Deferred deletions are not handled by ordinary event processing at every loop level, so they
  // are flushed here by hand. The QPointer turns null once the controller is really destroyed.
  static bool released(const QPointer<FileInspectorWindowController>& controller) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return controller.isNull();
  }
};

TEST_F(InspectorFlow, EachRequestOpensItsOwnWindowUntilItCloses) {
  // With these three features off, nothing but the inspector windows should hold back the idle
  // exit checked at the end.
  prefs.menuBarResident = prefs.enableCaptureHotkeys = prefs.enableWindowHotkeys = false;
  testing::writeBytes(folder / "project" / "a", 10);
  const QuorvaneAction request{QuorvaneAction::Inspect{{folder / "project"}}};
  delegate->performAction(request);
  // The same request a second time must not reuse the first window: two controllers are listed,
  // each with its own view model.
  delegate->performAction(request);
  ASSERT_EQ(delegate->inspectorControllers.size(), 2u);
  QPointer<FileInspectorWindowController> first = inspector(0), second = inspector(1);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->viewModel(), second->viewModel());
  EXPECT_TRUE(first->window()->isVisible());
  EXPECT_EQ(first->window()->windowTitle(), "Inspector — project");
  EXPECT_EQ(activationPolicy(), ActivationPolicy::regular);
  EXPECT_TRUE(first->viewModel()->hasScanTask());

  // Closing takes the controller off the list at once, but the object itself is deleted later,
  // which is why its release is waited for separately.
  first->close();
  EXPECT_EQ(delegate->inspectorControllers.size(), 1u);
  EXPECT_TRUE(delegate->inspectorControllers.contains(second));
  EXPECT_FALSE(delegate->lifecycle().idleExitPending());  // the other window is still open
  EXPECT_TRUE(waitUntil([&] { return released(first); }));

  second->close();
  EXPECT_TRUE(delegate->inspectorControllers.empty());
  EXPECT_TRUE(delegate->lifecycle().idleExitPending());
}

TEST_F(InspectorFlow, ClickingARowShowsItsItemInTheFileManager) {
  testing::writeBytes(folder / "big.bin", 2000);
  testing::writeBytes(folder / "small.txt", 10);
  delegate->performAction(QuorvaneAction{QuorvaneAction::Inspect{{folder / "big.bin", folder / "small.txt"}}});
  auto* controller = inspector(0);
  ASSERT_TRUE(controller);
  // The scan runs on after the window opens, so the rows are read only once it has finished.
  ASSERT_TRUE(waitUntil([&] { return !controller->viewModel()->isScanning(); }));
  const auto rows = controller->view()->rows();
  ASSERT_EQ(rows.size(), 2u);
  // Row 1 is small.txt, with 10 bytes against the 2000 of big.bin, and it is also second in the
  // request.
  rows[1]->click();
  // The reveal travels over the session bus, so the fake file manager hears of it some time after
  // the click.
  ASSERT_TRUE(waitUntil([&] { return !fileManager.shown().empty(); }));
  EXPECT_EQ(fileManager.shown().back(), QStringList{fileURI(folder / "small.txt")});
}

}  // namespace
}  // namespace quorvane
