#pragma once

#include <QObject>
#include <QPointer>
#include <algorithm>
#include <cstddef>
#include <vector>

namespace quorvane {

// One of the delegate's lists of open feature windows: the only owner of their controllers.
// A removed controller is released with deleteLater, so a controller may remove itself from
// inside its own close handler.
class ControllerList {
 public:
  ControllerList() = default;
  ControllerList(const ControllerList&) = delete;
  ControllerList& operator=(const ControllerList&) = delete;
  ~ControllerList() {
    for (auto& c : entries_) {
      if (c) c->deleteLater();
    }
  }

  void append(QObject* controller) {
    if (controller) entries_.emplace_back(controller);
  }

  // Removes every entry identical to `controller`, keeping the others in order.
  void remove(const QObject* controller) {
    auto it = std::remove_if(entries_.begin(), entries_.end(), [controller](const auto& c) {
      if (c.data() != controller) return false;
      c->deleteLater();
      return true;
    });
    entries_.erase(it, entries_.end());
  }

  bool contains(const QObject* controller) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [controller](const auto& c) { return c.data() == controller; });
  }

  // A list counts by its entries, whatever their windows' visibility (a controller deleted
  // behind the list's back no longer counts).
  bool empty() const { return size() == 0; }
  std::size_t size() const {
    return std::size_t(std::count_if(entries_.begin(), entries_.end(),
                                     [](const auto& c) { return !c.isNull(); }));
  }

  template <typename T>
  T* at(std::size_t index) const {
    return index < entries_.size() ? dynamic_cast<T*>(entries_[index].data()) : nullptr;
  }

 private:
  std::vector<QPointer<QObject>> entries_;
};

}  // namespace quorvane
