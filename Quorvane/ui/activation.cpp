#include "Quorvane/ui/activation.h"

#include <QWidget>
#include <atomic>

namespace quorvane {
namespace {
std::atomic<ActivationPolicy> policy{ActivationPolicy::accessory};
}

ActivationPolicy activationPolicy() { return policy.load(); }
void setActivationPolicy(ActivationPolicy p) { policy.store(p); }

void activateWindow(QWidget& window) {
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace quorvane
