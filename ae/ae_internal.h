// Small helpers shared by the exposure library's sources.
#pragma once

#include <stdint.h>
#include <string.h>

namespace NS3A {
namespace aeint {

// Unaligned little-endian 16-bit read from a statistics buffer.
inline uint32_t rd16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

// Four 32-bit lanes: the words of one statistics block.
typedef uint32_t V4 __attribute__((vector_size(16)));
typedef int32_t V4i __attribute__((vector_size(16)));
typedef uint16_t V4u16 __attribute__((vector_size(8)));
inline V4 load4(const uint8_t* p) {
  V4u16 w;
  memcpy(&w, p, 8);
  return __builtin_convertvector(w, V4);
}

// Index into the 1024-entry log2 table, limited to its last entry.
inline uint32_t lumIdx(uint32_t y) { return y > 1023 ? 1023 : y; }

int64_t nowUs();
void recordTiming(int slot, int64_t us);
uint32_t sceneColorDist(uint32_t R, uint32_t G, uint32_t B);

}  // namespace aeint
}  // namespace NS3A
