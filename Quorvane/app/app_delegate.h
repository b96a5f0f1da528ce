#pragma once

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Quorvane/app/app_lifecycle.h"
#include "Quorvane/app/controller_list.h"
#include "Quorvane/app/dbus_doors.h"
#include "Quorvane/ui/scheduler.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/app/writable_folder.h"
#include "Quorvane/capture/capture_trigger.h"
#include "Quorvane/capture/pinned_image_action.h"
#include "platform/log/logger.h"
#include "Quorvane/textrecognition/ocr_table.h"
#include "shared/hotkey_id.h"
#include "shared/preferences.h"
#include "shared/quorvane_action.h"

namespace quorvane {

class ClipboardGuard;
class OCRResultWindowController;
class ToastHUD;
struct CaptureOutcome;
struct CodexDraftMaterial;

// Translation and AI windows of one kind open at once; any text from outside may open one.
inline constexpr std::size_t kMaximumTextWindows = 8;

// Hands the heap's free pages back to the system once `controller` has been deleted.
void returnMemoryOnceGone(QObject* controller);

// The application's delegate: start-up, the background rules, the request doors and the
// dispatcher. Everything runs on the GUI thread.
//
// Where features plug in: each flow below is a member whose body lives in a file of its own,
// owned by the feature that fills it in; until then the body logs and goes no further.
//   new_file_flows.cpp      newFile, customNewFile, templateNewFile, pasteClipboardFile
//   more_copy_flow.cpp      moreCopy (directory tree, merge for AI)
//   inspector_flow.cpp      inspect and the inspector's close callback
//   recognition_flows.cpp   ocrImages, recognizeCapturedImage, showOCRResult
//   codex_flow.cpp          askCodex
//   capture_flows.cpp       capture outcomes and pinned images (copy, save, pin)
//   translate_flows.cpp     the translation overlay for a text, the selection or a capture
//   ai_flows.cpp            explain a text or a capture, the selection chat, summaries
// A flow that outlives its call holds a BackgroundJob from beginBackgroundJob() until it ends,
// ends with showClosingToast(...) or returnToBackground(), and keeps any window it opens in
// one of the controller lists below (released with removeClosedController).
class ZandrellAppDelegate final : public QObject, private LifecycleHost {
 public:
  struct Environment {
    Scheduler* scheduler = nullptr;                        // default: the GUI thread's
    std::function<QuorvanePreferences()> preferences;      // default: the preferences file
    ToastHUD* toast = nullptr;                             // default: ToastHUD::shared()
    std::function<void()> terminate;                       // default: leave the event loop
    // Where a screenshot goes, as a file dialog names it: asked again with the same dialog after
    // a failed write; nothing when the user cancels. Default: a save dialog proposing
    // `proposedName`.
    std::function<std::optional<QString>(const std::string& proposedName)> chooseSaveLocation;
  };

  ZandrellAppDelegate();
  explicit ZandrellAppDelegate(Environment environment);
  ~ZandrellAppDelegate() override;

  Logger logger{"local.quorvane", "app"};
  QPointer<QWidget> preferencesWindow;
  // The only owners of the feature windows: a window lives while its controller is listed.
  ControllerList newFileControllers;
  ControllerList inspectorControllers;
  ControllerList ocrControllers;
  ControllerList pinnedPanels;
  ControllerList translateControllers;
  ControllerList aiResultControllers;
  ControllerList aiRenameControllers;
  std::optional<std::filesystem::path> lastCodexWorkspace;

  // receivedURLRequest, launchedAsLoginItem, activeBackgroundJobs and the idle work item.
  AppLifecycle& lifecycle() { return *lifecycle_; }
  ToastHUD& toast() { return *toast_; }
  QuorvanePreferences preferences() const { return preferences_(); }

  // Launch. `forRequest`: started by the session bus for a call that is on its way.
  void applicationWillFinishLaunching(bool loginItem, bool forRequest);
  void applicationDidFinishLaunching();
  // The user opened the application again while it runs (the Activate door).
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  bool applicationShouldTerminateAfterLastWindowClosed();
  void windowWillClose(QWidget* window);

  void returnToBackground();
  // Quits the application (the Quit items and the last window's close).
  void quit() { terminate_(); }
  bool hasOpenWindows() const;
  void idleExitCheck();
  void showPreferences() override;
  void applyPreferencesChange(const QuorvanePreferences& preferences);
  void removeClosedController(QObject* controller, ControllerList& list);
  bool showRetryAlert(const std::string& title, const std::string& errorDescription,
                      const std::string& retryTitle);
  void installMainMenu();

  // Doors. `doorHandlers` binds the bus doors to this delegate (held weakly).
  ApplicationDoors::Handlers doorHandlers();
  // Reopen from outside: shows the preferences unless one of our windows is visible.
  void reopen();
  void handleIncomingURLs(const std::vector<std::string>& urls);
  void handleTranslateService(const std::string& text);
  void handleAIChatService(const std::string& text);
  void handleHotkey(HotkeyID id);
  void wireStatusBar();

  void performAction(const QuorvaneAction& action);
  void showErrorAlert(const std::string& title, const std::string& message);
  void openAIExplainWindow(const std::string& text, const std::string& title);
  // An AI result window with its own prompts (and a capture's image), brought up and started;
  // `notice` is said above its conversation.
  void openAIResultWindow(const std::string& title, const std::string& system, const std::string& user,
                          std::optional<std::string> imageBase64PNG,
                          std::optional<std::string> notice = std::nullopt);
  // Before another translation or AI window opens: at most kMaximumTextWindows of a kind stay
  // open, the oldest going first.
  void makeRoomForWindow(ControllerList& list, std::string_view kind);
  void showTranslateOverlay(std::optional<std::string> text);
  // For a captured image and the screen rectangle it came from.
  void showTranslateOverlay(const QImage& image, const QRectF& anchorRect);
  void confirmToggleHiddenFiles();
  void translateSelection();
  void askAIAboutSelection();
  // A capture whose outcome comes back to handleCaptureOutcome.
  void startCapture(CaptureLaunchMode mode, CaptureTrigger trigger = CaptureTrigger::direct);

  // For the flows.
  BackgroundJob beginBackgroundJob() { return lifecycle_->beginBackgroundJob(); }
  // A notice whose end returns the application to the background.
  void showClosingToast(const std::string& title, std::optional<std::string> subtitle,
                        std::string_view symbol, SystemColor tint, double durationSeconds);
  // Switches to the regular policy, centres the window on the mouse's screen and brings it up.
  void presentWindow(QWidget& window);

  // Flows filled in by the features (see the list above).
  void performNewFile(const QuorvaneAction::NewFile& request);
  void performCustomNewFile(const QuorvaneAction::CustomNewFile& request);
  void performTemplateNewFile(const QuorvaneAction::TemplateNewFile& request);
  void performPasteClipboardFile(const QuorvaneAction::PasteClipboardFile& request);
  void onNewFileCreated(const std::filesystem::path& file);
  void onNewFileWindowClosed(const std::shared_ptr<WritableFolder>& folder, QObject* controller);
  void performMoreCopy(MoreCopyMode mode, std::vector<std::filesystem::path> urls, BackgroundJob job);
  void performInspect(const std::vector<std::filesystem::path>& paths);
  void onInspectorClosed(QObject* controller);
  void recognizeImages(const std::vector<std::filesystem::path>& urls);
  void askCodex(const CodexDraftMaterial& material);
  void handleCaptureOutcome(const CaptureOutcome& outcome);
  void copyCapturedImage(const QImage& image, const std::string& title, std::optional<std::string> subtitle);
  void saveScreenshot(const QImage& image);
  // A pinned image's menu choice; `pinRect` is where it was pinned.
  void handlePinnedImageAction(PinnedImageAction action, const QImage& image, const QRectF& pinRect);
  // `title` none: the capture's ("Capture Offline OCR").
  void recognizeCapturedImage(const QImage& image, std::optional<std::string> title = std::nullopt);
  // Opens the OCR result window for recognised text (auto-copied when the preference says so).
  // `awaitingText`: the text comes later (many images still being read); nothing is copied yet.
  OCRResultWindowController* showOCRResult(const std::string& title, const std::string& text,
                                           std::optional<OCRTable> table,
                                           const std::vector<std::filesystem::path>& files,
                                           std::optional<QImage> image, bool awaitingText = false);
  void explainText(const std::string& text);
  void explainCapturedImage(const QImage& image);
  void summarizeDocument(const std::filesystem::path& url, BackgroundJob job);
  void runSelectionTranslation();
  void runSelectionAI();

 private:
  BackgroundFacts backgroundFacts() override;
  void setActivationPolicy(ActivationPolicy policy) override;
  bool clipboardNeedsKeeping() override;
  void terminate() override;

  std::function<QuorvanePreferences()> preferences_;
  std::function<void()> terminate_;
  std::function<std::optional<QString>(const std::string&)> chooseSaveLocation_;
  ToastHUD* toast_ = nullptr;
  Scheduler& scheduler_;
  std::unique_ptr<AppLifecycle> lifecycle_;
  std::unique_ptr<ClipboardGuard> clipboard_;
  std::unique_ptr<QObject> mainMenu_;
  // The start-up's low-priority work; last, so it is joined before anything else goes.
  std::vector<std::jthread> startupTasks_;
};

}  // namespace quorvane
