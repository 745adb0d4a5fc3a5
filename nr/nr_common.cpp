// Seed table, built-in tunings and the kernel build choice shared by the engines.
#include "nr_common.h"

#include <atomic>

namespace {

// Builds the table by repeated multiplication modulo 1179647999, which is 18000 * 65536 - 1; entry
// 0 is state 1.
constexpr std::array<uint32_t, kNRSeedCount> MakeSeedTable() {
  std::array<uint32_t, kNRSeedCount> t{};
  uint64_t x = 1;
  for (int i = 0; i < kNRSeedCount; ++i) {
    t[i] = static_cast<uint32_t>(x);
    // Both factors are below 2^31, so the product fits in 64 bits, and the remainder fits the
    // uint32_t stored above.
    x = (51817330ull * x) % 1179647999ull;
  }
  return t;
}

}  // namespace

const std::array<uint32_t, kNRSeedCount> NRSeedTable = MakeSeedTable();

const NRIirTuning IIR_WORSE = {300, 30, 0, 32, 5, 256, 255, 254, 1, 3};

const NRCcrTuning CCR2_WORSE = {1, 0,  0,  32, 96, 16,  24,  5,    37,  255, 64, 0,  64, 0, 224,
                                0, 64, 16, 25, 0,  0,   0,   0,    16,  270, 286, -128, 127, 64, 0};

const NRHfgTuning HFG2_WORSE = {1, 0, 55552, 56905, 46189, 128, 0, 64, 128, 192, 32, 28, 24, 20, -4, -4, -4, -4};

namespace {
// Starts on, so AVX2 kernels run wherever the processor has them until NRAllowWideKernels(false).
std::atomic<bool> g_wideAllowed{true};
}  // namespace

bool NRWideKernels() { return CpuHasAvx2() && g_wideAllowed.load(std::memory_order_relaxed); }

void NRAllowWideKernels(bool allow) { g_wideAllowed.store(allow, std::memory_order_relaxed); }
