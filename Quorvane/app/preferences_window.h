#pragma once

#include <QWidget>
#include <functional>

#include "shared/preferences.h"

namespace quorvane {

// The preferences window around the preferences view: "Quorvane", 680 x 560, at least 620 x 480.
// `onClose` runs when the user closes it; the owner releases it with deleteLater.
class PreferencesWindow final : public QWidget {
 public:
  PreferencesWindow(std::function<void(const QuorvanePreferences&)> onPreferencesChanged,
                    std::function<void(QWidget*)> onClose);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<void(QWidget*)> onClose_;
};

}  // namespace quorvane
