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

// Band queued at position `p` of `bands`: the last band first (it takes
// the rest of the split and can be several times larger than the others;
// queued last it would run alone at the end of the run), then every
// `stride`-th band (stride divides bands), so that the bands that workers
// take together are not neighbours and never write the same cache line.
inline int32_t NRQueuedBand(int32_t p, int32_t bands, int32_t stride) {
  const int32_t q = (p + bands - 1) % bands;
  return (q * stride) % bands + (q * stride) / bands;
}

// Queues a band job whose record fixes its band; when it cannot be queued
// it runs here instead, so no band is skipped.
inline void NRQueueOrRun(tpq_* pool, tpq_job_fn fn, void* record) {
  if (tpq_add_work(pool, fn, record) != 0) {
    rtinfo info{};
    fn(record, &info);
  }
}

// Asks for the cache lines of the n bytes at p ahead of use (kWrite: to be
// written). A column band touches a few lines per row at a long stride; the
// lines often sit in another core's cache after a pass of other bands.
template <int kWrite>
CPU_INLINE void NRPrefetchRun(const uint8_t* p, int32_t n) {
  for (int32_t i = 0; i < n; i += 64) __builtin_prefetch(p + i, kWrite, 3);
  __builtin_prefetch(p + n - 1, kWrite, 3);
}

inline uint8_t NRClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Whether the engines run the AVX2 builds of their kernels: the processor
// has AVX2 and they were not switched off.
bool NRWideKernels();
// Switches the AVX2 builds off (false) or back on where the processor has
// them; both builds give the same results (used by the tests).
void NRAllowWideKernels(bool allow);

// The engines' AVX2 builds also prefetch for writing (PREFETCHW: every
// AVX2 processor runs it, the oldest ones as a no-op).
#define NR_AVX2_FEATURES "avx2,prfchw"
#define NR_TARGET_AVX2 __attribute__((target(NR_AVX2_FEATURES)))
#define NR_INLINE_AVX2 CPU_INLINE NR_TARGET_AVX2

// A kernel built for the baseline and for AVX2, chosen by NRWideKernels().
#define NR_DISPATCH(name, body, params, args) NR_DISPATCH2(name, body, body, params, args)
#define NR_DISPATCH2(name, baseBody, wideBody, params, args) \
  CPU_DISPATCH2_TARGET_IF(NR_AVX2_FEATURES, NRWideKernels(), name, baseBody, wideBody, params, args)
