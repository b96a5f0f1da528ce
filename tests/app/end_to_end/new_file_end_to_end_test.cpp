/*
 * Runs the built application against a private bus and X server and checks the files it creates
 * when the file manager's menu asks for a new document or a clipboard paste. A test starts the
 * application, hands it an action through sendToHost, then polls the target folder until the
 * result appears. Most tests also check that the fake file manager was asked to reveal that
 * result. The application must hold its bus name before an action is sent, except where the bus
 * itself can start it.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <filesystem>
#include <fstream>
#include <memory>
#include <signal.h>

#include "extension/nautilus/host_link.h"
#include "platform/desktop/reveal.h"
#include "shared/quorvane_action.h"
#include "tests/filetools/source_templates.h"
#include "tests/support/fake_file_manager.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/program_output.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quorvane_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_display.h"


namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::waitUntil;

// The application on a bus and an X server of the test's own, with a file manager that records
// what it is asked to reveal. Qt picks xcb, as it does on the desktop.
struct EndToEnd : ::testing::Test {
  // Members are built in this order and destroyed in reverse, so the environment outlives the
  // display and the bus, and the file manager comes after the bus it registers on. The application
  // is a local of each test and ends before all of them.
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  testing::ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
  testing::XvfbDisplay display;
  testing::SessionBus bus;
  testing::FakeFileManager fileManager;
  testing::TempDir folder;

  // A fatal failure here makes gtest skip the test body.
  void SetUp() override {
    ASSERT_TRUE(display.running());
    ASSERT_TRUE(bus.running());
    ASSERT_TRUE(fileManager.registered());
  }

  // EXPECT is used because ASSERT cannot appear in a function that returns a value; after a failed
  // wait the caller still gets the process.
  std::unique_ptr<testing::QuorvaneProcess> startApplication() {
    auto app = std::make_unique<testing::QuorvaneProcess>(std::vector<std::string>{"--login-item"});
    EXPECT_TRUE(bus.waitForName("local.quorvane", 60s)) << app->output();
    EXPECT_TRUE(app->waitForOutput("Quorvane is running", 60s)) << app->output();
    return app;
  }

  // Files' side of a menu choice: the extension's hand-off, which reads the token itself.
  void choose(QuorvaneAction::Case action) { sendToHost(QuorvaneAction{std::move(action)}); }

  // `calls` counts from 1 and includes earlier reveals: revealed(second, 2) waits for two calls
  // and compares shown()[1]. The size test comes first, so a timeout never indexes past the end.
  bool revealed(const fs::path& file, std::size_t calls) {
    return waitUntil([&] { return fileManager.shown().size() >= calls; }, 30000) &&
           fileManager.shown()[calls - 1] == QStringList{fileURI(file)};
  }
};

TEST_F(EndToEnd, NewMarkdownFileFromTheFileManagerMenu) {
  auto app = startApplication();
  const fs::path first = folder / "未命名文档.md";
  const fs::path second = folder / "未命名文档 2.md";

  choose(QuorvaneAction::NewFile{NewFileKind::markdown, folder.path()});
  ASSERT_TRUE(waitUntil([&] { return fs::exists(first); }, 30000)) << app->output();
  EXPECT_TRUE(revealed(first, 1));
  // Changes the first file so that a second request overwriting it would show.
  std::ofstream(first) << "my notes";

  // The plain name is now taken, so this request has to give the name ending in " 2".
  choose(QuorvaneAction::NewFile{NewFileKind::markdown, folder.path()});
  ASSERT_TRUE(waitUntil([&] { return fs::exists(second); }, 30000)) << app->output();
  EXPECT_TRUE(revealed(second, 2));
  EXPECT_EQ(readFile(first), "my notes");
  EXPECT_EQ(readFile(second), readFile(testing::sourceTemplates() / "blank.md"));
  EXPECT_EQ(app->count("Dispatching newFile"), 2u);
  EXPECT_TRUE(app->running());
}

// Requests that reach the application just as it quits when idle are served all the same,
// by it or by the next instance the bus starts. Each round sends a new-file request, waits
// until it is served, and sends the next one around the moment of the idle exit (0.35 s later).
TEST_F(EndToEnd, RequestsSentWhileTheApplicationQuitsAreServed) {
  fs::create_directories(env.sharedFolder());
  std::ofstream(env.sharedFolder() / "preferences.json")
      << R"({"menuBarResident": false, "enableCaptureHotkeys": false, "enableWindowHotkeys": false,)"
      << R"( "showToastHUD": false})";
  // Lets the bus start a new instance when a request arrives and nobody owns the name.
  bus.installApplicationService();
  auto app = startApplication();  // makes the token; it quits once idle
  // The instance running at the end may be one the bus started, which `app` does not control.
  // Declared after `app`, this is destroyed first, also when an ASSERT leaves the test early.
  struct Stop {
    testing::SessionBus& bus;
    ~Stop() {
      // kill() with zero or a negative pid would signal a whole process group, hence the check.
      if (const auto pid = bus.ownerPid("local.quorvane"); pid && *pid > 0) ::kill(*pid, SIGTERM);
      bus.waitForNameGone("local.quorvane", 30s);
    }
  } stop{bus};

  int sent = 0;
  // Counts the .md files; each comparison adds 0 or 1.
  auto created = [&] {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) files += entry.path().extension() == ".md";
    return files;
  };
  // 21 rounds from 250 to 450 ms in steps of 10, on both sides of the 350 ms idle exit, with two
  // requests each: 42 files in all.
  for (int delay = 250; delay <= 450; delay += 10) {
    choose(QuorvaneAction::NewFile{NewFileKind::markdown, folder.path()});
    ++sent;
    // Each request must add one file before the next is sent; a lost one leaves the count short
    // until the wait times out.
    ASSERT_TRUE(waitUntil([&] { return created() == sent; }, 30000)) << "after a delay of " << delay << " ms";
    // The delay starts once the file has been seen, so it roughly follows the moment the
    // application became idle.
    testing::spinEventLoop(delay);
    choose(QuorvaneAction::NewFile{NewFileKind::markdown, folder.path()});
    ++sent;
    ASSERT_TRUE(waitUntil([&] { return created() == sent; }, 30000)) << "sent " << delay << " ms after one was served";
  }
}

std::string encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(QImageWriter(&buffer, format).write(image)) << format;
  return bytes.toStdString();
}

// Another program owns the clipboard with one image type, as a screenshot tool or a viewer would.
struct ClipboardOwner {
  // An X selection is served by its owner on request, so xclip has to keep running; -quiet keeps
  // it in the foreground. The constructor returns once TARGETS lists the type, or a paste could
  // come before the clipboard is owned.
  ClipboardOwner(const fs::path& file, const std::string& type)
      : program({"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", file.string()}) {
    EXPECT_TRUE(waitUntil([&] {
      return testing::programOutput({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"})
                 .find(type) != std::string::npos;
    }));
  }
  testing::BackgroundProgram program;
};

TEST_F(EndToEnd, ImageOnTheClipboardSavedAsPNG) {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const std::string png = encoded(image, "png");
  testing::TempDir source;
  ClipboardOwner owner(source.write("shot.png", png), "image/png");

  auto app = startApplication();
  // Occupies the default name, so the paste must choose "Clipboard Image 2.png" and leave this
  // file alone.
  folder.write("Clipboard Image.png", "an earlier one");
  choose(QuorvaneAction::PasteClipboardFile{folder.path()});
  const fs::path saved = folder / "Clipboard Image 2.png";
  // A file can be visible before its contents are written, so its size is checked as well.
  ASSERT_TRUE(waitUntil([&] { return fs::exists(saved) && fs::file_size(saved) > 0; }, 30000))
      << app->output();
  EXPECT_TRUE(revealed(saved, 1));
  // A PNG must arrive byte for byte, not encoded again. Comparing inside EXPECT_TRUE keeps binary
  // data out of a failure message.
  EXPECT_TRUE(readFile(saved) == png);
  EXPECT_EQ(readFile(folder / "Clipboard Image.png"), "an earlier one");
}

TEST_F(EndToEnd, AnImageOfferedOnlyAsJPEGOrBMPIsSavedAsPNG) {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setPixelColor(0, 0, Qt::red);
  testing::TempDir source;
  auto app = startApplication();
  const std::pair<const char*, const char*> types[] = {{"image/jpeg", "jpeg"}, {"image/bmp", "bmp"}};
  std::size_t n = 0;
  for (const auto& [type, format] : types) {
    // A new owner in each round, so only one image type is offered at a time.
    ClipboardOwner owner(source.write(std::string("copied.") + format, encoded(image, format)), type);
    choose(QuorvaneAction::PasteClipboardFile{folder.path()});
    // ++n is evaluated before either name is built: the first round expects "Clipboard Image.png",
    // the second "Clipboard Image 2.png".
    const fs::path saved = folder / (++n == 1 ? std::string("Clipboard Image.png") : "Clipboard Image " + std::to_string(n) + ".png");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(saved) && fs::file_size(saved) > 0; }, 30000))
        << type << "\n" << app->output();
    EXPECT_TRUE(revealed(saved, n));
    QImage back;
    // Naming the format makes Qt decode as PNG, so JPEG or BMP bytes merely stored under a .png
    // name fail here.
    ASSERT_TRUE(back.loadFromData(QByteArray::fromStdString(readFile(saved)), "PNG")) << type;
    // Only the size is compared, because JPEG is lossy and need not keep exact colours.
    EXPECT_EQ(back.size(), image.size()) << type;
  }
}

}  // namespace
}  // namespace quorvane
