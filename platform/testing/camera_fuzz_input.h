// Typed reads of a fuzz input, a seeded filler and a muted log sink for the libFuzzer targets.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "qvn_platform_log.h"

namespace camfuzz {

// Consumes the input front to back, values in little-endian byte order.
// Past its end every byte reads as zero: a value cut short by the end keeps
// the bytes that were left in its low-order end.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}

  // Fills `*out` with the next sizeof(T) bytes (zeros past the end).
  template <class T>
  void Fill(T* out) {
    static_assert(std::is_trivially_copyable<T>::value, "a fuzz input fills plain records only");
    memset(static_cast<void*>(out), 0, sizeof(T));
    const size_t k = n_ < sizeof(T) ? n_ : sizeof(T);
    if (k > 0) memcpy(static_cast<void*>(out), p_, k);
    p_ += k;
    n_ -= k;
  }
  template <class T>
  T Take() {
    T v;
    Fill(&v);
    return v;
  }
  uint8_t U8() { return Take<uint8_t>(); }
  uint16_t U16() { return Take<uint16_t>(); }
  uint32_t U32() { return Take<uint32_t>(); }
  int32_t I32() { return Take<int32_t>(); }
  // A value in [0, n) (0 when n is 0).
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : U32() % n; }
  // A value in [lo, hi]; lo <= hi.
  int Range(int lo, int hi) {
    const int64_t span = static_cast<int64_t>(hi) - lo + 1;
    return static_cast<int>(lo + static_cast<int64_t>(Below(static_cast<uint32_t>(span))));
  }
  size_t Left() const { return n_; }
  bool Empty() const { return n_ == 0; }

 private:
  const uint8_t* p_;
  size_t n_;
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

inline void DropLine(void*, int, const char*, const char*) {}

// Replaces the log sink by one that drops every line (lines are still
// formatted, so the logging paths stay covered).  Calling it again changes
// nothing; the sink is never restored, since objects log when destroyed too.
inline void MuteLog() { platform_log_set_sink(DropLine, nullptr); }

}  // namespace camfuzz
