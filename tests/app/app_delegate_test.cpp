// GLib first: its headers use names that Qt defines as macros (signals).
#include <gio/gio.h>

#include "Quorvane/app/app_delegate.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <filesystem>
#include <atomic>
#include <latch>
#include <mutex>
#include <sched.h>
#include <thread>

#include "Quorvane/ui/activation.h"
#include "Quorvane/app/dbus_doors.h"
#include "Quorvane/app/status_bar_controller.h"
#include "Quorvane/ui/toast_hud.h"
#include "Quorvane/textrecognition/immersive_translate_view_model.h"
#include "Quorvane/textrecognition/translate_overlay_window_controller.h"
#include "shared/ipc_auth_token.h"
#include "tests/app/delegate_harness.h"
#include "tests/support/fake_file_manager.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/isolated_environment.h"
#include "tests/support/local_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/support/session_bus.h"

namespace quorvane {
namespace {

using std::chrono::milliseconds;
using testing::waitUntil;

// Whether a deleteLater() has gone through (the tests run outside any exec() loop).
template <typename T>
bool released(const QPointer<T>& object) {
  // Processing events outside exec() does not carry out deferred deletions, so they are sent by
  // hand before the pointer is looked at.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return object.isNull();
}

// Members are built in this order: the private directories and the bus exist before the toast and
// the delegate that depend on them. The lambdas read `prefs` when they are called, so a test can
// change a setting after the delegate was built and have it take effect.
struct Delegate : ::testing::Test {
  testing::IsolatedEnvironment env;
  testing::ScopedEnv language{"LANGUAGE", "en"};
  // A bus of the test's own with a stand-in file manager, so a reveal never starts the real Files.
  testing::SessionBus bus;
  testing::FakeFileManager fileManager;
  testing::LogCapture log;
  // The delegate and the toast take their time from this clock, which advance() moves, so a test
  // can stop one millisecond short of a deadline.
  testing::FakeScheduler clock;
  QuorvanePreferences prefs;
  int terminated = 0;
  ToastHUD toast{{.scheduler = &clock,
                  .noticesEnabled = [this] { return prefs.showToastHUD; },
                  .reduceMotion = [] { return true; }}};
  std::unique_ptr<ZandrellAppDelegate> delegate = std::make_unique<ZandrellAppDelegate>(
      ZandrellAppDelegate::Environment{.scheduler = &clock,
                                       .preferences = [this] { return prefs; },
                                       .toast = &toast,
                                       .terminate = [this] { ++terminated; }});

  // The order matters: the delegate goes first, then the pool finishes its tasks, then the loop
  // delivers what those tasks posted to this thread. This happens while the toast, the clock and
  // the directories still exist, since members are destroyed after this body.
  ~Delegate() override {
    delegate.reset();
    QThreadPool::globalInstance()->waitForDone();
    testing::spinEventLoop(20);
  }

  // With residence and both groups of hotkeys off, nothing keeps the application running once its
  // windows and notices are gone.
  void notResident() { prefs.menuBarResident = prefs.enableCaptureHotkeys = prefs.enableWindowHotkeys = false; }

  std::string url(QuorvaneAction::Case action) {
    // The token comes from the isolated directory, and the receiving side checks against the same
    // one, so URLs made here are accepted.
    auto token = IPCAuthToken::shared().loadOrCreate();
    return *QuorvaneAction{std::move(action)}.makeURL(*token);
  }
};

TEST_F(Delegate, StartUpPreparesTheSupportFilesAndShowsThePreferences) {
  delegate->applicationWillFinishLaunching(false, false);
  delegate->applicationDidFinishLaunching();
  EXPECT_TRUE(std::filesystem::is_directory(env.sharedFolder() / "icons"));
  EXPECT_TRUE(std::filesystem::is_directory(env.sharedFolder() / "Templates"));
  EXPECT_EQ(std::filesystem::file_size(env.sharedFolder() / ".ipc_token"), 64u);
  // The window comes on a 150 ms timer, not during the launch: absent here, present once the clock
  // has moved.
  EXPECT_FALSE(delegate->preferencesWindow);
  clock.advance(milliseconds(150));
  ASSERT_TRUE(delegate->preferencesWindow);
  QWidget& window = *delegate->preferencesWindow;
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.windowTitle(), "Quorvane");
  EXPECT_EQ(window.minimumSize(), QSize(620, 480));
  EXPECT_EQ(window.size(), QSize(680, 560));
  EXPECT_EQ(activationPolicy(), ActivationPolicy::regular);
}

// The scheduling of every shared pool thread, seen from tasks that run on all of them at once.
std::vector<int> poolThreadPolicies() {
  QThreadPool& pool = *QThreadPool::globalInstance();
  // Not waitForDone(): it would end the threads this is about.
  EXPECT_TRUE(testing::waitUntil([&] { return pool.activeThreadCount() == 0; }));
  const int threads = pool.maxThreadCount();
  // Holds the tasks back until as many have started as the pool has threads. With four threads,
  // four tasks must be running at once, so no thread can serve two of them while another goes
  // unchecked. The pool has to be idle first, or a busy thread would delay the release.
  std::latch allRunning(threads);
  std::mutex mutex;
  std::vector<int> policies;
  for (int i = 0; i < threads; ++i) {
    pool.start([&] {
      allRunning.arrive_and_wait();  // each task holds its own thread
      std::lock_guard lock(mutex);
      // On Linux a zero argument asks about the calling thread, which is why the query has to run
      // inside the task.
      policies.push_back(::sched_getscheduler(0));
    });
  }
  // The tasks refer to locals of this function, so it must not return before they finish.
  pool.waitForDone();
  return policies;
}

TEST_F(Delegate, StartUpWorkLeavesTheSharedThreadsAtNormalPriority) {
  delegate->applicationWillFinishLaunching(true, false);
  delegate->applicationDidFinishLaunching();
  clock.advance(milliseconds(1000));  // the symbol prewarm starts
  // A later flow (a merge, an inspector scan) must not land on a thread left at idle priority.
  for (int policy : poolThreadPolicies()) EXPECT_EQ(policy, SCHED_OTHER);
}

TEST_F(Delegate, LoginLaunchNotResidentQuitsWithoutAWindow) {
  notResident();
  delegate->applicationWillFinishLaunching(true, false);
  delegate->applicationDidFinishLaunching();
  // The quit is due after 500 ms: nothing at 499, and one more millisecond brings it.
  clock.advance(milliseconds(499));
  EXPECT_EQ(terminated, 0);
  clock.advance(milliseconds(1));
  EXPECT_EQ(terminated, 1);
  EXPECT_FALSE(delegate->preferencesWindow);
}

TEST_F(Delegate, ClosingThePreferencesReturnsToTheBackground) {
  delegate->showPreferences();
  QPointer<QWidget> window = delegate->preferencesWindow.data();
  window->close();
  EXPECT_FALSE(delegate->preferencesWindow);
  EXPECT_TRUE(window);  // released later, not inside its own close handler
  EXPECT_EQ(activationPolicy(), ActivationPolicy::accessory);
  EXPECT_TRUE(waitUntil([&] { return released(window); }));

  // The first half ran with the default preferences; now nothing keeps the application resident,
  // so the same close starts the idle countdown of 350 ms.
  notResident();
  delegate->showPreferences();
  delegate->preferencesWindow->close();
  EXPECT_TRUE(delegate->lifecycle().idleExitPending());
  clock.advance(milliseconds(350));
  EXPECT_EQ(terminated, 1);
}

TEST_F(Delegate, ReopenCreatesThePreferencesAgain) {
  delegate->showPreferences();
  delegate->preferencesWindow->close();
  testing::spinEventLoop(10);
  delegate->reopen();
  ASSERT_TRUE(delegate->preferencesWindow);
  EXPECT_TRUE(delegate->preferencesWindow->isVisible());
}

TEST_F(Delegate, CtrlWClosesTheActiveWindowAndCtrlQQuits) {
  delegate->installMainMenu();
  delegate->showPreferences();
  QWidget* window = delegate->preferencesWindow;
  // The shortcut acts on the active window, and activation arrives through the event loop, so wait
  // for it before sending the key.
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
  QKeyEvent closeKey(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
  QCoreApplication::sendEvent(window, &closeKey);
  EXPECT_FALSE(delegate->preferencesWindow);
  QKeyEvent quitKey(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
  QCoreApplication::sendEvent(qApp, &quitKey);
  EXPECT_EQ(terminated, 1);
}

using testing::answerNextAlert;

TEST_F(Delegate, TheRetryAlertReportsTheChoice) {
  // The answer is arranged before the call, since showRetryAlert() returns only after the alert
  // has been answered.
  answerNextAlert("Try Again");
  EXPECT_TRUE(delegate->showRetryAlert("Could Not Copy Image", "No space left", "Try Again"));
  answerNextAlert("Cancel");
  EXPECT_FALSE(delegate->showRetryAlert("Could Not Copy Image", "No space left", "Try Again"));
  EXPECT_EQ(activationPolicy(), ActivationPolicy::regular);
}

TEST_F(Delegate, TheHiddenFilesSwitchConfirmsThenReports) {
  // The memory backend keeps the toggle within this process, away from the settings of the
  // desktop.
  testing::ScopedEnv backend("GSETTINGS_BACKEND", "memory");
  // GLib aborts the process when settings are created for a schema that is not installed, so the
  // schema is looked up first and the test skipped without it.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gtk.gtk4.Settings.FileChooser", TRUE) : nullptr;
  if (!schema) GTEST_SKIP() << "GTK 4's settings schemas are not installed";
  g_settings_schema_unref(schema);

  answerNextAlert("Cancel");
  delegate->confirmToggleHiddenFiles();
  EXPECT_FALSE(toast.panel());
  answerNextAlert("Toggle");
  delegate->confirmToggleHiddenFiles();
  ASSERT_TRUE(toast.panel());
  EXPECT_EQ(toast.panel()->titleText(), "Hidden Files Setting Updated");
  EXPECT_EQ(toast.panel()->shownSubtitle(), "Hidden files are now shown in Files");
  EXPECT_EQ(testing::readFile(env.sharedFolder() / "hidden_files_state"), "1");
  EXPECT_EQ(delegate->lifecycle().activeBackgroundJobs(), 0);
}

TEST_F(Delegate, TheTrayMenuReachesTheDelegate) {
  delegate->wireStatusBar();
  StatusBarController::shared().onOpenPreferences();
  EXPECT_TRUE(delegate->preferencesWindow);
  StatusBarController::shared().onSelectionAI();
  ASSERT_TRUE(toast.panel());
  EXPECT_EQ(toast.panel()->titleText(), "Enable AI Engine in Preferences");
}

TEST_F(Delegate, EveryActionReachesItsDoor) {
  // The files named below do not exist: the test is about the actions arriving at their handlers,
  // which the log shows, and about failures still ending their jobs.
  const QuorvaneAction::Path dir = env.root();
  const std::vector<QuorvaneAction::Case> actions{
      QuorvaneAction::NewFile{NewFileKind::markdown, dir},
      QuorvaneAction::CustomNewFile{dir},
      QuorvaneAction::TemplateNewFile{"Plan.md", dir},
      QuorvaneAction::PasteClipboardFile{dir},
      QuorvaneAction::OpenWith{"nosuchtool", dir},
      QuorvaneAction::MoreCopy{MoreCopyMode::directoryTree, {dir / "missing"}},  // no notice
      QuorvaneAction::Inspect{{dir}},
      QuorvaneAction::AskCodex{{dir}},
      QuorvaneAction::StartCapture{CaptureLaunchMode::freeze},
      QuorvaneAction::ArrangeWindows{WindowArrangeAction::leftHalf},
      QuorvaneAction::AiBatchRename{{dir / "a.txt"}},
      QuorvaneAction::ToggleHiddenFiles{},
      QuorvaneAction::OpenSettings{},
      // Last, so its job is not running during the confirmation.
      QuorvaneAction::AiSummarize{dir / "a.txt"},
  };
  // -1 means that no alert was seen, which keeps a missing confirmation apart from one with no job
  // running.
  int jobsDuringTheAlert = -1;
  // The hidden-files confirmation is modal: answer it with Escape, that is "Cancel".
  QTimer closer;
  // The confirmation runs an event loop of its own inside performAction(), and the timer goes on
  // firing there; without it the loop over the actions would stay stuck.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      jobsDuringTheAlert = delegate->lifecycle().activeBackgroundJobs();
      modal->close();
    }
  });
  closer.start(20);
  for (const auto& action : actions) delegate->performAction({action});
  for (const char* name : {"newFile", "customNewFile", "templateNewFile", "pasteClipboardFile", "openWith",
                           "moreCopy", "inspect", "askCodex", "startCapture",
                           "arrangeWindows", "aiSummarize", "aiBatchRename", "toggleHiddenFiles",
                           "openSettings"}) {
    EXPECT_TRUE(log.contains(std::string("Dispatching ") + name)) << name;
  }
  EXPECT_EQ(jobsDuringTheAlert, 1);
  EXPECT_EQ(delegate->aiRenameControllers.size(), 1u);
  EXPECT_TRUE(delegate->preferencesWindow);
  // The failed open was the last to show a notice so far. The summary has not reported yet; once
  // the loop has run, its own notice takes the place of this one.
  EXPECT_EQ(toast.panel()->titleText(), "Could Not Open App");
  // Every counted job ended (the more-copy one and the summary on worker threads); the summary
  // of a missing file ends with its own notice.
  EXPECT_TRUE(waitUntil([&] { return delegate->lifecycle().activeBackgroundJobs() == 0; }));
  EXPECT_EQ(toast.panel()->titleText(), "Document Extraction Failed");

  // Recognition answers later, with its own notice.
  delegate->performAction({QuorvaneAction::OcrImages{{dir / "a.png"}}});
  EXPECT_TRUE(log.contains("Dispatching ocrImages"));
  EXPECT_TRUE(waitUntil([&] { return delegate->lifecycle().activeBackgroundJobs() == 0; }));
  EXPECT_EQ(toast.panel()->titleText(), "OCR Failed");
}

TEST_F(Delegate, OpenWithAnUnknownToolShowsTheOrangeNotice) {
  delegate->performAction({QuorvaneAction::OpenWith{"nosuchtool", env.root()}});
  ASSERT_TRUE(toast.panel());
  EXPECT_EQ(toast.panel()->titleText(), "Could Not Open App");
  EXPECT_EQ(toast.panel()->shownSubtitle(), "Application not found: nosuchtool");
}

TEST_F(Delegate, EveryHotkeyReachesItsDoor) {
  for (HotkeyID id : allHotkeyIDs) delegate->handleHotkey(id);
  // The selection is read asynchronously; with nothing selected the overlay opens empty.
  EXPECT_TRUE(waitUntil([&] { return delegate->translateControllers.size() == 1; }));
  // AI is off: the selection-AI shortcut only says so.
  ASSERT_TRUE(toast.panel());
  EXPECT_EQ(toast.panel()->titleText(), "Enable AI Engine in Preferences");
  EXPECT_TRUE(delegate->aiResultControllers.empty());
}

TEST_F(Delegate, SelectionAIWithAIOnOpensTheChatWithTheGreeting) {
  prefs.ai.enabled = true;
  delegate->askAIAboutSelection();
  EXPECT_TRUE(waitUntil([&] { return delegate->aiResultControllers.size() == 1; }));
  EXPECT_EQ(delegate->aiResultControllers.at<FeatureWindowController>(0)->window()->windowTitle(), "AI Chat");
}

TEST_F(Delegate, ServicesIgnoreBlankTextAndOpenTheirWindows) {
  // Blanks, a line break and a tab count as empty: neither list grows. The checks need no wait,
  // since the windows below are listed as soon as the calls return.
  delegate->handleTranslateService("  \n");
  delegate->handleAIChatService("\t");
  EXPECT_TRUE(delegate->translateControllers.empty());
  EXPECT_TRUE(delegate->aiResultControllers.empty());
  delegate->handleTranslateService(" hello ");
  delegate->handleAIChatService("what is this");
  ASSERT_EQ(delegate->translateControllers.size(), 1u);
  ASSERT_EQ(delegate->aiResultControllers.size(), 1u);
  EXPECT_EQ(delegate->translateControllers.at<FeatureWindowController>(0)->window()->windowTitle(),
            "Immersive Translation");
  EXPECT_EQ(delegate->aiResultControllers.at<FeatureWindowController>(0)->window()->windowTitle(),
            "AI Chat & Explain");
  EXPECT_EQ(activationPolicy(), ActivationPolicy::regular);
}

TEST_F(Delegate, AClosedFeatureWindowLeavesItsListAndIsReleasedLater) {
  notResident();
  delegate->handleTranslateService("hello");
  QPointer<FeatureWindowController> controller =
      delegate->translateControllers.at<FeatureWindowController>(0);
  ASSERT_TRUE(controller);
  EXPECT_TRUE(delegate->hasOpenWindows());
  controller->window()->close();
  EXPECT_TRUE(delegate->translateControllers.empty());
  EXPECT_TRUE(controller);  // not deleted inside its own close handler
  EXPECT_TRUE(delegate->lifecycle().idleExitPending());
  EXPECT_TRUE(waitUntil([&] { return released(controller); }));
  clock.advance(milliseconds(350));
  EXPECT_EQ(terminated, 1);
}

TEST_F(Delegate, AModalDialogCountsAsOpen) {
  notResident();
  QMessageBox alert(QMessageBox::Warning, "Quorvane", "Something else is asking");
  alert.setWindowModality(Qt::ApplicationModal);
  alert.show();
  ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
  EXPECT_TRUE(delegate->hasOpenWindows());
  delegate->returnToBackground();
  // The dialog is in none of the delegate's lists and still holds back the exit; quitting would
  // pull it away from the user.
  EXPECT_FALSE(delegate->lifecycle().idleExitPending());
  // The hidden-files confirmation does not stack on another alert, and counts nothing.
  delegate->confirmToggleHiddenFiles();
  EXPECT_EQ(delegate->lifecycle().activeBackgroundJobs(), 0);
  // No answer was arranged here, so a second alert would have blocked the call above; the first
  // one being still active shows that none came up.
  EXPECT_EQ(QApplication::activeModalWidget(), &alert);
  alert.close();
  EXPECT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
  delegate->returnToBackground();
  EXPECT_TRUE(delegate->lifecycle().idleExitPending());
}

TEST_F(Delegate, TheEndOfAClosingNoticeReturnsToTheBackground) {
  notResident();
  delegate->showClosingToast("File Created", "notes.md", "doc.badge.plus", SystemColor::green, 1.6);
  delegate->returnToBackground();
  EXPECT_FALSE(delegate->lifecycle().idleExitPending());  // a visible notice keeps us
  clock.advance(milliseconds(1600));
  // Moving the clock ends the notice's time, but the panel goes away through the event loop, hence
  // the wait.
  EXPECT_TRUE(waitUntil([&] { return !toast.panel(); }));
  // This comes from the notice's completion: no further call to returnToBackground() stands in
  // between.
  EXPECT_TRUE(delegate->lifecycle().idleExitPending());
  clock.advance(milliseconds(350));
  EXPECT_EQ(terminated, 1);
}

TEST_F(Delegate, ANoticeWithoutCompletionStillLetsTheApplicationQuit) {
  notResident();
  // Shown directly on the toast, so without a completion; the delegate has to learn in another way
  // that it has gone.
  toast.show("Recognizing Text Offline…", std::nullopt, "text.viewfinder", Qt::yellow, 1.0);
  delegate->returnToBackground();
  EXPECT_FALSE(delegate->lifecycle().idleExitPending());
  clock.advance(milliseconds(1000));
  EXPECT_TRUE(waitUntil([&] { return !toast.panel(); }));
  clock.advance(milliseconds(350));
  EXPECT_EQ(terminated, 1);
}

TEST_F(Delegate, HiddenNoticesRunTheirCompletionAtOnce) {
  notResident();
  prefs.showToastHUD = false;
  // With notices turned off there is no panel whose end could run the completion, so it runs
  // inside the call: neither the clock nor the event loop moves before the checks.
  delegate->showClosingToast("File Created", "notes.md", "doc.badge.plus", SystemColor::green, 1.6);
  EXPECT_FALSE(toast.panel());
  EXPECT_TRUE(delegate->lifecycle().idleExitPending());
}

// The doors over a real bus, called by a real client the way other programs call them.
struct Doors : Delegate {
  // Its handlers lead into the delegate, so TearDown() resets it while the fixture and the
  // delegate are still intact.
  std::unique_ptr<ApplicationDoors> doors;

  void SetUp() override {
    doors = std::make_unique<ApplicationDoors>(delegate->doorHandlers());
    ASSERT_EQ(doors->registerOnSessionBus(), ApplicationDoors::Registration::owned);
  }
  void TearDown() override { doors.reset(); }

  // Runs gdbus while our event loop keeps serving the call.
  int call(const QString& method, const QStringList& arguments) {
    // Blocking in waitForFinished() would deadlock: gdbus waits for a reply that this very thread
    // has to produce. waitUntil() keeps the loop turning, for up to 20 seconds.
    QProcess gdbus;
    QStringList args{"call", "--session", "--dest", "local.quorvane", "--object-path", "/local/quorvane",
                     "--method", method};
    gdbus.start("gdbus", args + arguments);
    EXPECT_TRUE(waitUntil([&] { return gdbus.state() == QProcess::NotRunning; }, 20000));
    // 0 means that a reply came back, an error reply giving another code; it tells nothing about
    // whether the work is done, so the tests wait for that separately.
    return gdbus.exitCode();
  }
};

TEST_F(Doors, TheNameIsOwnedOnce) {
  ApplicationDoors second(delegate->doorHandlers());
  EXPECT_EQ(second.registerOnSessionBus(), ApplicationDoors::Registration::taken);
  EXPECT_TRUE(bus.nameHasOwner("local.quorvane"));
}

TEST_F(Doors, OneBatchIsServedInOrderWithOneBackgroundReturn) {
  // A well-formed request whose token has the right length of 64 characters but the wrong value,
  // placed first because a refusal must not stop the rest of the batch.
  const std::string bad = "quorvane://window?token=" + std::string(64, 'a') + "&op=left";
  const std::string first = url(QuorvaneAction::ArrangeWindows{WindowArrangeAction::rightHalf});
  const std::string second = url(QuorvaneAction::NewFile{NewFileKind::text, env.root()});
  const QString list = QString::fromStdString("['" + bad + "', '" + first + "', '" + second + "']");
  EXPECT_EQ(call("org.freedesktop.Application.Open", {list, "{}"}), 0);
  ASSERT_TRUE(waitUntil([&] { return log.contains("Dispatching newFile"); }));
  const std::string text = log.text();
  const auto rejected = text.find("Rejected unauthorized or invalid URL request");
  const auto arranged = text.find("Dispatching arrangeWindows");
  const auto created = text.find("Dispatching newFile");
  ASSERT_NE(rejected, std::string::npos);
  // find() gives npos, the largest value, for a missing line, so an absent arrangement fails the
  // second comparison instead of passing as merely late.
  EXPECT_LT(rejected, arranged);
  EXPECT_LT(arranged, created);
  // Three URLs came in one call, so the return to the background is due once for the batch, not
  // once for each URL.
  std::size_t returns = 0;
  for (auto at = text.find("Returning to the background"); at != std::string::npos;
       at = text.find("Returning to the background", at + 1)) {
    ++returns;
  }
  EXPECT_EQ(returns, 1u);
  // Neither a URL nor a token reaches the log.
  EXPECT_EQ(text.find("quorvane://"), std::string::npos);
  EXPECT_EQ(text.find(*IPCAuthToken::shared().read()), std::string::npos);
  EXPECT_EQ(text.find(std::string(64, 'a')), std::string::npos);
  EXPECT_TRUE(delegate->lifecycle().receivedURLRequest());
}

TEST_F(Doors, AnAnsweredCallIsNotLostToAPendingIdleExit) {
  notResident();
  struct Case {
    const char* method;
    QList<QVariant> arguments;
  };
  const Case cases[] = {
      {"org.freedesktop.Application.Open",
       {QStringList{QString::fromStdString(url(QuorvaneAction::ArrangeWindows{WindowArrangeAction::center}))},
        QVariantMap{}}},
      {"local.quorvane.Services.Translate", {QStringLiteral(" \n ")}},
      {"local.quorvane.Services.AIChat", {QString()}},
  };
  for (const auto& c : cases) {
    // Starts the 350 ms countdown that the call then has to cancel. The fake clock stands still
    // during the loop, so the exit cannot fire between the cases.
    delegate->returnToBackground();
    ASSERT_TRUE(delegate->lifecycle().idleExitPending()) << c.method;
    // A call from this process is answered at once; its work waits for the event loop.
    const QString method = QString::fromLatin1(c.method);
    // Splits the full name at its last dot: org.freedesktop.Application.Open becomes the interface
    // org.freedesktop.Application and the member Open.
    const qsizetype dot = method.lastIndexOf('.');
    QDBusMessage call = QDBusMessage::createMethodCall("local.quorvane", "/local/quorvane", method.left(dot),
                                                       method.mid(dot + 1));
    call.setArguments(c.arguments);
    ASSERT_EQ(QDBusConnection::sessionBus().call(call).type(), QDBusMessage::ReplyMessage) << c.method;
    // Taking the call must by itself have cancelled the countdown: the work has not run yet, and
    // an exit in between would lose a request the caller believes accepted.
    EXPECT_FALSE(delegate->lifecycle().idleExitPending()) << c.method;
    // Once served (the blank texts show nothing), the background rule decides again.
    EXPECT_TRUE(waitUntil([&] { return delegate->lifecycle().idleExitPending(); })) << c.method;
  }
  // The countdown of the last case is the one still running; those cancelled for the earlier cases
  // must not add a second quit.
  clock.advance(milliseconds(350));
  EXPECT_EQ(terminated, 1);
}

// A call the bus routed to us just before we quit reaches an instance that serves it: this one,
// when it was already on its way, or the next one, once the name is given up.
TEST_F(Doors, ARequestSentDuringTheQuitIsServed) {
  notResident();
  const std::string request = url(QuorvaneAction::ArrangeWindows{WindowArrangeAction::center});
  // Qt delivers calls only once the event loop has run after the bus was first used, as it has
  // long before any quit of the application.
  testing::spinEventLoop(50);
  // `failure` needs no lock: the thread writes it before it ends, and it is read after join().
  std::atomic<bool> answered = false;
  std::string failure;
  std::thread caller([&] {
    GError* error = nullptr;
    // A connection of its own to the same bus makes this a separate client, not a call that Qt
    // would hand over within the process.
    GDBusConnection* other = g_dbus_connection_new_for_address_sync(
        bus.address().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!other) {
      failure = error->message;
      g_error_free(error);
      return;
    }
    const char* uris[] = {request.c_str(), nullptr};
    // The blocking call sits on its own thread because the reply has to come from the main one.
    // The format turns the null-terminated array into a string array and adds an empty dictionary;
    // the call takes over the floating tuple.
    GVariant* reply = g_dbus_connection_call_sync(
        other, "local.quorvane", "/local/quorvane", "org.freedesktop.Application", "Open",
        g_variant_new("(^as@a{sv})", uris, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 20000, nullptr, &error);
    if (reply) {
      g_variant_unref(reply);
    } else {
      failure = error->message;
      g_error_free(error);
    }
    g_object_unref(other);
    answered = true;
  });
  // The call is on its way to this thread, which is busy until the quit begins.
  std::this_thread::sleep_for(milliseconds(500));
  int quits = 0;
  ASSERT_TRUE(waitUntil([&] { return answered.load(); }, 20000));
  caller.join();
  EXPECT_EQ(failure, "");
  ASSERT_TRUE(waitUntil([&] { return log.contains("Dispatching arrangeWindows"); }));
  EXPECT_EQ(quits, 0);
  EXPECT_TRUE(doors->ownsName());  // nobody took it meanwhile: this instance goes on

  // With nothing on its way the quit goes ahead, the name given up while the object still stands.
  doors->quitWhenDrained([&] { ++quits; });
  // Checked with no turn of the event loop in between: the name is released inside
  // quitWhenDrained(), while the callback may come later.
  EXPECT_FALSE(bus.nameHasOwner("local.quorvane"));
  ASSERT_TRUE(waitUntil([&] { return quits == 1; }));
}

TEST_F(Doors, ActivateReopens) {
  EXPECT_EQ(call("org.freedesktop.Application.Activate", {"{}"}), 0);
  ASSERT_TRUE(waitUntil([&] { return delegate->preferencesWindow && delegate->preferencesWindow->isVisible(); }));
}

TEST_F(Doors, ServicesReadTheStringTheyAreGiven) {
  // The blank request is sent first and answered without a window. By the time the second one has
  // opened its chat, the first has been served, so the empty list below is a real result and not a
  // matter of timing.
  EXPECT_EQ(call("local.quorvane.Services.Translate", {"  "}), 0);
  EXPECT_EQ(call("local.quorvane.Services.AIChat", {"explain this"}), 0);
  ASSERT_TRUE(waitUntil([&] { return delegate->aiResultControllers.size() == 1; }));
  EXPECT_TRUE(delegate->translateControllers.empty());
}

TEST_F(Doors, TranslateOpensTheOverlayAndItsLinesFillIn) {
  testing::LocalHttpServer server([](httplib::Server& s, testing::LocalHttpServer&) {
    // Answers with the queried text in angle brackets, so the result shows which line was sent in
    // which request.
    s.Get("/translate_a/single", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("[[[\"<" + req.get_param_value("q") + ">\"]]]", "application/json");
    });
  });
  testing::ScopedEnv base("QUORVANE_TRANSLATE_BASE", server.url(""));
  // gdbus parses the inner quotes as a string literal, which turns the backslash and n into a line
  // break: two lines, hence two translations.
  EXPECT_EQ(call("local.quorvane.Services.Translate", {"'Good morning.\\nSee you'"}), 0);
  ASSERT_TRUE(waitUntil([&] { return delegate->translateControllers.size() == 1; }));
  auto* overlay = static_cast<TranslateOverlayWindowController*>(
      delegate->translateControllers.at<FeatureWindowController>(0));
  const auto& model = overlay->viewModel();
  ASSERT_TRUE(waitUntil([&] { return !model.isTranslating(); }, 20000));
  ASSERT_EQ(model.lines().size(), 2u);
  EXPECT_EQ(model.lines()[0].translated, "<Good morning.>");
  EXPECT_EQ(model.lines()[1].translated, "<See you>");
  EXPECT_TRUE(overlay->window()->isVisible());
}

TEST_F(Doors, AnAlertDoesNotHoldTheCaller) {
  // The request opens a confirmation; the caller has its answer while it is still up.
  const std::string toggle = url(QuorvaneAction::ToggleHiddenFiles{});
  // Started by hand instead of through call(), which would sit in its own wait and could not be
  // watched alongside the alert.
  QProcess gdbus;
  gdbus.start("gdbus", {"call", "--session", "--dest", "local.quorvane", "--object-path", "/local/quorvane",
                        "--method", "org.freedesktop.Application.Open",
                        QString::fromStdString("['" + toggle + "']"), "{}"});
  bool answeredDuringTheAlert = false;
  int ticks = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (gdbus.state() == QProcess::NotRunning) answeredDuringTheAlert = true;
    // Without an answer the alert is closed after 250 ticks of 20 ms, about 5 seconds, so the test
    // fails rather than hangs.
    if (answeredDuringTheAlert || ++ticks > 250) modal->close();
  });
  poll.start(20);
  // Three things have to be over: the dispatch, the alert and the client. The log line alone can
  // appear while the confirmation is still up.
  ASSERT_TRUE(waitUntil([&] { return log.contains("Dispatching toggleHiddenFiles") && !QApplication::activeModalWidget() &&
                                     gdbus.state() == QProcess::NotRunning; },
                        20000));
  EXPECT_TRUE(answeredDuringTheAlert);
  EXPECT_EQ(gdbus.exitCode(), 0);
}

}  // namespace
}  // namespace quorvane
