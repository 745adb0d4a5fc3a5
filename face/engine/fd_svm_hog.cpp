// HOG features of a verification patch and the verifier's fixed-point
// arithmetic.
#include <cstring>
#include <new>

#include "engine/fd_svm.h"
#include "fd_common.h"

namespace {

// floor(sqrt(v)) digit by digit over `bits` result bits.
uint64_t RootBits(uint64_t v, int bits) {
  // Sets result bits from the top down, keeping each bit whose square stays within v. Example: v
  // 10 with 4 bits rejects 8 and 4, keeps 2, then keeps 3, giving 3.
  uint64_t root = 0;
  for (int b = bits - 1; b >= 0; --b) {
    const uint64_t cand = root | (uint64_t{1} << b);
    if (cand * cand <= v) root = cand;
  }
  return root;
}

// Polynomial arctangent of t / 4096 for t in 0..4096, Q12 radians.
inline int32_t AtanPoly(int32_t t) {
  // Horner form in Q12 of t·(4075 + u·(1176 + u·320/4096)/4096)/4096, with u = -t²/4096. Example:
  // t = 4096 gives s1 = 856, s2 = 3219 and a result of 3219, against π/4 ≈ 3217.
  const int32_t u = -static_cast<int32_t>((static_cast<int64_t>(t) * t) >> 12);
  const int32_t s1 = static_cast<int32_t>((static_cast<int64_t>(u) * 320) >> 12) + 1176;
  const int32_t s2 = static_cast<int32_t>((static_cast<int64_t>(u) * s1) >> 12) + 4075;
  return static_cast<int32_t>((static_cast<int64_t>(t) * s2) >> 12);
}

// atan2(y, x) in Q12 radians by the polynomial.
inline int32_t Atan2Poly(int32_t y, int32_t x) {
  // 6434 is π/2 and 12868 is π in Q12. The smaller magnitude is divided by the larger, so the
  // ratio stays in 0..4096. Past 45° the angle is taken from π/2, then mirrored for x < 0 and
  // negated for y < 0. Example: y = 1, x = -1 gives 12868 - 3219 = 9649, close to 3π/4.
  if (x == 0) return y == 0 ? 0 : (y > 0 ? 6434 : -6434);
  const int64_t a = y < 0 ? -static_cast<int64_t>(y) : y;
  const int64_t b = x < 0 ? -static_cast<int64_t>(x) : x;
  int32_t angle;
  if (a <= b) {
    angle = AtanPoly(static_cast<int32_t>(a * 4096 / b));
  } else {
    angle = 6434 - AtanPoly(static_cast<int32_t>(b * 4096 / a));
  }
  if (x < 0) angle = 12868 - angle;
  if (y < 0) angle = -angle;
  return angle;
}

// Sum of ((e * e + 64) mod 2^32) >> 6 over the block, 32-bit.
inline uint32_t SquareSumShift(const uint32_t* v, uint32_t n) {
  uint32_t s = 0;
  // The sum wraps at 32 bits; adding 64 rounds the division by 64.
  for (uint32_t i = 0; i < n; ++i) s += (v[i] * v[i] + 64u) >> 6;
  return s;
}

constexpr int kPlaneOffset = 6;

}  // namespace

FdSvmHog* FdSvmHog::getInstance() { return new (std::nothrow) FdSvmHog(); }

void FdSvmHog::destroyInstance() { delete this; }

// Copies all 17 anchors; a null coordinate array gives zeros.
void FdSvmHog::fd_set_hog_param(fd_hog_parameter_s* param, const uint8_t* xs, const uint8_t* ys, uint8_t block_num,
                                uint8_t cell_size, uint8_t cells_per_side, uint8_t bin_num) {
  if (param == nullptr) return;
  for (int i = 0; i < kFdSvmBlocks; ++i) {
    param->block_pos[i].x = xs != nullptr ? xs[i] : 0;
    param->block_pos[i].y = ys != nullptr ? ys[i] : 0;
  }
  param->block_num = block_num;
  param->cell_size = cell_size;
  param->cells_per_side = cells_per_side;
  param->bin_num = bin_num;
}

// Inside the row the central difference is doubled; at both ends the one-sided difference is
// multiplied by 4, so all values share one scale. A one-pixel row gives 0, and rows use width as
// their stride.
void FdSvmHog::fd_hog_calc_grad_x(FD_SGrayImg_s image, int16_t* plane) {
  const uint32_t w = image.width, h = image.height;
  if (image.data == nullptr || plane == nullptr) return;
  for (uint32_t r = 0; r < h; ++r) {
    const uint8_t* p = image.data + r * w;
    int16_t* g = plane + r * w;
    if (w < 2) {
      if (w == 1) g[0] = 0;
      continue;
    }
    g[0] = static_cast<int16_t>(4 * (p[1] - p[0]));
    g[w - 1] = static_cast<int16_t>(4 * (p[w - 1] - p[w - 2]));
    for (uint32_t x = 1; x + 1 < w; ++x) g[x] = static_cast<int16_t>(2 * (p[x + 1] - p[x - 1]));
  }
}

// Same scheme down the columns: at the top and bottom the missing neighbour is the row itself, and
// a single-row image gives 0.
void FdSvmHog::fd_hog_calc_grad_y(FD_SGrayImg_s image, int16_t* plane) {
  const uint32_t w = image.width, h = image.height;
  if (image.data == nullptr || plane == nullptr) return;
  for (uint32_t r = 0; r < h; ++r) {
    int16_t* g = plane + r * w;
    const uint8_t* cur = image.data + r * w;
    const uint8_t* above = r > 0 ? cur - w : cur;
    const uint8_t* below = r + 1 < h ? cur + w : cur;
    for (uint32_t x = 0; x < w; ++x) {
      if (h < 2) {
        g[x] = 0;
      } else if (r == 0 || r == h - 1) {
        g[x] = static_cast<int16_t>(4 * (below[x] - above[x]));
      } else {
        g[x] = static_cast<int16_t>(2 * (below[x] - above[x]));
      }
    }
  }
}

// The output is cleared first, so rejected input, skipped blocks and blocks past block_num all
// leave zeros. The magnitude and packed orientation planes are filled per pixel; then each block
// gets four weighted 10-bin cell histograms and is normalized.
void FdSvmHog::fd_hog_extract(FD_SGradImg_s grad, fd_hog_parameter_s param, uint32_t* out) {
  if (out == nullptr) return;
  std::memset(out, 0, sizeof(uint32_t) * kFdSvmFeatures);
  std::memset(magnitude, 0, sizeof(magnitude));
  std::memset(orientation, 0, sizeof(orientation));
  // The layout this extraction is built for: 2 x 2 cells of 6 pixels, 10
  // bins, at most 17 blocks anchored inside the patch.
  if (grad.gx == nullptr || grad.gy == nullptr || grad.width > kFdSvmPatch || grad.height > kFdSvmPatch ||
      param.block_num > kFdSvmBlocks || param.cells_per_side != 2 || param.cell_size != 6 || param.bin_num != 10) {
    FdAssertError();
    return;
  }
  const int32_t bins = param.bin_num;
  const int32_t bw = 360 / bins;
  for (uint32_t r = 0; r < grad.height; ++r) {
    for (uint32_t c = 0; c < grad.width; ++c) {
      const int32_t gx = grad.gx[r * grad.width + c];
      const int32_t gy = grad.gy[r * grad.width + c];
      const uint32_t d = (static_cast<uint32_t>(gx * gx + gy * gy) << 12) | 1u;
      // The root of ((g² · 4096) | 1) · 1024 is about 2048·|g|; a zero gradient gives 32, not 0.
      const uint32_t mag = static_cast<uint32_t>(RootBits(static_cast<uint64_t>(d) * 1024u, 21));
      const int32_t angle = Atan2Poly(gy, gx);
      // 234683 / 4096 ≈ 180/π, so this rounds the Q12 angle to whole degrees; for example, 6434
      // gives 90.
      const int32_t deg = static_cast<int32_t>((((static_cast<int64_t>(angle) * 234683) >> 12) + 2048) / 4096);
      // Moves -180..180 into 0..359, with 180 wrapping to 0. f is the signed distance from the
      // centre of bin b0, with bins 36° wide. Example: hdeg 100 gives b0 2, f 10 and neighbour 3.
      const int32_t hdeg = (deg + 180) % 360;
      const int32_t b0 = hdeg / bw;
      const int32_t f = hdeg - bw / 2 - b0 * bw;
      int32_t nb;
      // Below the centre the vote is shared with the lower bin, with bin 0 wrapping to 9;
      // otherwise it is shared with the upper bin, with 9 wrapping to 0.
      if (f < 0) {
        nb = hdeg < bw ? bins - 1 : b0 - 1;
      } else {
        nb = b0 == bins - 1 ? 0 : b0 + 1;
      }
      const uint32_t abs_f = static_cast<uint32_t>(f < 0 ? -f : f);
      const size_t at = (r + kPlaneOffset) * kFdHogPlane + c + kPlaneOffset;
      magnitude[at] = mag;
      // Packed as |f| in bits 0..15, the bin in bits 16..23 and the neighbour from bit 24, as the
      // block loop unpacks it.
      orientation[at] = abs_f | (static_cast<uint32_t>(b0) << 16) | (static_cast<uint32_t>(nb) << 24);
    }
  }
  const int32_t cells = param.cells_per_side;
  const int32_t cell = param.cell_size;
  const int32_t half = cell * cells / 2;
  const int32_t per_block = cells * cells * bins;
  for (int32_t i = 0; i < param.block_num; ++i) {
    const int32_t x = param.block_pos[i].x;
    const int32_t y = param.block_pos[i].y;
    uint32_t* block = out + i * per_block;
    if (x < 0 || x >= kFdSvmPatch || y < 0 || y >= kFdSvmPatch) {
      FdAssertError();
      continue;
    }
    for (int32_t cy = 0; cy < cells; ++cy) {
      for (int32_t cx = 0; cx < cells; ++cx) {
        uint32_t* hist = block + (cy * cells + cx) * bins;
        for (int32_t r = 0; r < cell; ++r) {
          // Cells cover anchor - 5 to anchor + 6, and the 12 × 12 weight mask is indexed over that
          // whole block.
          const int32_t row = y - (half - 1) + cell * cy + r;
          for (int32_t c = 0; c < cell; ++c) {
            const int32_t col = x - (half - 1) + cell * cx + c;
            const size_t at = static_cast<size_t>(row + kPlaneOffset) * kFdHogPlane + col + kPlaneOffset;
            const uint32_t v = (kFdHogWeight[cell * cy + r][cell * cx + c] * magnitude[at]) >> 16;
            const uint32_t o = orientation[at];
            const uint32_t abs_f = o & 0xFFFFu;
            // Splits the vote linearly: bin b0 gets (36 - |f|)/36 of it and the neighbour gets
            // |f|/36, both scaled by 1/256. Example: f 10 gives parts of 26 and 10.
            hist[(o >> 16) & 0xFFu] += (v * (static_cast<uint32_t>(bw) - abs_f)) >> 8;
            hist[o >> 24] += (v * abs_f) >> 8;
          }
        }
      }
    }
    // Rounded division by 8, applied before normalizing.
    for (int32_t e = 0; e < per_block; ++e) block[e] = (block[e] + 7u) >> 3;
    fd_hog_normalize(block, static_cast<uint32_t>(per_block), 13107, FD_NORMAL_L2_CLIP_L2);
  }
}

// s is about the squared L2 norm divided by 64, so n = 8·floor(sqrt(s)) is about the norm. The
// first pass therefore scales the block to unit length in Q16 (65535). An all-zero block stays
// zero.
void FdSvmHog::fd_hog_normalize(uint32_t* block, uint32_t count, uint32_t clip, FD_SNormalType type) {
  if (block == nullptr) return;
  uint32_t s = SquareSumShift(block, count);
  if (s == 0) {
    std::memset(block, 0, sizeof(uint32_t) * count);
    return;
  }
  uint32_t n = 8u * static_cast<uint32_t>(RootBits(s, 16));
  if (n == 0) {
    FdAssertError();
    return;
  }
  for (uint32_t i = 0; i < count; ++i) block[i] = (block[i] * 65535u) / n;
  if (type != FD_NORMAL_L2_CLIP_L2) return;
  // The clip of 13107 passed by fd_hog_extract is 0.2 of 65535.
  for (uint32_t i = 0; i < count; ++i) {
    if (block[i] > clip) block[i] = clip;
  }
  s = SquareSumShift(block, count);
  if (s == 0) {
    std::memset(block, 0, sizeof(uint32_t) * count);
    return;
  }
  n = 8u * static_cast<uint32_t>(RootBits(s, 16));
  // 268431360 is 65535 · 4096, so multiplying by factor and shifting by 12 scales by 65535/n
  // again, with the division rounded.
  const uint32_t factor = (268431360u + n / 2) / n;
  for (uint32_t i = 0; i < count; ++i) block[i] = (block[i] * factor) >> 12;
}

// h is q/2 clamped to 0..15, and shifting by 2h makes the root 2^h times larger. Example: a =
// 16384 (4 in Q12) with q 12 gives h 6 and a result of 8192, which is 2 in Q12.
uint32_t FdSvmHog::fd_xsqrt(uint32_t a, int32_t q) {
  int32_t h = q / 2;
  if (h < 0) h = 0;
  if (h > 15) h = 15;
  return static_cast<uint32_t>(RootBits(static_cast<uint64_t>(a) << (2 * h), 16 + h));
}

// The q argument is ignored; products are always shifted by 12.
int32_t FdSvmHog::fd_xmul_64(int32_t a, int32_t b, int32_t) {
  return WrappingCast<int32_t>((static_cast<int64_t>(a) * b) >> 12);
}

// Returns a/b scaled by 2^q. Magnitudes are divided and the sign applied afterwards, so the result
// truncates toward zero. q is clamped to 0..31, and b = 0 reports an error and returns 0.
int32_t FdSvmHog::fd_xdiv(int32_t a, int32_t b, int32_t q) {
  if (b == 0) {
    FdAssertError();
    return 0;
  }
  if (q < 0) q = 0;
  if (q > 31) q = 31;
  const uint64_t ua = a < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(a)) : static_cast<uint64_t>(a);
  const uint64_t ub = b < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(b)) : static_cast<uint64_t>(b);
  const uint64_t quotient = (ua << q) / ub;
  const int64_t signed_q = (a < 0) != (b < 0) ? -static_cast<int64_t>(quotient) : static_cast<int64_t>(quotient);
  return WrappingCast<int32_t>(signed_q);
}

int32_t FdSvmHog::fd_xatan2_poly3(int32_t y, int32_t x) { return Atan2Poly(y, x); }

int32_t FdSvmHog::fd_xatan2(int32_t y, int32_t x, int32_t q) {
  if (q < 10 || q > 13) {
    FdAssertError();
    return 0;
  }
  // INT32_MIN is moved to -INT32_MAX so the negations below cannot overflow.
  if (y == INT32_MIN) y = -INT32_MAX;
  if (x == INT32_MIN) x = -INT32_MAX;
  if (y < 0) return -fd_xatan2(-y, x, q);
  // 205887 is π in Q16, so pi_q is π in Q q. Negative x is reflected through π, x = 0 gives π/2,
  // and any other x gives atan of y/x in Q q.
  const int32_t pi_q = 205887 >> (16 - q);
  if (x < 0) return pi_q - fd_xatan2(y, -x, q);
  if (x == 0) return y != 0 ? pi_q >> 1 : 0;
  return fd_xatan(fd_xdiv(y, x, q), q);
}

int32_t FdSvmHog::fd_xatan(int32_t x, int32_t q) {
  // The series uses Q12 products whatever q is; it ends only for q 10..13.
  if (q < 10 || q > 13) {
    FdAssertError();
    return 0;
  }
  if (x == INT32_MIN) x = -INT32_MAX;
  if (x < 0) return -fd_xatan(-x, q);
  // Up to 0.5, the alternating series x - x³/3 + x⁵/5 … is summed, with c holding the next odd
  // power. The loop stops when a term rounds to 0.
  if (x <= (1 << (q - 1))) {
    int64_t a = x;
    int64_t c = x;
    const int64_t x2 = (static_cast<int64_t>(x) * x) >> 12;
    for (int64_t m = 3; m < (int64_t{1} << 20); m += 2) {
      c = (x2 * c) >> 12;
      const int64_t mag = (c < 0 ? -c : c) / m;
      const int64_t g = c < 0 ? -mag : mag;
      a = ((m - 3) % 4 == 0) ? a - g : a + g;
      if (g == 0) break;
    }
    return WrappingCast<int32_t>(a);
  }
  // Larger x uses atan(x) = atan(1/(1 + 1/x)) + atan(1/(1 + 1/x + 1/x²)), and both arguments are
  // below 1.
  const int32_t one = 1 << q;
  const int32_t inv = fd_xdiv(one, x, q);
  const int32_t s = inv + one;
  const int32_t big_a = fd_xdiv(one, s, q);
  const int32_t t = WrappingCast<int32_t>(((static_cast<int64_t>(s) * inv) >> 12) + one);
  const int32_t big_b = fd_xdiv(one, t, q);
  return fd_xatan(big_a, q) + fd_xatan(big_b, q);
}

// Plain 32-bit sum of squares. Passing the threshold only reports an error; the sum keeps going
// and can wrap.
uint32_t FdSvmHog::fd_hog_L2_norm(const uint32_t* v, uint32_t n) {
  uint32_t s = 0;
  for (uint32_t i = 0; i < n; ++i) {
    s += v[i] * v[i];
    if (s >= 4080218880u) FdAssertError();
  }
  return s;
}

uint32_t FdSvmHog::fd_hog_L2_norm_shift(const uint32_t* v, uint32_t n) { return SquareSumShift(v, n); }
