#pragma once

#include <cstdint>
#include <string>

namespace quorvane {

// A byte count as file sizes are shown: decimal units (1 KB = 1000 bytes), "Zero KB" for 0,
// whole bytes and KB, one decimal for MB, two from GB on, trailing zeros dropped.
std::string formatByteCount(std::int64_t bytes, bool chinese);

// The inspector's sizes, in the application's language at the time of the call.
std::string inspectorFormatBytes(std::int64_t bytes);

}  // namespace quorvane
