#pragma once

#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>

#include "Quorvane/preferences/preferences_view_model.h"
#include "shared/preferences.h"

namespace quorvane {

class PreferencesHomeView;

// What the preferences reach in this application: the stores, the tool cache, the release
// check, the session and the Files module.
PreferencesServices standardPreferencesServices();
// The release check against a download page (a folder URL ending in "/").
std::function<void(QObject*, PreferencesServices::ReleaseDone)> releaseCheckService(
    const QUrl& downloadPage, std::chrono::milliseconds timeout);

// Hands over to a new instance of `program`, started 0.4 s from now by a shell that then becomes
// it, and calls `quit`: the bus name and every shortcut are let go first, so the new instance
// can take them. The shell's process id, or the error's text when it could not start (this one
// then keeps both and runs on).
std::expected<qint64, std::string> relaunchApplication(const std::string& program,
                                                       const std::function<void()>& quit);

// The preferences window around the preferences view: "Quorvane", 680 x 560, at least 620 x 480.
// `onClose` runs when the user closes it; the owner releases it with deleteLater.
class PreferencesWindow final : public QWidget {
 public:
  PreferencesWindow(std::function<void(const QuorvanePreferences&)> onPreferencesChanged,
                    std::function<void(QWidget*)> onClose);
  PreferencesWindow(PreferencesServices services,
                    std::function<void(const QuorvanePreferences&)> onPreferencesChanged,
                    std::function<void(QWidget*)> onClose);

  PreferencesHomeView& homeView() { return *home_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<void(QWidget*)> onClose_;
  PreferencesHomeView* home_ = nullptr;
};

}  // namespace quorvane
