#pragma once

#include <unistd.h>

#include <utility>

namespace quorvane {

// Owns a file descriptor and closes it on every path out of a scope.
class UniqueFD {
 public:
  explicit UniqueFD(int fd = -1) : fd_(fd) {}
  ~UniqueFD() { reset(); }
  UniqueFD(const UniqueFD&) = delete;
  UniqueFD& operator=(const UniqueFD&) = delete;
  UniqueFD(UniqueFD&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFD& operator=(UniqueFD&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  // A failed close changes nothing that was read or written before it.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace quorvane
