// Time from a request for the preferences to the window painted on screen: the first opening in
// a process (cold) and later openings of a new window, as after the previous one was closed (warm).
// Prints both in milliseconds. Runs on the current X display, else offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Quorvane/app/app_delegate.h"
#include "Quorvane/app/preferences_window.h"
#include "Quorvane/preferences/preferences_home_view.h"

#include <QTabWidget>

namespace {

// Notes the first paint of a window.
struct FirstPaint final : QObject {
  bool painted = false;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

double openOnce(quorvane::ZandrellAppDelegate& delegate) {
  QElapsedTimer clock;
  clock.start();
  delegate.showPreferences();
  auto* window = dynamic_cast<quorvane::PreferencesWindow*>(delegate.preferencesWindow.data());
  if (!window) return -1;
  // The tab page is the last thing painted on the way to a complete window.
  QWidget* page = window->homeView().tabs().currentWidget();
  FirstPaint watcher;
  page->installEventFilter(&watcher);
  while (!watcher.painted && clock.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double ms = watcher.painted ? double(clock.nsecsElapsed()) / 1e6 : -1;
  page->removeEventFilter(&watcher);
  window->close();
  QCoreApplication::processEvents();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  char home[] = "/tmp/quorvane-prefs-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  ::setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  double cold = 0;
  std::vector<double> warm;
  {
    quorvane::ZandrellAppDelegate delegate(quorvane::ZandrellAppDelegate::Environment{.terminate = [] {}});
    cold = openOnce(delegate);
    for (int i = 0; i < 20; ++i) warm.push_back(openOnce(delegate));
  }
  std::sort(warm.begin(), warm.end());
  std::printf("preferences window, request to painted (%s): cold %.1f ms, warm median %.1f ms (min %.1f, max %.1f)\n",
              qPrintable(QGuiApplication::platformName()), cold, warm[warm.size() / 2], warm.front(), warm.back());
  std::filesystem::remove_all(home);
  return 0;
}
