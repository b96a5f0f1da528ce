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
