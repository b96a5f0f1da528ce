#pragma once

#include <linux/capability.h>

namespace quorvane::testing {

// Tests run as root in CI, where permission bits alone deny nothing. While this object lives,
// the calling thread (and every thread it starts meanwhile) loses the capabilities that
// bypass file permissions, so a chmod 000 folder is really unreadable. Restored on destruction.
class WithoutFileAccessOverride {
 public:
  WithoutFileAccessOverride();
  ~WithoutFileAccessOverride();
  WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
  WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;

 private:
  __user_cap_data_struct saved_[2]{};
  bool changed_ = false;
};

}  // namespace quorvane::testing
