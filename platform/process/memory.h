#pragma once

#include <cstdint>

namespace quorvane {

// Hands the heap's free pages back to the system. A resident process calls it after large
// work is released, so a long-lived instance does not keep its peak size.
void returnFreedMemory();

// This process's resident set in bytes; 0 when it cannot be read.
std::int64_t residentBytes();

}  // namespace quorvane
