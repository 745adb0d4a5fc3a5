// Items shared by the noise-reduction engines.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "cpu_dispatch.h"
#include "nuvor_utility.h"
#include "swnr.h"

constexpr int kNRSeedCount = 16384;
// Widest row the seed table serves (and the widest frame accepted).
constexpr uint32_t kNRMaxWidth = 16384;

// Generator states reached from state 1 after multiples of 131,071 steps.
extern const std::array<uint32_t, kNRSeedCount> NRSeedTable;

// One multiply-with-carry step.
inline uint32_t NRMwcStep(uint32_t x) { return 18000u * (x & 0xFFFFu) + (x >> 16); }

// Start index into NRSeedTable of a row of `n` columns (n <= 16384) for `seed`.
inline uint32_t NRSeedStart(uint32_t seed, uint32_t n) {
  return NRMwcStep(seed) & (static_cast<uint32_t>(kNRSeedCount) - n);
}

// Built-in tunings.
extern const NRIirTuning IIR_WORSE;
extern const NRCcrTuning CCR2_WORSE;
extern const NRHfgTuning HFG2_WORSE;

// Unaligned access to the working buffer (its address is the caller's).
inline uint32_t NRLoadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
inline void NRStoreU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof(v)); }
inline int16_t NRLoadI16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
inline void NRStoreI16(uint8_t* p, int16_t v) { std::memcpy(p, &v, sizeof(v)); }

// Band plan: `bands` bands over `n` items, the last band takes the rest.
struct NRBand {
  int32_t first;
  int32_t count;
};
inline NRBand NRBandOf(int32_t index, int32_t bands, int32_t n) {
  const int32_t per = n / bands;
  return {index * per, index == bands - 1 ? n - (bands - 1) * per : per};
}

// Band queued at position `p` of `bands` column bands: every `stride`-th
// band first (stride divides bands), so the bands that workers take
// together are not neighbours and never write the same cache line.
inline int32_t NRSpreadBand(int32_t p, int32_t bands, int32_t stride) {
  return (p * stride) % bands + (p * stride) / bands;
}

// Queues a band job whose record fixes its band; when it cannot be queued
// it runs here instead, so no band is skipped.
inline void NRQueueOrRun(tpq_* pool, tpq_job_fn fn, void* record) {
  if (tpq_add_work(pool, fn, record) != 0) {
    rtinfo info{};
    fn(record, &info);
  }
}

inline uint8_t NRClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Whether the engines run the AVX2 builds of their kernels: the processor
// has AVX2 and they were not switched off.
bool NRWideKernels();
// Switches the AVX2 builds off (false) or back on where the processor has
// them; both builds give the same results (used by the tests).
void NRAllowWideKernels(bool allow);

// A kernel built for the baseline and for AVX2, chosen by NRWideKernels().
#define NR_DISPATCH(name, body, params, args) CPU_DISPATCH_IF(NRWideKernels(), name, body, params, args)
#define NR_DISPATCH2(name, baseBody, wideBody, params, args) \
  CPU_DISPATCH2_IF(NRWideKernels(), name, baseBody, wideBody, params, args)
