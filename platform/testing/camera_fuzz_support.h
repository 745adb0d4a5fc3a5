// Fuzz-target helpers: an input reader and a muted log sink.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "qvn_platform_log.h"

namespace camfuzz {

// Reads little-endian words from the fuzzer's input; an exhausted input
// reads as zeros.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint32_t U32() {
    uint32_t v = 0;
    const size_t k = n < 4 ? n : 4;
    memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint8_t U8() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  // A value in [0, m).
  uint32_t Below(uint32_t m) { return m == 0 ? 0 : U32() % m; }
  bool Empty() const { return n == 0; }
};

// A small generator that fills long buffers from a few input bytes.
struct Xorshift {
  uint32_t x;
  explicit Xorshift(uint32_t seed) : x(seed | 1) {}
  uint32_t Next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
};

// Sends every log line nowhere for the rest of the run (objects log when
// they are destroyed too, so the sink is never restored).
inline void MuteLog() {
  platform_log_set_sink([](void*, int, const char*, const char*) {}, nullptr);
}

}  // namespace camfuzz
