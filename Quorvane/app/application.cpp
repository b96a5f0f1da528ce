#include "Quorvane/app/application.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Quorvane/app/app_delegate.h"
#include "Quorvane/app/dbus_doors.h"
#include "Quorvane/app/instance_forwarding.h"
#include "Quorvane/app/launch_options.h"
#include "Quorvane/ui/qt_translations.h"
#include "Quorvane/ui/cjk_fonts.h"
#include "Quorvane/ui/system_symbols.h"
#include "Quorvane/textrecognition/text_recognition.h"
#include "shared/app_logger.h"

namespace quorvane {
namespace {

// Qt's X11 platform when there is an X display (also under XWayland: hot keys and capture
// need it); headless, the offscreen platform keeps the bus doors working. Passed as an
// argument so programs we start do not inherit the choice.
std::vector<std::string> qtArguments(int argc, char** argv) {
  std::vector<std::string> arguments{argc > 0 ? argv[0] : "quorvane"};
  if (!std::getenv("QT_QPA_PLATFORM")) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (display && *display) {
      arguments.insert(arguments.end(), {"-platform", "xcb"});
    } else if (!wayland || !*wayland) {
      arguments.insert(arguments.end(), {"-platform", "offscreen"});
    }
  }
  return arguments;
}

}  // namespace

int runApplication(int argc, char** argv) {
  // Once more here: another instance may have started since the command looked.
  const LaunchStep step = handOverToRunningInstance(argc, argv);
  if (step.exitStatus) return *step.exitStatus;
  const LaunchOptions* options = &step.options;
  const bool quietStart = options->loginItem || options->dbusActivated;

  std::vector<std::string> qtArgs = qtArguments(argc, argv);
  std::vector<char*> qtArgv;
  for (auto& a : qtArgs) qtArgv.push_back(a.data());
  qtArgv.push_back(nullptr);
  int qtArgc = int(qtArgs.size());
  QApplication app(qtArgc, qtArgv.data());
  QApplication::setApplicationName(QStringLiteral("Quorvane"));
  QApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("quorvane"));
  // The background rules decide when to quit, not the last window.
  QApplication::setQuitOnLastWindowClosed(false);
  useDesktopIconTheme();
  applyQtTranslations();
  useCJKFaceWithWeights();
  QApplication::setWindowIcon(applicationIcon());

  // Every way out gives up the bus name before anything goes (see quitWhenDrained).
  ApplicationDoors* servingDoors = nullptr;
  ZandrellAppDelegate delegate(ZandrellAppDelegate::Environment{.terminate = [&servingDoors] {
    if (servingDoors) {
      servingDoors->quitWhenDrained([] { QCoreApplication::quit(); });
    } else {
      QCoreApplication::quit();
    }
  }});
  ApplicationDoors doors(delegate.doorHandlers());
  if (doors.registerOnSessionBus() == ApplicationDoors::Registration::taken) {
    // Another instance won the race to the name: it serves this request.
    if (quietStart && options->urls.empty()) return 0;
    return exitStatusAfterForwarding(forwardToRunningInstance(options->urls));
  }
  servingDoors = &doors;
  QObject::connect(&app, &QGuiApplication::lastWindowClosed, &delegate, [&delegate] {
    if (delegate.applicationShouldTerminateAfterLastWindowClosed()) delegate.quit();
  });

  delegate.applicationWillFinishLaunching(options->loginItem, options->dbusActivated);
  delegate.applicationDidFinishLaunching();
  if (!options->urls.empty()) delegate.handleIncomingURLs(options->urls);
  appLogger().info("Quorvane is running");
  const int status = app.exec();
  servingDoors = nullptr;
  stopTextRecognition();
  return status;
}

}  // namespace quorvane
