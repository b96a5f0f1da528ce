#include "Quorvane/preferences/preferences_home_view.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "shared/localization.h"

namespace quorvane {

// Placeholder until the settings tabs exist: nothing can be changed yet.
QWidget* makePreferencesHomeView(std::function<void(const QuorvanePreferences&)>, QWidget* parent) {
  auto* view = new QWidget(parent);
  auto* layout = new QVBoxLayout(view);
  auto* title = new QLabel(QStringLiteral("Quorvane"), view);
  QFont font = title->font();
  font.setPointSizeF(font.pointSizeF() * 1.6);
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  title->setAlignment(Qt::AlignCenter);
  auto* note = new QLabel(QString::fromStdString(localized("偏好设置将在这里显示。",
                                                           "Preferences will appear here.")),
                          view);
  note->setAlignment(Qt::AlignCenter);
  layout->addStretch();
  layout->addWidget(title);
  layout->addWidget(note);
  layout->addStretch();
  return view;
}

}  // namespace quorvane
