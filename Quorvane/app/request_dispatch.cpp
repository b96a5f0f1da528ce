// The request doors and the dispatcher.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <string_view>
#include <variant>

#include "Quorvane/ai/ai_rename_window_controller.h"
#include "Quorvane/ai/codex_draft.h"
#include "Quorvane/ui/activation.h"
#include "Quorvane/ui/alert_box.h"
#include "Quorvane/app/app_delegate.h"
#include "Quorvane/app/hidden_files_toggle.h"
#include "Quorvane/app/status_bar_controller.h"
#include "Quorvane/app/terminal_launcher.h"
#include "Quorvane/capture/freeze_capture_controller.h"
#include "Quorvane/hotkeys/window_manager.h"
#include "platform/x11/x11_connection.h"
#include "shared/localization.h"
#include "shared/text.h"

namespace quorvane {
namespace {

// Joins a set of lambdas into one visitor by inheriting the call operator of each, so std::visit
// picks by the type of the case. A case without a lambda does not compile, so a new action cannot
// be forgotten in performAction.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// The case names, in case order, for the log (never the URL or its items).
constexpr std::array<std::string_view, std::variant_size_v<QuorvaneAction::Case>> kCaseNames{
    "newFile", "customNewFile", "templateNewFile", "pasteClipboardFile", "openWith",
    "moreCopy", "inspect",      "ocrImages",       "askCodex",           "startCapture",
    "arrangeWindows", "aiSummarize", "aiBatchRename", "toggleHiddenFiles", "openSettings"};

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A window the desktop shows as one of ours: not the notice card, a menu, or the tray icon,
// which an XEmbed tray gets as a small unmanaged window of its own.
bool isUserWindow(const QWidget& widget) {
  // Visibility comes first because topLevelWidgets() also lists hidden windows, which must not
  // count as something the user can return to.
  if (!widget.isVisible()) return false;
  const Qt::WindowType type = widget.windowType();
  if (type == Qt::ToolTip || type == Qt::Popup) return false;
  return !widget.windowFlags().testFlag(Qt::BypassWindowManagerHint);
}

// Of our visible windows, the one highest in the window manager's stacking order; without one
// (no X11, no such list) the preferences window when it is among them, else the first.
QWidget* frontmost(const std::vector<QWidget*>& shown, QWidget* preferences) {
  // Expects at least one window in `shown`, since the last fallback takes its first element;
  // reopen returns before calling this with an empty list.
  if (x11::Connection* x = x11::Connection::qt()) {
    if (auto stacking = x->property(x->root(), x11::Atom::_NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW)) {
      const auto windows = stacking->values32();
      // The list runs from the bottom window to the top one, so it is read backwards and the first
      // match is ours nearest the top. With the stack A, B, C, where A and B are ours, C matches
      // nothing and B is returned.
      for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        for (QWidget* widget : shown) {
          if (static_cast<std::uint32_t>(widget->winId()) == *it) return widget;
        }
      }
    }
  }
  // Taken only if it is among the visible ones; a preferences window that exists but is hidden is
  // passed over.
  if (preferences && std::find(shown.begin(), shown.end(), preferences) != shown.end()) return preferences;
  return shown.front();
}

}  // namespace

// The handlers may be called after the delegate has gone, so each holds a QPointer and then does
// nothing more than drop its arguments.
ApplicationDoors::Handlers ZandrellAppDelegate::doorHandlers() {
  QPointer<ZandrellAppDelegate> self(this);
  return {
      .arriving = [self] {
        // Stops the idle exit before the request itself is handled. Whatever handles the request
        // must therefore lead back to returnToBackground or show something, or the exit is not
        // decided again.
        if (self) self->lifecycle_->cancelIdleExit();
      },
      .open = [self](std::vector<std::string> urls, std::string token) {
        // A local of the handler, so it lasts for the whole handling of the request and ends with
        // it.
        CallerActivation caller(std::move(token));
        if (self) self->handleIncomingURLs(urls);
      },
      .activate = [self](std::string token) {
        CallerActivation caller(std::move(token));
        if (self) self->reopen();
      },
      .translate = [self](std::string text) {
        if (self) self->handleTranslateService(text);
      },
      .aiChat = [self](std::string text) {
        if (self) self->handleAIChatService(text);
      },
  };
}

// Collects our visible windows and tells the delegate whether there are any. With none, that call
// is all that happens here; otherwise the frontmost one is activated.
void ZandrellAppDelegate::reopen() {
  std::vector<QWidget*> shown;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (isUserWindow(*widget)) shown.push_back(widget);
  }
  applicationShouldHandleReopen(!shown.empty());
  // frontmost cannot work on an empty list, so this return has to stay ahead of it.
  if (shown.empty()) return;
  // The desktop does not bring an application forward when it is started again, so the window
  // the user saw last comes to the front here.
  activateWindow(*frontmost(shown, preferencesWindow));
  // The call's arrival stopped any pending idle exit; nothing new is shown, so decide again.
  returnToBackground();
}

// Each URL stands alone: one that does not parse is logged without its text and skipped, and the
// rest still run. The return to the background is decided once, after the last of them.
void ZandrellAppDelegate::handleIncomingURLs(const std::vector<std::string>& urls) {
  lifecycle_->noteURLRequest();
  for (const auto& url : urls) {
    auto action = QuorvaneAction::parse(url);
    if (!action) {
      logger.error("Rejected unauthorized or invalid URL request");
      continue;
    }
    performAction(*action);
  }
  returnToBackground();
}

void ZandrellAppDelegate::handleTranslateService(const std::string& text) {
  const std::string trimmedText = trimmed(text);
  // Nothing to show; the call's arrival stopped any pending idle exit, so decide again.
  if (trimmedText.empty()) return returnToBackground();
  // No return to the background here, because the overlay is now showing.
  showTranslateOverlay(trimmedText);
}

// Follows the same pattern as the translate service: text that is empty after trimming leads back
// to the background, and other text opens a window.
void ZandrellAppDelegate::handleAIChatService(const std::string& text) {
  const std::string trimmedText = trimmed(text);
  if (trimmedText.empty()) return returnToBackground();
  openAIExplainWindow(trimmedText, localized("AI 对话与解释", "AI Chat & Explain"));
}

// The one place where a parsed action becomes work. The more-copy and summary cases begin a
// background job here and pass it on, so the job already exists when their work starts.
void ZandrellAppDelegate::performAction(const QuorvaneAction& action) {
  // The variant's index picks the name, so kCaseNames must follow the order of the cases. Its size
  // comes from the variant: a surplus name does not compile, but a missing one only leaves an
  // empty name in the log.
  logger.info("Dispatching {}", Public(kCaseNames[action.value.index()]));
  // For the rename window's close callback, which runs long after this call; the other lambdas run
  // inside std::visit and can use `this`.
  QPointer<ZandrellAppDelegate> self(this);
  std::visit(
      Overloaded{
          [&](const QuorvaneAction::NewFile& a) { performNewFile(a); },
          [&](const QuorvaneAction::CustomNewFile& a) { performCustomNewFile(a); },
          [&](const QuorvaneAction::TemplateNewFile& a) { performTemplateNewFile(a); },
          [&](const QuorvaneAction::PasteClipboardFile& a) { performPasteClipboardFile(a); },
          [&](const QuorvaneAction::OpenWith& a) {
            // On success the other application has the user's attention and nothing of ours is
            // shown, so the return to the background is decided at once. A failure is shown as a
            // toast instead.
            auto opened = TerminalLauncher::open(a.toolID, a.target);
            if (opened) {
              returnToBackground();
            } else {
              showClosingToast(localized("无法打开应用", "Could Not Open App"),
                               opened.error().localizedDescription(), "exclamationmark.triangle.fill",
                               SystemColor::orange, 1.6);
            }
          },
          [&](const QuorvaneAction::MoreCopy& a) { performMoreCopy(a.mode, a.paths, beginBackgroundJob()); },
          [&](const QuorvaneAction::Inspect& a) { performInspect(a.paths); },
          [&](const QuorvaneAction::OcrImages& a) { recognizeImages(a.paths); },
          [&](const QuorvaneAction::AskCodex& a) { askCodex(CodexDraftMaterial{.files = a.paths}); },
          [&](const QuorvaneAction::StartCapture& a) { startCapture(a.mode, CaptureTrigger::request); },
          [&](const QuorvaneAction::ArrangeWindows& a) {
            // Noted before the arranging, as the tray menu does when it opens; a request that
            // arrives from outside has no such earlier moment.
            WindowManager::shared().rememberActiveWindow();
            WindowManager::shared().perform(a.action);
          },
          [&](const QuorvaneAction::AiSummarize& a) { summarizeDocument(a.path, beginBackgroundJob()); },
          [&](const QuorvaneAction::AiBatchRename& a) {
            // The callback takes the window out of aiRenameControllers when it closes, the
            // counterpart of the append below.
            auto* controller = new AIRenameWindowController(a.paths, [self](FeatureWindowController* c) {
              if (self) self->removeClosedController(c, self->aiRenameControllers);
            });
            aiRenameControllers.append(controller);
            controller->show();
          },
          [&](const QuorvaneAction::ToggleHiddenFiles&) { confirmToggleHiddenFiles(); },
          [&](const QuorvaneAction::OpenSettings&) { showPreferences(); },
      },
      action.value);
}

void ZandrellAppDelegate::confirmToggleHiddenFiles() {
  // exec() below runs its own event loop, so further requests can arrive while the question is
  // open. One that finds a modal window is dropped, which keeps a second question from stacking on
  // the first.
  if (QApplication::activeModalWidget()) return;
  // Spans the question and the toggling, during which the event loop keeps running.
  BackgroundJob job = beginBackgroundJob();
  setActivationPolicy(ActivationPolicy::regular);

  // Files applies the setting at once, so nothing restarts and nothing in progress is interrupted.
  QMessageBox box;
  prepareAlert(box, AlertStyle::warning,
               localized("在 Files 中切换隐藏文件？", "Toggle Hidden Files in Files?"),
               localized("Files 会立即应用此设置。也可以在 Files 中按 Ctrl+H 直接切换。",
                         "Files applies the setting at once. You can also press Ctrl+H in Files "
                         "to toggle hidden files directly."));
  QPushButton* cancel = box.addButton(qs(localized("取消", "Cancel")), QMessageBox::RejectRole);
  QPushButton* toggle = box.addButton(qs(localized("切换", "Toggle")), QMessageBox::AcceptRole);
  // Cancel answers both Escape and Enter, so the setting changes only when the user deliberately
  // picks Toggle.
  box.setEscapeButton(cancel);
  box.setDefaultButton(cancel);
  box.exec();

  // Compared by button, so closing the box in another way also counts as a refusal.
  if (box.clickedButton() == toggle) {
    auto toggled = HiddenFilesToggle::toggle();
    if (!toggled) {
      showErrorAlert(localized("无法切换隐藏文件", "Could Not Toggle Hidden Files"),
                     HiddenFilesToggle::localizedDescription(toggled.error()));
    } else {
      // Comes after the successful toggle, so the menu is built from the new state.
      StatusBarController::shared().rebuildMenu();
      // The toggle returns the state it has set: true gives the "shown" text and the open eye,
      // false the other pair.
      const bool shown = *toggled;
      showClosingToast(localized("隐藏文件设置已更新", "Hidden Files Setting Updated"),
                       shown ? localized("Files 中已显示隐藏文件", "Hidden files are now shown in Files")
                             : localized("Files 中已隐藏这些文件", "Hidden files are now hidden in Files"),
                       shown ? "eye.fill" : "eye.slash.fill", SystemColor::gray, 1.6);
    }
  }
  // Ended by hand before the next line, so this job is over when the return to the background is
  // decided. The refused, failed and successful paths all come through here.
  job.release();
  returnToBackground();
}

void ZandrellAppDelegate::translateSelection() { runSelectionTranslation(); }

// The shortcut and the tray menu both come through here, so the preference is checked once for
// both, and at the time of use. With AI off the user gets a hint and no selection is read.
void ZandrellAppDelegate::askAIAboutSelection() {
  if (preferences().ai.enabled) {
    runSelectionAI();
    return;
  }
  showClosingToast(localized("请先在偏好设置开启 AI 引擎", "Enable AI Engine in Preferences"), std::nullopt,
                   "sparkles", SystemColor::orange, 1.6);
}

// Every shortcut ends in a capture, a selection action or a window arrangement. The switch has no
// default, so a compiler that warns about unhandled enum values points out a new HotkeyID left out
// here.
void ZandrellAppDelegate::handleHotkey(HotkeyID id) {
  auto capture = [this](CaptureLaunchMode mode) { startCapture(mode); };
  // Acts without noting the active window first, unlike the URL and tray routes: a shortcut opens
  // no menu that could take the focus.
  auto arrange = [](WindowArrangeAction action) { WindowManager::shared().perform(action); };
  using A = WindowArrangeAction;
  switch (id) {
    case HotkeyID::freezeCapture: return capture(CaptureLaunchMode::freeze);
    case HotkeyID::regionOCR: return capture(CaptureLaunchMode::ocr);
    case HotkeyID::regionTranslate: return capture(CaptureLaunchMode::translate);
    case HotkeyID::selectionTranslate: return translateSelection();
    case HotkeyID::selectionAI: return askAIAboutSelection();
    case HotkeyID::winLeft: return arrange(A::leftHalf);
    case HotkeyID::winRight: return arrange(A::rightHalf);
    case HotkeyID::winTop: return arrange(A::topHalf);
    case HotkeyID::winBottom: return arrange(A::bottomHalf);
    case HotkeyID::winMaximize: return arrange(A::maximize);
    case HotkeyID::winCenter: return arrange(A::center);
    case HotkeyID::winLeftTwoThirds: return arrange(A::leftTwoThirds);
    case HotkeyID::winRightOneThird: return arrange(A::rightOneThird);
    case HotkeyID::winTopLeft: return arrange(A::topLeft);
    case HotkeyID::winTopRight: return arrange(A::topRight);
    case HotkeyID::winBottomLeft: return arrange(A::bottomLeft);
    case HotkeyID::winBottomRight: return arrange(A::bottomRight);
    case HotkeyID::winNextDisplay: return arrange(A::nextDisplay);
    case HotkeyID::tileHorizontal: return arrange(A::tileHorizontal);
    case HotkeyID::tileVertical: return arrange(A::tileVertical);
    case HotkeyID::tileSmart: return arrange(A::tileSmart);
    case HotkeyID::tileUndo: return arrange(A::undo);
  }
}

// Connects the shared tray controller to this delegate. The controller is not owned by the
// delegate, so handlers that need it go through a QPointer; those for arranging windows use the
// shared window manager alone and capture nothing.
void ZandrellAppDelegate::wireStatusBar() {
  StatusBarController& bar = StatusBarController::shared();
  QPointer<ZandrellAppDelegate> self(this);
  // Marks the capture as coming from the menu, where performAction passes `request` and
  // handleHotkey leaves the trigger at its default.
  bar.onCapture = [self](CaptureLaunchMode mode) {
    if (self) self->startCapture(mode, CaptureTrigger::menu);
  };
  bar.onSelectionTranslate = [self] {
    if (self) self->translateSelection();
  };
  bar.onSelectionAI = [self] {
    if (self) self->askAIAboutSelection();
  };
  bar.onWindowAction = [](WindowArrangeAction action) { WindowManager::shared().perform(action); };
  // GNOME Shell's tray menu takes the focus while it is open: the window to arrange is noted
  // as it opens.
  bar.onMenuWillOpen = [] { WindowManager::shared().rememberActiveWindow(); };
  // The same confirmation as for a URL request, so the tray menu cannot switch the setting without
  // asking either.
  bar.onToggleHidden = [self] {
    if (self) self->confirmToggleHiddenFiles();
  };
  bar.onOpenPreferences = [self] {
    if (self) self->showPreferences();
  };
  bar.onQuit = [self] {
    if (self) self->quit();
  };
}

}  // namespace quorvane
