/*
 * Moves other applications' windows on request. perform checks the session, then hands the action
 * to undo, to tiling or to the arrangement of the focused window. The arranging paths take their
 * targets from the geometry functions, save the old frames in lastUndoSnapshots_ and then move the
 * windows through setFrame. undoArrangement uses those snapshots up, so just the latest
 * arrangement can be undone. Connection, preferences, toast and clock come in through
 * Dependencies, which shared() fills with the real services.
 */
#include "Quorvane/hotkeys/window_manager.h"

#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/ui/toast_hud.h"
#include "Quorvane/hotkeys/global_hotkey_manager.h"
#include "Quorvane/hotkeys/session_trust.h"
#include "shared/app_logger.h"
#include "shared/localization.h"
#include "shared/preferences_store.h"

namespace quorvane {
namespace {

using A = WindowArrangeAction;

LayoutRect layoutRect(const x11::Rect& r) {
  return {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
          static_cast<double>(r.height)};
}

x11::Rect pixelRect(const LayoutRect& r) {
  return {static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
          static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height))};
}

// How long after the active window went away a menu's opening still counts as having taken it.
constexpr auto kMenuFocusDelay = std::chrono::milliseconds(1500);
// How long a menu stays open while the user picks an arrangement.
constexpr auto kRememberedFor = std::chrono::seconds(60);

bool isTiling(A action) {
  return action == A::tileHorizontal || action == A::tileVertical || action == A::tileSmart;
}

// The applications whose window takes the full-height slot of a three-window smart tiling:
// Files and WeChat, by their window classes.
bool takesTheLeadSlot(const x11::WindowInfo& window) {
  // Compares the whole name, ignoring case. The casts matter: std::tolower is undefined for a
  // negative char.
  auto is = [&](std::string_view name) {
    return std::ranges::equal(window.className, name, [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
  };
  return is("org.gnome.Nautilus") || is("wechat");
}

}  // namespace

// Work areas rather than full monitor bounds keep the layouts clear of panels.
std::vector<LayoutRect> displayFrames(const std::vector<x11::Monitor>& monitors) {
  std::vector<LayoutRect> frames;
  for (const auto& m : monitors) frames.push_back(layoutRect(m.workArea));
  return frames;
}

std::string undoHint(std::string_view shortcut) {
  return prefersChinese() ? "按 " + std::string(shortcut) + " 可撤销"
                          : "Press " + std::string(shortcut) + " to undo";
}

WindowManager& WindowManager::shared() {
  // The callbacks look things up at each use, so a changed preference or shortcut counts without a
  // new instance.
  static WindowManager instance({
      .connection = [] { return x11::Connection::qt(); },
      .windowSystem = [](x11::Connection& c) { return x11::windowSystem(c); },
      .preferences = [] { return PreferencesStore::shared().load(); },
      .toast = &ToastHUD::shared(),
      .undoShortcut = []() -> std::optional<std::string> {
        const auto& bindings = GlobalHotkeyManager::shared().activeHotkeys.bindings;
        const auto found = bindings.find("tileUndo");
        // Without a binding tileWindows shows its toast with no undo hint.
        if (found == bindings.end()) return std::nullopt;
        return found->second.displayString();
      },
      .beep = [] { QApplication::beep(); },
      .activeOrJustBefore = []() -> std::optional<x11::WindowID> {
        x11::Connection* connection = x11::Connection::qt();
        if (!connection) return std::nullopt;
        return connection->attached<x11::ActiveWindowHistory>().activeOrJustBefore(kMenuFocusDelay);
      },
  });
  // Followed from launch on, so the tray menu's opening knows the window it took the focus from.
  if (x11::Connection* connection = x11::Connection::qt()) connection->attached<x11::ActiveWindowHistory>();
  return instance;
}

void WindowManager::rememberActiveWindow() {
  if (!deps_.activeOrJustBefore) return;
  // A history that yields no window clears the earlier note too, so an old window is not arranged
  // by mistake.
  remembered_ = deps_.activeOrJustBefore();
  rememberedAt_ = deps_.now();
}

WindowManager::WindowManager(Dependencies dependencies) : deps_(std::move(dependencies)) {}

void WindowManager::perform(WindowArrangeAction action) {
  appLogger().info("Window arrangement ({})", Public(rawValue(action)));
  x11::Connection* connection = deps_.connection();
  // Asked again for each action, since the window manager or the connection can go away while the
  // application runs.
  const x11::SessionState session = x11::sessionState(connection);
  // The null test guards the dereference of connection below, whatever the session state says.
  if (!session.trusted() || !connection) {
    appLogger().notice("Window arrangement is unavailable: {}", Public(describe(session.problem)));
    deps_.toast->show(localized("无法整理窗口", "Window Arrangement Unavailable"),
                      localized("需要带窗口管理器的 X11 会话", "Needs an X11 session with a window manager"),
                      "lock.shield", systemColor(SystemColor::orange), 2.6);
    return;
  }
  auto windows = deps_.windowSystem(*connection);
  // Undo branches off before the displays are read: the snapshots hold absolute frames and need
  // neither gap nor display.
  if (action == A::undo) {
    undoArrangement(*windows);
    return;
  }
  const double gap = clampedGap(deps_.preferences().windowGap);
  const std::vector<LayoutRect> displays = displayFrames(windows->monitors());
  // tileWindows indexes the displays without a check of its own and relies on this return.
  if (displays.empty()) return;
  if (isTiling(action)) {
    tileWindows(*windows, action, displays, gap);
  } else {
    arrangeFocusedWindow(*windows, action, displays, gap);
  }
}

// Filters before it counts, so a minimized window or one on another desktop does not use up one of
// the limit's places. The order of the window system's list is kept, and tileWindows gives out its
// slots in that order.
std::vector<x11::WindowInfo> WindowManager::frontWindows(x11::WindowSystem& windows,
                                                         std::size_t limit) {
  const auto ownPID = static_cast<std::uint32_t>(::getpid());
  std::vector<x11::WindowInfo> result;
  for (auto& w : windows.windows()) {
    if (result.size() >= limit) break;
    if (w.type != x11::WindowType::normal || w.minimized || !w.onCurrentDesktop) continue;
    if (w.pid == ownPID) continue;
    // Leaves out small windows; one of exactly 160 by 120 still counts.
    if (w.frame.width < 160 || w.frame.height < 120) continue;
    result.push_back(std::move(w));
  }
  return result;
}

// Returns the frame the window ended up with, which can differ from the one asked for; tileWindows
// depends on that to mend an overlap.
std::optional<x11::Rect> WindowManager::setFrame(x11::WindowSystem& windows, x11::WindowID window,
                                                 const LayoutRect& frame) {
  auto placed = windows.setFrame(window, pixelRect(frame), deps_.answerTimeout);
  if (!placed) {
    // A window that closed meanwhile is skipped; the others are still arranged.
    appLogger().info("A window could not be placed: {}", Public(x11::describe(placed.error())));
    return std::nullopt;
  }
  return *placed;
}

void WindowManager::arrangeFocusedWindow(x11::WindowSystem& windows, WindowArrangeAction action,
                                         const std::vector<LayoutRect>& displays, double gap) {
  auto active = windows.activeWindow();
  // A menu of the desktop may still hold the focus (or have just let it go nowhere).
  if (!active && remembered_ && deps_.now() - rememberedAt_ <= kRememberedFor) active = remembered_;
  // Used up even when there was an active window, so a later arrangement cannot fall back on this
  // old note.
  remembered_.reset();
  // Starts as an error, so having no window at all ends in the same beep as a window that has
  // vanished.
  std::expected<x11::WindowInfo, x11::X11Error> info = std::unexpected(x11::X11Error::windowGone);
  if (active) info = windows.window(*active);
  // The desktop and the panels are never arranged.
  const bool arrangeable = info && info->type != x11::WindowType::desktop &&
                           info->type != x11::WindowType::dock;
  const auto target =
      arrangeable ? targetFrame(action, layoutRect(info->frame), displays, gap) : std::nullopt;
  if (!target) {
    deps_.beep();
    return;
  }
  // Replaced just once a target exists: an action that ends in the beep leaves the earlier undo as
  // it was. The frame was read before the move.
  lastUndoSnapshots_ = {{info->id, info->frame}};
  setFrame(windows, info->id, *target);
}

void WindowManager::tileWindows(x11::WindowSystem& windows, WindowArrangeAction action,
                                std::vector<LayoutRect> displays, double gap) {
  // Smart tiling takes up to four windows, the other tilings two.
  auto front = frontWindows(windows, action == A::tileSmart ? 4 : 2);
  if (front.empty()) {
    deps_.beep();
    return;
  }
  sortDisplays(displays);
  // The topmost window picks the display, and the others are brought there even from another one.
  // The list is sorted first because displayIndex settles equal overlaps by order.
  const LayoutRect display = displays[displayIndex(displays, layoutRect(front.front().frame))];
  if (action == A::tileSmart && front.size() == 3) {
    const auto lead = std::ranges::find_if(front, takesTheLeadSlot);
    // Brings the lead window to the front and keeps the order of the rest: a, b, lead becomes
    // lead, a, b. The display was chosen before this, so it still follows the topmost window.
    if (lead != front.end() && lead != front.begin()) std::rotate(front.begin(), lead, lead + 1);
  }
  const auto tiles = tileRects(static_cast<int>(front.size()), action, display, gap);
  // Tested before anything is saved or moved, so a display without room costs neither the layout
  // nor the earlier undo.
  if (tiles.empty() || std::ranges::any_of(tiles, [](const LayoutRect& s) { return s.isEmpty(); })) {
    deps_.beep();
    return;
  }

  lastUndoSnapshots_.clear();
  // All frames are read before the first move. A window whose frame cannot be read is still tiled,
  // but undo will not touch it.
  for (const auto& w : front) {
    if (auto frame = windows.frame(w.id)) lastUndoSnapshots_.push_back({w.id, *frame});
  }
  std::optional<x11::Rect> firstPlaced;
  for (std::size_t k = 0; k < front.size() && k < tiles.size(); ++k) {
    auto placed = setFrame(windows, front[k].id, tiles[k]);
    // Stays empty when the first window could not be placed, and the repair below is then skipped.
    if (k == 0) firstPlaced = placed;
  }

  // A first window that stayed wider than its slot would lie under the second: the second
  // starts beside it instead.
  const bool repair = front.size() >= 2 && tiles.size() >= 2 &&
                      (action == A::tileHorizontal || (action == A::tileSmart && front.size() == 2));
  if (repair && firstPlaced) {
    const LayoutRect& s = tiles[1];
    const double x = firstPlaced->x + firstPlaced->width + gap;
    LayoutRect r = s;
    // On a 1920 px display with gap 8 the second slot starts at 964. If the first window, at x 8,
    // stays 1100 wide, x is 8 + 1100 + 8 = 1116 and the second gets 1920 - 8 - 1116 = 796. The
    // width is held at 200 or more even when less room is left.
    if (s.minX() < x) r = {x, s.minY(), std::max(display.maxX() - gap - x, 200.0), s.height};
    // A difference of up to 2 px does not cause a second move.
    const bool differs = std::abs(r.x - s.x) > 2 || std::abs(r.y - s.y) > 2 ||
                         std::abs(r.width - s.width) > 2 || std::abs(r.height - s.height) > 2;
    if (differs) setFrame(windows, front[1].id, r);
  }

  const std::string count = std::to_string(front.size());
  std::optional<std::string> subtitle;
  if (auto shortcut = deps_.undoShortcut()) subtitle = undoHint(*shortcut);
  deps_.toast->show(localized("已整理 " + count + " 个窗口", "Arranged " + count + " Window(s)"),
                    subtitle, "rectangle.split.2x2", systemColor(SystemColor::indigo), 1.3);
}

void WindowManager::undoArrangement(x11::WindowSystem& windows) {
  if (lastUndoSnapshots_.empty()) {
    deps_.toast->show(localized("没有可撤销的窗口布局", "Nothing to Undo"), std::nullopt,
                      "arrow.uturn.backward", systemColor(SystemColor::gray), 1.2);
    return;
  }
  // Each window is restored on its own, so one that has closed does not keep the others from going
  // back.
  for (const auto& snapshot : lastUndoSnapshots_) {
    setFrame(windows, snapshot.window, layoutRect(snapshot.frame));
  }
  // A second undo in a row therefore finds nothing to undo; it does not bring the arrangement
  // back.
  lastUndoSnapshots_.clear();
  deps_.toast->show(localized("已撤销窗口整理", "Restored Window Layout"), std::nullopt,
                    "arrow.uturn.backward.circle.fill", systemColor(SystemColor::indigo), 1.2);
}

}  // namespace quorvane
