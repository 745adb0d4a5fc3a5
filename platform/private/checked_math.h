// Checked and saturating integer arithmetic of the libraries' sources (private, not installed).
#pragma once

#include <stdint.h>

#include <limits>
#include <type_traits>

namespace camera_math {

// True for a signed integer type, __int128 included.
template <class T>
constexpr bool kSigned = T(-1) < T(0);

// a + b, a - b and a * b in T: true when the exact result does not fit, *r
// then holding it wrapped.
template <class T>
inline bool AddOverflow(T a, T b, T* r) {
  return __builtin_add_overflow(a, b, r);
}
template <class T>
inline bool SubOverflow(T a, T b, T* r) {
  return __builtin_sub_overflow(a, b, r);
}
template <class T>
inline bool MulOverflow(T a, T b, T* r) {
  return __builtin_mul_overflow(a, b, r);
}

// An integer of any width (__int128 included) limited to the range of T.
template <class T, class V>
constexpr T SaturatingCast(V v) {
  constexpr T lo = std::numeric_limits<T>::min();
  constexpr T hi = std::numeric_limits<T>::max();
  if constexpr (kSigned<V>) {
    if (v < V(0)) {
      return static_cast<__int128>(v) < static_cast<__int128>(lo) ? lo : static_cast<T>(v);
    }
  }
  return static_cast<unsigned __int128>(v) > static_cast<unsigned __int128>(hi) ? hi : static_cast<T>(v);
}

// The low bits of v that fit T, two's complement (wrapping arithmetic).
template <class T, class V>
constexpr T WrappingCast(V v) {
  using U = typename std::make_unsigned<T>::type;
  return static_cast<T>(static_cast<U>(v));
}

// a + b, a - b, a * b and -a limited to the range of T.
template <class T>
inline T SaturatingAdd(T a, T b) {
  T r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return kSigned<T> && a < T(0) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}
template <class T>
inline T SaturatingSub(T a, T b) {
  T r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  if constexpr (kSigned<T>) {
    return b < T(0) ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
  }
  return T(0);
}
template <class T>
inline T SaturatingMultiply(T a, T b) {
  T r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  if constexpr (kSigned<T>) {
    if ((a < T(0)) != (b < T(0))) return std::numeric_limits<T>::min();
  }
  return std::numeric_limits<T>::max();
}
template <class T>
inline T SaturatingNegate(T a) {
  static_assert(kSigned<T>, "negation of a signed type");
  return a == std::numeric_limits<T>::min() ? std::numeric_limits<T>::max() : T(-a);
}

// A floating value truncated toward zero into the range of T; NaN gives 0.
template <class T>
inline T SaturatingTruncate(double v) {
  constexpr T lo = std::numeric_limits<T>::min();
  constexpr T hi = std::numeric_limits<T>::max();
  if (!(v == v)) return T(0);
  if (v >= static_cast<double>(hi)) return hi;
  if (v <= static_cast<double>(lo)) return lo;
  return static_cast<T>(v);
}

// a * b / d with the product in 128 bits, the quotient truncated toward zero
// and limited to the 64-bit range (d != 0).
inline int64_t MulDivSaturating(int64_t a, int64_t b, int64_t d) {
  return SaturatingCast<int64_t>(static_cast<__int128>(a) * b / d);
}

}  // namespace camera_math
