// Table slot of a virtual member function, read from its member pointer.
#pragma once

#include <stdint.h>
#include <string.h>

namespace NS3A {

// Slot of a virtual member function pointer under the Itanium C++ ABI, or -1
// for a non-virtual one. A virtual member pointer holds 1 + the byte offset
// of the entry in its first word (the ARM variant keeps the offset there and
// marks virtual in the adjustment word).
template <typename F>
int VirtualSlot(F f) {
  static_assert(sizeof(F) == 2 * sizeof(uintptr_t), "member pointer of two words");
  uintptr_t w[2];
  memcpy(w, &f, sizeof(w));
#if defined(__arm__) || defined(__aarch64__)
  if ((w[1] & 1u) == 0) return -1;
  return static_cast<int>(w[0] / sizeof(void*));
#else
  if ((w[0] & 1u) == 0) return -1;
  return static_cast<int>((w[0] - 1) / sizeof(void*));
#endif
}

// One slot the table must hold: where the operation is and where it must be.
struct SlotCase {
  int want;
  const char* name;
  int got;
};

}  // namespace NS3A
