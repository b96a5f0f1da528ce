#include "Quorvane/app/preferences_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "Quorvane/preferences/preferences_home_view.h"

namespace quorvane {

PreferencesWindow::PreferencesWindow(std::function<void(const QuorvanePreferences&)> onPreferencesChanged,
                                     std::function<void(QWidget*)> onClose)
    : QWidget(nullptr, Qt::Window), onClose_(std::move(onClose)) {
  setWindowTitle(QStringLiteral("Quorvane"));
  setMinimumSize(620, 480);
  resize(680, 560);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(makePreferencesHomeView(std::move(onPreferencesChanged), this));
}

void PreferencesWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted() && onClose_) {
    auto handler = std::move(onClose_);
    onClose_ = nullptr;
    handler(this);
  }
}

}  // namespace quorvane
