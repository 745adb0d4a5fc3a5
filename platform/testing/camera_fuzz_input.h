// Typed reads of a fuzz input and a muted log sink for the libFuzzer targets.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "qvn_platform_log.h"

namespace camfuzz {

// Consumes the input front to back; past its end every value reads as zero.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}

  // Fills `*out` with the next sizeof(T) bytes (zeros past the end).
  template <class T>
  void Fill(T* out) {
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
  // A value in [0, n) (0 when n is 0).
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : Take<uint32_t>() % n; }
  size_t Left() const { return n_; }

 private:
  const uint8_t* p_;
  size_t n_;
};

inline void DropLine(void*, int, const char*, const char*) {}

// Replaces the log sink by one that drops every line.
inline void MuteLog() { platform_log_set_sink(DropLine, nullptr); }

}  // namespace camfuzz
