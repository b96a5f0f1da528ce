#include "platform/process/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace quorvane {
namespace {

// Makes the block and its contents visible to code the optimiser cannot see, so an optimised
// build keeps the allocation, the writes and the free instead of removing them as unused.
void escape(void* block) { asm volatile("" : : "g"(block) : "memory"); }

TEST(ReturnFreedMemory, FreedSmallBlocksLeaveTheResidentSet) {
  // Many small blocks, as a large inspection leaves them, with every 64th kept: the free runs
  // between them span whole pages, but freeing alone cannot give them back, since no free run
  // reaches the heap's top.
  constexpr std::size_t kBlocks = 64 * 1024, kBlockSize = 1024, kKeepEvery = 64;
  std::vector<std::unique_ptr<char[]>> blocks(kBlocks);
  for (auto& block : blocks) {
    block.reset(new char[kBlockSize]);
    std::memset(block.get(), 1, kBlockSize);
    escape(block.get());
  }
  for (std::size_t i = 0; i < kBlocks; ++i) {
    if (i % kKeepEvery != kKeepEvery - 1) blocks[i].reset();
  }
  const std::int64_t before = residentBytes();
  ASSERT_GT(before, 0);
  returnFreedMemory();
  const std::int64_t after = residentBytes();
  EXPECT_GT(before - after, std::int64_t(kBlocks * kBlockSize / 2))
      << "resident " << before << " -> " << after;
  for (const auto& block : blocks) {
    if (block) escape(block.get());
  }
}

}  // namespace
}  // namespace quorvane
