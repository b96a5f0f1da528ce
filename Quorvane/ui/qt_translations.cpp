/*
 * Keeps at most one Qt translator installed, swapping it when the wanted language differs from the
 * one last applied.
 */
#include "Quorvane/ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "shared/app_logger.h"
#include "shared/localization.h"

namespace quorvane {

void applyQtTranslations() {
  static std::unique_ptr<QTranslator> installed;
  static bool chinese = false;  // the language last applied
  const bool wanted = prefersChinese();
  if (wanted == chinese) return;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  // Recorded before loading, so a missing catalogue is logged once and not on each later call;
  // switching to English and back tries again.
  chinese = wanted;
  if (!wanted) return;
  auto translator = std::make_unique<QTranslator>();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
    appLogger().notice("Qt's Chinese texts are not installed; its dialogs stay in English");
    return;
  }
  QCoreApplication::installTranslator(translator.get());
  // Ownership moves to the static, as Qt keeps just a pointer to an installed translator.
  installed = std::move(translator);
}

}  // namespace quorvane
