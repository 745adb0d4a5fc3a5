// Cascade kernel: integral image, feature values and confidence look-up.
#include "engine/fd_utl_core.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "fd_common.h"

const uint8_t kFdToneCurve[256] = {
    0,   1,   1,   2,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,   8,    //
    8,   9,   9,   10,  10,  11,  11,  12,  12,  13,  13,  14,  14,  15,  15,  16,   //
    16,  17,  17,  18,  18,  19,  19,  20,  20,  21,  21,  22,  22,  23,  23,  24,   //
    24,  25,  25,  26,  26,  27,  27,  28,  28,  29,  29,  30,  30,  31,  31,  32,   //
    32,  33,  33,  34,  35,  35,  36,  37,  37,  38,  39,  39,  40,  41,  41,  42,   //
    43,  43,  44,  44,  45,  46,  46,  47,  48,  48,  49,  50,  50,  51,  52,  52,   //
    53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,   //
    69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,   //
    85,  86,  87,  88,  89,  90,  91,  92,  94,  95,  96,  97,  98,  99,  100, 101,  //
    102, 103, 104, 106, 107, 108, 109, 110, 112, 113, 114, 115, 116, 117, 119, 120,  //
    121, 122, 124, 125, 126, 127, 129, 130, 131, 132, 134, 135, 136, 137, 139, 140,  //
    141, 142, 144, 145, 146, 148, 149, 150, 152, 153, 154, 155, 157, 158, 159, 161,  //
    162, 163, 165, 166, 168, 169, 170, 172, 173, 174, 176, 177, 179, 180, 181, 183,  //
    184, 185, 187, 188, 190, 191, 193, 194, 196, 197, 198, 200, 201, 203, 204, 206,  //
    207, 209, 210, 212, 213, 215, 216, 218, 219, 221, 222, 224, 225, 227, 228, 230,  //
    231, 233, 234, 236, 238, 239, 241, 242, 244, 245, 247, 248, 250, 251, 252, 255,
};

namespace {

// How each search frame maps a stored corner (x, y) to an image corner:
// which stored coordinate feeds the image column, and the direction in which
// the stored coordinate grows along the image columns and rows.
constexpr bool kColFromX[13] = {false, true, true, true, false, false, false, false, false, false, true, true, true};
// Indexed by the template frame F; frames 2, 7, 8 and 12 reuse the entries of 1, 5, 6 and 10
// through the dispatch below. A sign of +1 keeps the stored coordinate and -1 reflects it about b
// (see MapSpan).
constexpr int kColSign[13] = {0, 1, 1, -1, -1, 1, -1, 1, -1, 1, 1, -1, 1};
constexpr int kRowSign[13] = {0, 1, 1, 1, -1, -1, 1, -1, 1, 1, -1, -1, -1};

// Corner pair (lo, hi] of one axis.
struct Span {
  int32_t lo;
  int32_t hi;
};

// A negative sign reflects the span about b and swaps its ends so lo stays below hi, e.g. b = 22,
// lo = 3, hi = 7 gives {15, 19}.
inline Span MapSpan(int sign, int32_t lo, int32_t hi, int32_t b) {
  return sign > 0 ? Span{lo, hi} : Span{b - hi, b - lo};
}

// Layouts 0..5: n + 1 corners t0 + m * d along the layout axis (rows for the
// stacked codes, columns for the side-by-side ones), one span across.  The
// upper or left box in the image is always the first.
struct AlignedGeom {
  // First corner along the layout axis, in window coordinates after any reflection.
  int32_t t0;
  // Step between neighbouring corners, the stored box length along the layout axis.
  int32_t d;
  Span across;
};

template <int F, int CODE>
inline AlignedGeom Aligned(const int16_t* xs, const int16_t* ys, int32_t b) {
  // Even codes stack the boxes down the rows and odd codes place them along the columns; n is the
  // box count, 2, 3 or 4.
  constexpr bool vertical = CODE % 2 == 0;
  constexpr int32_t n = CODE / 2 + 2;
  // In a stacked layout the along axis is the image rows, so it takes the stored coordinate that
  // does not feed the image column.
  constexpr bool along_x = vertical ? !kColFromX[F] : kColFromX[F];
  constexpr int along_sign = vertical ? kRowSign[F] : kColSign[F];
  constexpr int across_sign = vertical ? kColSign[F] : kRowSign[F];
  const int32_t lo = along_x ? xs[0] : ys[0];
  const int32_t hi = along_x ? xs[1] : ys[1];
  const int32_t d = hi - lo;
  // A reflected run is flipped as a whole so t0 is still its image-side start: lo = 2, d = 4, n =
  // 3, b = 22 gives t0 = 8 and corners 8, 12, 16, 20, the mirror of 2..14.
  const int32_t t0 = along_sign > 0 ? lo : b - (lo + n * d);
  const Span across = along_x ? MapSpan(across_sign, ys[0], ys[1], b) : MapSpan(across_sign, xs[0], xs[1], b);
  return {t0, d, across};
}

// Layouts 6 and 7: the stored box and its partner moved by half a box; A is
// the upper one in the image.
struct PairGeom {
  Span a_col, a_row, b_col, b_row;
  int32_t area;  // of the stored box
};

// The partner is the stored box shifted by half its length in both stored coordinates; both boxes
// then pass through the frame's axis choice and reflections.
template <int F, int CODE>
inline PairGeom Pair(const int16_t* xs, const int16_t* ys, int32_t b) {
  constexpr bool col_x = kColFromX[F];
  constexpr int sc = kColSign[F];
  constexpr int sr = kRowSign[F];
  constexpr int sy = col_x ? sr : sc;  // image direction of growing y
  constexpr int sx = col_x ? sc : sr;  // image direction of growing x
  // Partner's x move: the pair runs upper-left to lower-right (6) or
  // upper-right to lower-left (7) in the image.
  constexpr int dirx = (CODE == 6 ? 1 : -1) * sy * sx;
  // Sign of the partner's image row shift against the stored box; negative means the partner is
  // above and becomes A at the return.
  constexpr int partner_row_move = col_x ? sr : sr * dirx;
  const int32_t x0 = xs[0], x1 = xs[1], y0 = ys[0], y1 = ys[1];
  // y0 = 4, y1 = 10 gives {7, 13}, the span moved down by 3.
  const Span py{(y0 + y1) >> 1, (3 * y1 - y0) >> 1};
  // Moving left, x0 = 4, x1 = 10 gives {1, 7}; the shifts floor on negative values.
  const Span px = dirx > 0 ? Span{(x0 + x1) >> 1, (3 * x1 - x0) >> 1} : Span{(3 * x0 - x1) >> 1, (x0 + x1) >> 1};
  Span b0c, b0r, pc, pr;
  if (col_x) {
    b0c = MapSpan(sc, x0, x1, b);
    b0r = MapSpan(sr, y0, y1, b);
    pc = MapSpan(sc, px.lo, px.hi, b);
    pr = MapSpan(sr, py.lo, py.hi, b);
  } else {
    b0c = MapSpan(sc, y0, y1, b);
    b0r = MapSpan(sr, x0, x1, b);
    pc = MapSpan(sc, py.lo, py.hi, b);
    pr = MapSpan(sr, px.lo, px.hi, b);
  }
  if (F == 3) {
    // The mirror frame halves the image columns of the stored box.
    constexpr int side = sc * dirx;
    // pc is rebuilt from the already reflected b0c, so the shift follows the box's image columns
    // on the side given by sc * dirx.
    pc = side > 0 ? Span{(b0c.lo + b0c.hi) >> 1, (3 * b0c.hi - b0c.lo) >> 1}
                  : Span{(3 * b0c.lo - b0c.hi) >> 1, (b0c.lo + b0c.hi) >> 1};
  }
  // Reflection keeps lengths, so this equals the stored box area.
  const int32_t area = (b0c.hi - b0c.lo) * (b0r.hi - b0r.lo);
  if (partner_row_move < 0) return {pc, pr, b0c, b0r, area};
  return {b0c, b0r, pc, pr, area};
}

// A negative box sum gives a fixed 1024 / 1. Otherwise each sum gets a bias of 4 per pixel, is
// capped at 255 per pixel, and the result is 128 * (f - g) / max(f, g), within -128..128. Example:
// area 16, sa = 1600, sb = 800, weight 1 gives f = 1664, g = 864, 102400 / 1664, about 61.5.
inline void SetRatio(UTL_FEATURE_CAL_STRUCT* cal, int32_t sa, int32_t sb, int64_t area, int64_t weight) {
  if (sa < 0 || sb < 0) {
    cal->numerator = 1024;
    cal->denominator = 1;
    return;
  }
  int64_t f = sa + 4 * area;
  int64_t g = weight * sb + 4 * area;
  if (f > 255 * area) f = 255 * area;
  if (g > 255 * area) g = 255 * area;
  const int64_t num = 128 * (f - g);
  const int64_t den = f > g ? f : g;
  // Reached only when both sums and the area are zero, e.g. a box of zero width.
  if (num == 0 && den == 0) {
    cal->numerator = 255;
    cal->denominator = 1;
    return;
  }
  cal->numerator = WrappingCast<int32_t>(num);
  cal->denominator = WrappingCast<int32_t>(den);
}

template <int F, int CODE>
inline void EvalFeature(const int16_t* xs, const int16_t* ys, UTL_FEATURE_CAL_STRUCT* cal) {
  // Reflection axis of the mirrored frames.
  const int32_t b = cal->win_size - 2;
  const ptrdiff_t stride = cal->ii_stride;
  // Corners are relative to the window origin; the integral rows are ii_stride entries apart.
  const uint32_t* ii = cal->integral + static_cast<ptrdiff_t>(cal->win_y) * stride + cal->win_x;
  auto at = [&](int32_t r, int32_t c) -> uint32_t { return ii[r * stride + c]; };
  if constexpr (CODE <= 5) {
    const AlignedGeom g = Aligned<F, CODE>(xs, ys, b);
    // Running sum across the span up to the along-axis corner t.
    auto strip = [&](int32_t t) -> uint32_t {
      if constexpr (CODE % 2 == 0) {
        return at(t, g.across.hi) - at(t, g.across.lo);
      } else {
        return at(g.across.hi, t) - at(g.across.lo, t);
      }
    };
    const int64_t area = static_cast<int64_t>(g.d) * (g.across.hi - g.across.lo);
    const uint32_t p0 = strip(g.t0);
    const uint32_t p1 = strip(g.t0 + g.d);
    if constexpr (CODE <= 1) {
      const uint32_t p2 = strip(g.t0 + 2 * g.d);
      // The uint32 differences wrap; a result read as a negative int32 sends SetRatio to its 1024
      // case.
      SetRatio(cal, static_cast<int32_t>(p1 - p0), static_cast<int32_t>(p2 - p1), area, 1);
    } else if constexpr (CODE <= 3) {
      const uint32_t p2 = strip(g.t0 + 2 * g.d);
      const uint32_t p3 = strip(g.t0 + 3 * g.d);
      // The two outer boxes against the middle one: the outer area doubles and the middle box is
      // weighted 2 so both sides cover equal area.
      SetRatio(cal, static_cast<int32_t>((p1 - p0) + (p3 - p2)), static_cast<int32_t>(p2 - p1), 2 * area, 2);
    } else {
      const uint32_t p3 = strip(g.t0 + 3 * g.d);
      const uint32_t p4 = strip(g.t0 + 4 * g.d);
      // Outer boxes 1 and 4 against the two middle boxes taken together, equal areas on both
      // sides.
      SetRatio(cal, static_cast<int32_t>((p1 - p0) + (p4 - p3)), static_cast<int32_t>(p3 - p1), 2 * area, 1);
    }
  } else {
    const PairGeom g = Pair<F, CODE>(xs, ys, b);
    auto box = [&](const Span& c, const Span& r) -> uint32_t {
      // Four-corner sum of the box (r.lo, r.hi] x (c.lo, c.hi].
      return at(r.hi, c.hi) - at(r.lo, c.hi) - at(r.hi, c.lo) + at(r.lo, c.lo);
    };
    SetRatio(cal, static_cast<int32_t>(box(g.a_col, g.a_row)), static_cast<int32_t>(box(g.b_col, g.b_row)), g.area,
             1);
  }
}

inline bool SpanFits(const Span& s, int32_t lo, int32_t hi) {
  // Both ends inclusive in lo..hi.
  return s.lo >= lo && s.lo <= hi && s.hi >= lo && s.hi <= hi;
}

template <int F, int CODE>
bool FeatureFits(const int16_t* xs, const int16_t* ys, int32_t b, int32_t lo, int32_t hi) {
  if constexpr (CODE <= 5) {
    const AlignedGeom g = Aligned<F, CODE>(xs, ys, b);
    const int32_t n = CODE / 2 + 2;
    // Each corner t0 + m * d for m in 0..n lies between these two ends whatever the sign of d, so
    // two checks cover all n + 1.
    return SpanFits(Span{g.t0, g.t0 + n * g.d}, lo, hi) && SpanFits(g.across, lo, hi);
  } else {
    const PairGeom g = Pair<F, CODE>(xs, ys, b);
    return SpanFits(g.a_col, lo, hi) && SpanFits(g.a_row, lo, hi) && SpanFits(g.b_col, lo, hi) &&
           SpanFits(g.b_row, lo, hi);
  }
}

// The 255 / 1 result plus the diagnostic line mark a record the kernel could not evaluate.
void SetInvalid(UTL_FEATURE_CAL_STRUCT* cal) {
  FdAssertError();
  cal->numerator = 255;
  cal->denominator = 1;
}

template <int F>
void EvalFrame(const int16_t* xs, const int16_t* ys, UTL_FEATURE_CAL_STRUCT* cal) {
  // A type above 7 has no layout and yields the invalid result.
  switch (cal->feature_type) {
    case 0: return EvalFeature<F, 0>(xs, ys, cal);
    case 1: return EvalFeature<F, 1>(xs, ys, cal);
    case 2: return EvalFeature<F, 2>(xs, ys, cal);
    case 3: return EvalFeature<F, 3>(xs, ys, cal);
    case 4: return EvalFeature<F, 4>(xs, ys, cal);
    case 5: return EvalFeature<F, 5>(xs, ys, cal);
    case 6: return EvalFeature<F, 6>(xs, ys, cal);
    case 7: return EvalFeature<F, 7>(xs, ys, cal);
    default: return SetInvalid(cal);
  }
}

template <int F>
bool FitsFrame(const int16_t* xs, const int16_t* ys, uint8_t code, int32_t b, int32_t lo, int32_t hi) {
  switch (code) {
    case 0: return FeatureFits<F, 0>(xs, ys, b, lo, hi);
    case 1: return FeatureFits<F, 1>(xs, ys, b, lo, hi);
    case 2: return FeatureFits<F, 2>(xs, ys, b, lo, hi);
    case 3: return FeatureFits<F, 3>(xs, ys, b, lo, hi);
    case 4: return FeatureFits<F, 4>(xs, ys, b, lo, hi);
    case 5: return FeatureFits<F, 5>(xs, ys, b, lo, hi);
    case 6: return FeatureFits<F, 6>(xs, ys, b, lo, hi);
    case 7: return FeatureFits<F, 7>(xs, ys, b, lo, hi);
    default: return true;
  }
}

}  // namespace

// Returns null when allocation fails, because the nothrow form of new is used.
FdUtlCore* FdUtlCore::getInstance() { return new (std::nothrow) FdUtlCore(); }

// Frees this object; the pointer must not be used afterwards.
void FdUtlCore::destroyInstance() { delete this; }

// Inclusive sums with no padding row: dst[r][c] holds the toned luma of rows 0..r and columns
// 0..c. Toned values 1, 2 / 3, 4 give 1, 3 / 4, 10.
void FdUtlCore::UtlCalIntegralImage(const UTL_CAL_INTEGRAL_IMAGE_STRUCT* image) {
  if (image == nullptr || image->width == 0 || image->height == 0 || image->src == nullptr ||
      image->dst == nullptr) {
    return;
  }
  const size_t w = image->width;
  const size_t h = image->height;
  uint32_t* dst = image->dst;
  // Any src_format other than 1 is read as one byte per pixel.
  const bool rgb565 = image->src_format == 1;
  const auto* luma8 = static_cast<const uint8_t*>(image->src);
  for (size_t r = 0; r < h; ++r) {
    uint32_t run = 0;
    uint32_t* row = dst + r * w;
    const uint32_t* above = r > 0 ? row - w : nullptr;
    for (size_t c = 0; c < w; ++c) {
      uint32_t luma;
      if (rgb565) {
        uint16_t p;  // the level may start at any byte
        // The two bytes are read in host byte order.
        std::memcpy(&p, luma8 + 2 * (r * w + c), sizeof(p));
        luma = FdRgb565Luma(p);
      } else {
        luma = luma8[r * w + c];
      }
      run += kFdToneCurve[luma];
      // Row sum plus the entry above gives the rectangle sum without a second pass.
      row[c] = above != nullptr ? run + above[c] : run;
    }
  }
}

// Frames sharing tables are folded onto one template (2 to 1, 7 to 5, 8 to 6, 12 to 10); an
// unknown frame yields the invalid result.
int32_t FdUtlCore::UtlCalFeatureValueShrink(const int16_t* xs, const int16_t* ys, UTL_FEATURE_CAL_STRUCT* cal) {
  switch (cal->frame) {
    case 1:
    case 2: EvalFrame<1>(xs, ys, cal); break;
    case 3: EvalFrame<3>(xs, ys, cal); break;
    case 4: EvalFrame<4>(xs, ys, cal); break;
    case 5:
    case 7: EvalFrame<5>(xs, ys, cal); break;
    case 6:
    case 8: EvalFrame<6>(xs, ys, cal); break;
    case 9: EvalFrame<9>(xs, ys, cal); break;
    case 10:
    case 12: EvalFrame<10>(xs, ys, cal); break;
    case 11: EvalFrame<11>(xs, ys, cal); break;
    default: SetInvalid(cal); break;
  }
  return cal->denominator;
}

// Picks bin floor(12 * (numerator / denominator - bin_start) / bin_width) clamped to 0..11 without
// dividing, by scaling both sides by the denominator. Numerator 615, denominator 10, bin_start
// -128, bin_width 256 give t = 22740, s = 2560, bin 8.
int32_t FdUtlCore::UtlCalConfidenceValue(int32_t numerator, int32_t denominator,
                                         const UTL_CASCADED_CLASSIFIERS_STRUCT* classifier) {
  const int64_t d = denominator;
  const int64_t t = 12 * (static_cast<int64_t>(numerator) - classifier->bin_start * d);
  const int64_t s = classifier->bin_width * d;
  int bin = 0;
  if (s > 0) {
    // Largest j in 0..11 with t >= j * s, by halving.
    if (t >= 8 * s) bin = 8;
    // Tried only when the test against 8 failed.
    if (bin == 0 && t >= 4 * s) bin = 4;
    // The +2 step is skipped from 10 so the bin never passes 11.
    if (bin + 2 <= 11 && t >= (bin + 2) * s) bin += 2;
    if (t >= (bin + 1) * s) bin += 1;
  } else {
    // With s <= 0 the thresholds do not rise, so each is counted; s = 0 gives 11 for t >= 0 and 0
    // otherwise.
    for (int j = 1; j <= 11; ++j) {
      if (t >= j * s) ++bin;
    }
  }
  // lut needs at least 12 entries.
  return classifier->lut[bin];
}

// Uses the same frame-to-template folding as UtlCalFeatureValueShrink, so the check covers exactly
// the corners that evaluation reads.
bool UtlFeatureFits(const int16_t corners[4], uint8_t code, uint32_t frame, int32_t win_size, int32_t lo,
                    int32_t hi) {
  const int16_t* xs = corners;
  const int16_t* ys = corners + 2;
  const int32_t b = win_size - 2;
  switch (frame) {
    case 1:
    case 2: return FitsFrame<1>(xs, ys, code, b, lo, hi);
    case 3: return FitsFrame<3>(xs, ys, code, b, lo, hi);
    case 4: return FitsFrame<4>(xs, ys, code, b, lo, hi);
    case 5:
    case 7: return FitsFrame<5>(xs, ys, code, b, lo, hi);
    case 6:
    case 8: return FitsFrame<6>(xs, ys, code, b, lo, hi);
    case 9: return FitsFrame<9>(xs, ys, code, b, lo, hi);
    case 10:
    case 12: return FitsFrame<10>(xs, ys, code, b, lo, hi);
    case 11: return FitsFrame<11>(xs, ys, code, b, lo, hi);
    default: return true;
  }
}
