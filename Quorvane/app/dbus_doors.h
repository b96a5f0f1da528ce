#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

namespace quorvane {

// The application's doors on the session bus: it owns local.quorvane and exports, at
// /local/quorvane, org.freedesktop.Application (Open = action URLs, Activate = reopen) and
// local.quorvane.Services (Translate, AIChat). Calls from another user are refused. Every call is
// answered at once and handled afterwards on the event loop, so an alert never holds a caller.
class ApplicationDoors final : public QObject {
 public:
  struct Handlers {
    // At once when a call is accepted, before it is answered: whatever would end the process
    // meanwhile (the idle exit) must not drop a request the caller was told arrived.
    std::function<void()> arriving;
    // `activationToken`: the caller's X11 startup notification ID or activation token from
    // platform_data, empty when it passed none.
    std::function<void(std::vector<std::string> urls, std::string activationToken)> open;
    std::function<void(std::string activationToken)> activate;
    std::function<void(std::string text)> translate;
    std::function<void(std::string text)> aiChat;
  };

  enum class Registration { owned, taken, noBus };

  explicit ApplicationDoors(Handlers handlers);
  ~ApplicationDoors() override;

  // Exports the object, then asks for the name.
  Registration registerOnSessionBus();

  // Ends this instance's service without losing a call. The name goes first, so every call
  // from then on starts another instance through the bus; the calls the bus had already
  // routed here still reach the objects. `quit` runs once none did; when one did, it is
  // served as usual (its caller was answered) and the name is taken back if it is still free.
  void quitWhenDrained(std::function<void()> quit);
  bool ownsName() const { return nameOwned_; }

  const Handlers& handlers() const { return handlers_; }
  // An accepted call, counted before its caller is answered.
  void noteArrival();

 private:
  Handlers handlers_;
  bool objectExported_ = false;
  bool nameOwned_ = false;
  unsigned long arrivals_ = 0;
};

}  // namespace quorvane
