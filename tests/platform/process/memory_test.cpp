#include "platform/process/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace quorvane {
namespace {

TEST(ReturnFreedMemory, FreedSmallBlocksLeaveTheResidentSet) {
  // Many small blocks, as a large inspection leaves them, with one kept at the heap's top so
  // freeing alone cannot shrink the heap.
  constexpr std::size_t kBlocks = 64 * 1024, kBlockSize = 1024;
  std::vector<std::unique_ptr<char[]>> blocks(kBlocks);
  for (auto& block : blocks) {
    block.reset(new char[kBlockSize]);
    std::memset(block.get(), 1, kBlockSize);
  }
  auto pin = std::make_unique<char[]>(64);
  blocks.clear();
  blocks.shrink_to_fit();
  const std::int64_t before = residentBytes();
  ASSERT_GT(before, 0);
  returnFreedMemory();
  const std::int64_t after = residentBytes();
  EXPECT_GT(before - after, std::int64_t(kBlocks * kBlockSize / 2))
      << "resident " << before << " -> " << after;
  pin.reset();
}

}  // namespace
}  // namespace quorvane
