#pragma once

namespace quorvane {

// Qt's own texts (the buttons of alerts and dialogs, the file chooser's labels) in the interface
// language: Qt's Chinese catalogue (Debian's qt6-translations-l10n) while the interface is
// Chinese, Qt's built-in English otherwise. Called at launch and after every saved change of
// the preferences, since the language may have changed.
void applyQtTranslations();

}  // namespace quorvane
