// Fixed-point and float maths helpers and the integer symmetric
// least-squares solver.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "shading.h"

namespace {

inline unsigned Mag(int v) { return v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v); }

inline int ApplySign(unsigned mag, bool negative) {
  return static_cast<int>(negative ? 0u - mag : mag);
}

inline int FloatBits(float f) {
  int i;
  std::memcpy(&i, &f, sizeof(i));
  return i;
}

inline float BitsFloat(int i) {
  float f;
  std::memcpy(&f, &i, sizeof(f));
  return f;
}

}  // namespace

// Bit-by-bit square root taking two bits of x per step: 16 steps give floor(sqrt(x)), and each
// further step shifts in zeros and adds one fractional bit, so with an even frac a Q(frac) input
// yields a Q(frac) root. Example: x = 4 with frac 2 (1.0) runs 17 steps and returns 4 (1.0).
unsigned utilSqrt(unsigned x, unsigned frac) {
  unsigned root = 0, rem = 0;
  const unsigned steps = 16 + frac / 2;
  for (unsigned i = 0; i < steps; ++i) {
    rem = (rem << 2) | (x >> 30);
    x <<= 2;
    unsigned trial = (root << 2) | 1u;
    if (rem >= trial) {
      rem -= trial;
      root = (root << 1) | 1u;
    } else {
      root <<= 1;
    }
  }
  return root;
}

int utilxmul_64(int a, int b, unsigned q) {
  const bool neg = (a < 0) != (b < 0);
  const unsigned A = Mag(a), B = Mag(b);
  const unsigned ah = A >> 16, al = A & 0xFFFFu, bh = B >> 16, bl = B & 0xFFFFu;
  const unsigned hi = ah * bh;
  const unsigned lo = al * bl;
  const unsigned mid = (ah + al) * (bh + bl) - lo - hi + (lo >> 16);
  const unsigned top = hi + (mid >> 16);
  unsigned r;
  auto shl = [](unsigned v, unsigned s) { return s >= 32 ? 0u : v << s; };
  auto shr = [](unsigned v, unsigned s) { return s >= 32 ? 0u : v >> s; };
  if (q < 16) {
    r = shl(top, 32 - q) | ((mid & 0xFFFFu) << (16 - q)) | ((lo & 0xFFFFu) >> q);
  } else {
    r = shl(top, 32 - q) | shr(mid & 0xFFFFu, q - 16);
  }
  return ApplySign(r, neg);
}

// (a << n) / b as long division: the integer quotient shifted up n bits, then n fractional bits
// from doubling the remainder. Example: 1 / 3 with n = 4 gives 5, which is 0.3125.
int utilxdiv(int a, int b, unsigned n) {
  const bool neg = (a < 0) != (b < 0);
  const unsigned A = Mag(a), B = Mag(b);
  const unsigned qi = B != 0 ? A / B : 0u;
  unsigned r = A - qi * B;
  unsigned result = n >= 32 ? 0u : qi << n;
  for (int bit = static_cast<int>(n) - 1; bit >= 0; --bit) {
    // r < B here, so doubling fits in 33 bits; keep the carry.
    unsigned long long r2 = static_cast<unsigned long long>(r) * 2;
    if (r2 >= B) {
      r2 -= B;
      if (bit < 32) result += 1u << bit;
    }
    r = static_cast<unsigned>(r2);
  }
  return ApplySign(result, neg);
}

// Gauss-Jordan inversion with partial pivoting; A is reduced in place and loses its values.
// Non-zero pivots of magnitude below 1e-6 are pushed out to plus or minus 1e-6 before the
// reciprocal is taken.
void utilinverse(float* A, unsigned n, float* inv) {
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = 0; j < n; ++j) inv[i * n + j] = i == j ? 1.0f : 0.0f;
  for (unsigned j = 0; j < n; ++j) {
    unsigned best = j;
    for (unsigned r = j + 1; r < n; ++r) {
      if (std::fabs(A[r * n + j]) > std::fabs(A[best * n + j])) best = r;
    }
    if (best != j) {
      for (unsigned c = j; c < n; ++c) utilSwap(&A[j * n + c], &A[best * n + c]);
      for (unsigned c = 0; c < n; ++c) utilSwap(&inv[j * n + c], &inv[best * n + c]);
    }
    float p = A[j * n + j];
    if (static_cast<double>(p) > 0.0 && static_cast<double>(p) < 1e-6) p = 1e-6f;
    if (static_cast<double>(p) < 0.0 && static_cast<double>(p) > -1e-6) p = -1e-6f;
    const float rp = 1.0f / p;
    A[j * n + j] = 1.0f;
    for (unsigned c = j + 1; c < n; ++c) A[j * n + c] *= rp;
    for (unsigned c = 0; c < n; ++c) inv[j * n + c] *= rp;
    for (unsigned k = 0; k < n; ++k) {
      if (k == j) continue;
      const float f = A[k * n + j];
      A[k * n + j] = 0.0f;
      for (unsigned c = j + 1; c < n; ++c) A[k * n + c] -= f * A[j * n + c];
      for (unsigned c = 0; c < n; ++c) inv[k * n + c] -= f * inv[j * n + c];
    }
  }
}

int utilFloorf(float x) {
  int i = static_cast<int>(x);
  return x < 0.0f ? i - 1 : i;
}

// For positive a, bits / 2^23 - 127 estimates log2 a, corrected by a term in its fractional part,
// scaled by b and mapped back to bits the same way. Powers of two are exact: a = 2, b = 3 gives L
// = 1, E = 3 and bits 130 * 2^23, which is 8.0. Results past the float range give +inf, negative
// bit values 0.
float utilPow(float a, float b) {
  float L = static_cast<float>(FloatBits(a)) * (1.0f / 8388608.0f) - 127.0f;
  float c = L - static_cast<float>(utilFloorf(L));
  L = L + (c - c * c) * 0.346607f;
  float E = L * b;
  float d = E - static_cast<float>(utilFloorf(E));
  float bits = (E + 127.0f - 0.33971f * (d - d * d)) * 8388608.0f;
  if (!(bits < 2147483647.0f)) return BitsFloat(0x7F800000);  // beyond the float range: +inf
  if (bits < 0.0f) return 0.0f;
  return BitsFloat(static_cast<int>(bits));
}

float utilPow3E(float x) { return 1.0f + 1.098612f * x + 0.5f * 1.2069482f * x * x; }

float utilCosE(float x) { return 1.0f - 0.5f * x * x; }

float utilSinE(float x) { return x + x * x * x / -6.0f; }

// m is the mantissa with the exponent set to 127, in [1, 2); the quadratic is 1 at m = 1 and e is
// the exponent minus 128, so x = 1 gives 0 and x = 2 gives 1.
float utilFastLog2(float x) {
  const int bits = FloatBits(x);
  const float m = BitsFloat((bits & static_cast<int>(0x807FFFFFu)) | (127 << 23));
  const int e = ((bits >> 23) & 0xFF) - 128;
  return (-1.0f / 3.0f * m + 2.0f) * m - 2.0f / 3.0f + static_cast<float>(e);
}

// 3 x 3 row-major product; out must be a separate array from A and B, since it is written while
// their rows are still being read.
void utilMatMul(float* out, float* A, float* B) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[i * 3 + j] = A[i * 3 + 0] * B[0 * 3 + j] + A[i * 3 + 1] * B[1 * 3 + j] + A[i * 3 + 2] * B[2 * 3 + j];
}

void utilMatVecMul(float* out, float* M, float* v) {
  for (int i = 0; i < 3; ++i) out[i] = M[i * 3 + 0] * v[0] + M[i * 3 + 1] * v[1] + M[i * 3 + 2] * v[2];
}

void utilVecScale(float* out, const float* v, float s) {
  for (int i = 0; i < 3; ++i) out[i] = v[i] * s;
}

// Gauss-Jordan on [A | I] without scaling pivot rows; each row is divided by its pivot only at the
// end. Sizes outside 1..3 return with out untouched.
void utilMatInv(float* out, float* A, int n) {
  if (n <= 0 || n > 3) return;  // the augmented matrix holds at most three rows
  float aug[3][6] = {};
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < n; ++c) aug[i][c] = A[i * n + c];
    aug[i][n + i] = 1.0f;
  }
  const int cols = 2 * n;
  for (int j = 0; j < n; ++j) {
    int best = j;
    for (int r = j + 1; r < n; ++r)
      if (std::fabs(aug[r][j]) > std::fabs(aug[best][j])) best = r;
    if (best != j)
      for (int c = 0; c < cols; ++c) utilSwap(&aug[j][c], &aug[best][c]);
    for (int k = 0; k < n; ++k) {
      if (k == j) continue;
      // Columns run right to left so that the factor aug[k][j] is still unchanged while the
      // columns after j are updated; it becomes 0 only at c = j.
      for (int c = cols - 1; c >= 0; --c) aug[k][c] -= aug[j][c] * (aug[k][j] / aug[j][j]);
    }
  }
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < n; ++c) out[i * n + c] = aug[i][n + c] / aug[i][i];
}

void utilSwap(float* a, float* b) {
  float t = *a;
  *a = *b;
  *b = t;
}

// Sorts v[lo, hi) ascending, hi exclusive, with the first element as pivot; values equal to it go
// left, and the loop keeps the right part so only the left part recurses. Example: {3, 1, 2}
// partitions to {2, 1, 3}, then the left pair to {1, 2}.
void utilQuickSort(float* v, int lo, int hi) {
  while (hi - lo >= 2) {
    const float p = v[lo];
    int i = lo + 1, j = hi;
    while (i < j) {
      if (v[i] <= p) {
        ++i;
      } else {
        --j;
        utilSwap(&v[i], &v[j]);
      }
    }
    utilSwap(&v[lo], &v[i - 1]);
    utilQuickSort(v, lo, i - 1);
    lo = i;
  }
}

// Overwrites the lower triangle of A with L, where A = L L^T in Q(q) fixed point, row by row from
// entries of earlier rows; the upper triangle is left as it was. Sums run in unsigned arithmetic
// so wrapping is defined. Returns 0 on a zero diagonal or a non-positive pivot, 1 otherwise.
int utilCholeskyDecomposition_int(int* A, unsigned n, unsigned q) {
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j < i; ++j) {
      unsigned s = static_cast<unsigned>(A[i * n + j]);
      for (unsigned k = 0; k < j; ++k) s -= static_cast<unsigned>(utilxmul_64(A[i * n + k], A[j * n + k], q));
      if (A[j * n + j] == 0) {
        std::printf("[%s] Error div0!\n", "utilCholeskyDecomposition_int");
        return 0;
      }
      A[i * n + j] = utilxdiv(static_cast<int>(s), A[j * n + j], q);
    }
    unsigned d = static_cast<unsigned>(A[i * n + i]);
    for (unsigned k = 0; k < i; ++k) d -= static_cast<unsigned>(utilxmul_64(A[i * n + k], A[i * n + k], q));
    if (static_cast<int>(d) < 1) {
      std::printf("[%s] Error v <= 0!\n", "utilCholeskyDecomposition_int");
      return 0;
    }
    A[i * n + i] = static_cast<int>(utilSqrt(d, q));
  }
  return 1;
}

void utilforElim_int(const int* L, int* b, unsigned n, unsigned q) {
  for (unsigned i = 0; i < n; ++i) {
    unsigned s = static_cast<unsigned>(b[i]);
    for (unsigned k = 0; k < i; ++k) s -= static_cast<unsigned>(utilxmul_64(L[i * n + k], b[k], q));
    b[i] = utilxdiv(static_cast<int>(s), L[i * n + i], q);
  }
}

void utiltranspose_int(int* A, unsigned n) {
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = i + 1; j < n; ++j) {
      int t = A[i * n + j];
      A[i * n + j] = A[j * n + i];
      A[j * n + i] = t;
    }
}

void utilbackSub_int(const int* U, int* y, unsigned n, unsigned q) {
  for (unsigned ii = n; ii-- > 0;) {
    unsigned s = static_cast<unsigned>(y[ii]);
    for (unsigned k = n; k-- > ii + 1;) s -= static_cast<unsigned>(utilxmul_64(U[ii * n + k], y[k], q));
    y[ii] = utilxdiv(static_cast<int>(s), U[ii * n + ii], q);
  }
}

// Solves A x = b for a symmetric positive definite A in Q(q): L y = b, then L^T x = y after the
// transpose; b receives x and A is destroyed. On a failed factorisation b is untouched and 0 is
// returned.
int utilsolveLS_Sym_int(int* A, int* b, unsigned n, unsigned q) {
  if (!utilCholeskyDecomposition_int(A, n, q)) {
    std::printf("[Error] in %s!\n", "utilsolveLS_Sym_int");
    return 0;
  }
  utilforElim_int(A, b, n, q);
  utiltranspose_int(A, n);
  utilbackSub_int(A, b, n, q);
  return 1;
}
