// Tuning-space test helpers: seed counts and drawn tuning words.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <random>

namespace camtest {

// A small generator with a fixed sequence for each seed (splitmix64).
struct SplitMix {
  uint64_t s;
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A value in [lo, hi], any two ints.
  int32_t Range(int32_t lo, int32_t hi) {
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
    return static_cast<int32_t>(lo + static_cast<int64_t>(Next() % span));
  }
};

// Seeds a tuning-space test runs: its CI count times CAMERA_TUNING_ROUNDS
// (unset or not a positive number: 1), for longer runs by hand.
inline uint32_t TuningSeeds(uint32_t ciSeeds) {
  const char* v = getenv("CAMERA_TUNING_ROUNDS");
  const long n = v != nullptr ? strtol(v, nullptr, 10) : 0;
  return n > 0 && n <= 100000 ? ciSeeds * static_cast<uint32_t>(n) : ciSeeds;
}

// A value inside [lo, hi] (half the draws) or at its ends; a wide draw also
// takes 0, -1, 1 and the int limits.
inline int32_t DrawWord(std::mt19937* rng, int32_t lo, int32_t hi, bool wide) {
  static const int32_t kLimits[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX};
  const uint32_t kind = (*rng)() % 8;
  if (kind < 4) return std::uniform_int_distribution<int32_t>(lo, hi)(*rng);
  if (kind < 6 || !wide) return (*rng)() % 2 == 0 ? lo : hi;
  if (kind == 6) {
    const int32_t small[] = {0, -1, 1};
    return small[(*rng)() % 3];
  }
  return kLimits[(*rng)() % 4];
}

}  // namespace camtest
