#pragma once

#include <functional>

#include "shared/preferences.h"

class QWidget;

namespace quorvane {

// The root view of the preferences window. `onPreferencesChanged` is called after every change
// saved to preferences.json, with the saved record.
QWidget* makePreferencesHomeView(
    std::function<void(const QuorvanePreferences&)> onPreferencesChanged, QWidget* parent);

}  // namespace quorvane
