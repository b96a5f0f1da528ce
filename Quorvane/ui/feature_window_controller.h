#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace quorvane {

// Owns one top-level feature window and reports, once, when the user closes it. The owner
// releases the controller with deleteLater from that report; the window goes with it.
class FeatureWindowController : public QObject {
 public:
  using CloseHandler = std::function<void(FeatureWindowController*)>;

  FeatureWindowController(QWidget* window, CloseHandler onClose);
  ~FeatureWindowController() override;

  QWidget* window() const { return window_.data(); }
  // Closes the window as if the user did (the close report follows).
  void close();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Subclasses stop their running work here, before onClose is called.
  virtual void windowWillClose() {}

 private:
  QPointer<QWidget> window_;
  CloseHandler onClose_;
  bool reported_ = false;
};

}  // namespace quorvane
