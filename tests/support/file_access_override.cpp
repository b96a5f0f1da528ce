/*
 * Lowers the calling thread's effective capabilities on construction and puts the saved sets back
 * on destruction, through raw capget and capset system calls.
 */
#include "tests/support/file_access_override.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

namespace quorvane::testing {
namespace {
__user_cap_header_struct header() { return {_LINUX_CAPABILITY_VERSION_3, 0}; }
}  // namespace

WithoutFileAccessOverride::WithoutFileAccessOverride() {
  auto h = header();
  if (::syscall(SYS_capget, &h, saved_) != 0) return;
  __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    // Capabilities span two 32-bit words: number 1 is bit 1 of word 0. The permitted bits stay,
    // which lets the destructor raise the effective ones again.
    lowered[cap / 32].effective &= ~(1u << (cap % 32));
  }
  h = header();
  changed_ = ::syscall(SYS_capset, &h, lowered) == 0;
}

WithoutFileAccessOverride::~WithoutFileAccessOverride() {
  if (!changed_) return;
  auto h = header();
  ::syscall(SYS_capset, &h, saved_);
}

}  // namespace quorvane::testing
