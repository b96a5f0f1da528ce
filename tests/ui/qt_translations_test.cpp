/*
 * Switches the interface language through the environment and reads the label of a standard Qt
 * button after each switch.
 */
#include "Quorvane/ui/qt_translations.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include "tests/support/isolated_environment.h"
#include "tests/support/scoped_env.h"

namespace quorvane {
namespace {

QString okButtonText() {
  QMessageBox box;
  return box.addButton(QMessageBox::Ok)->text();
}

// The interface language follows the system's here (no preferences saved).
TEST(QtTranslations, QtsOwnButtonsFollowTheInterfaceLanguage) {
  testing::IsolatedEnvironment env;
  {
    testing::ScopedEnv chinese("LANGUAGE", "zh_CN");
    // Each call reads the language anew, and the second must undo the Chinese texts installed by
    // the first.
    applyQtTranslations();
    EXPECT_EQ(okButtonText(), QString::fromUtf8("确定"));
  }
  testing::ScopedEnv english("LANGUAGE", "en");
  applyQtTranslations();
  EXPECT_EQ(okButtonText(), QStringLiteral("OK"));
}

}  // namespace
}  // namespace quorvane
