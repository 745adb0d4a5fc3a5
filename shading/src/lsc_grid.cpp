// Coefficient tables read back into gains: at their own grid points, or at
// the points of another grid through a position array.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "qvn_platform_log.h"
#include "shading.h"
#include "shading_internal.h"

namespace {

// Tag for this file's error messages.
constexpr const char* kUtilTag = "SHADING_TRANS_UTIL";

// Reads a 16-bit field as sign and magnitude: bit 15 marks a negative value and the low 15 bits
// are its size, so 0x8005 (32773) gives -5 and 32768 gives 0.
inline int Signed16(int f) { return f > 32767 ? 32768 - f : f; }

// Copies one block's twelve fields per channel into the scratch (channel k
// in set 3 - k); c11 of 4096 or less becomes 4096.
void DecodeBlock(const unsigned* words, _ShadingBlock* blk) {
  for (int ch = 0; ch < 4; ++ch) {
    // Channel ch of the words goes to set 3 - ch; readers take coef[3 - ch] to get word channel ch
    // back.
    int32_t* c = blk->coef[3 - ch];
    const unsigned* w = words + 6 * ch;
    for (int j = 0; j < 6; ++j) {
      // Each word holds two fields, the even index in the low half and the odd index in the high
      // half.
      c[2 * j] = static_cast<int32_t>(w[j] & 0xFFFFu);
      c[2 * j + 1] = static_cast<int32_t>(w[j] >> 16);
    }
    if (c[11] <= 4096) c[11] = 4096;
  }
}

// Sum of 2 * (signed c[i]) over the listed indices.
int EdgeGain(const int32_t* c, std::initializer_list<int> idx) {
  // The sum starts from the unsigned base field c[11]. EvalGain's terms evaluated at a block edge
  // reduce, on the c11 scale, to c11 plus twice each listed field. Example: c11 5000, c[2] 10,
  // c[6] 0x8005, c[9] 0 gives 5000 + 20 - 10 = 5010; any result under 4096 becomes 4096.
  int g = c[11];
  for (int i : idx) g += 2 * Signed16(c[i]);
  return std::max(g, 4096);
}

// Product of two values on a 4096 = 1.0 scale, rounded back to that scale; Mul12(2048, 2048) is
// 1024.
inline int Mul12(int a, int b) { return (a * b + 2048) >> 12; }

// Only lower bounds are checked here; the grid may be any size from SHADING_GRID_MIN up.
bool DescOk(const SHADING_TABLE_DESC* d) {
  return d->img_width > 0 && d->img_height > 0 && d->grid_x >= SHADING_GRID_MIN && d->grid_y >= SHADING_GRID_MIN;
}

// Fills one axis of the position array: value, square, cube, block index.
void AxisPositions(const SHADING_TABLE_DESC* s, const SHADING_TABLE_DESC* d, bool horizontal, bool flip,
                   bool mirror, int* out) {
  const int n = horizontal ? d->grid_x : d->grid_y;
  const int crop = horizontal ? d->crop_width : d->crop_height;
  const int offset = horizontal ? d->offset_x : d->offset_y;
  const int dimg = horizontal ? d->img_width : d->img_height;
  const int simg = horizontal ? s->img_width : s->img_height;
  const int sgrid = horizontal ? s->grid_x : s->grid_y;
  int bw = 0, lbw = 0;
  // Block widths come out in half-resolution units, so a grid step spans 2 * bw full pixels.
  compute_block_length(crop, n, &bw, &lbw);
  int* P = out;        // positions first, then replaced by X
  int* P2 = out + n;
  int* P3 = out + 2 * n;
  // out must hold 4 * n ints, in the order X, X squared, X cubed, block index.
  int* B = out + 3 * n;
  // Positions outside [-1, dimg] land on the same clamped source pixel as
  // the edges do; holding them there keeps every step below in range.
  auto held = [dimg](long long v) { return static_cast<int>(std::min<long long>(std::max<long long>(v, -1), dimg)); };
  // Points start at the crop offset and step 2 * bw pixels. Example: crop 4000 on 17 points gives
  // bw 125, so the points are offset + 250 i.
  for (int i = 0; i < n - 1; ++i) P[i] = held(offset + 2LL * bw * i);
  // The last point sits on the crop's far edge and does not take a regular step, because the last
  // block width lbw can differ from bw.
  P[n - 1] = held(static_cast<long long>(offset) + crop);
  // With mirror, each coordinate is reflected across the destination image. Without it, only the
  // order of the points is reversed and their coordinates stay as they are.
  if (flip) {
    if (mirror) {
      for (int i = 0; i < n; ++i) P[i] = dimg - 1 - P[i];
    } else {
      std::reverse(P, P + n);
    }
  }
  // Coordinates are rescaled to the source image only when the widths differ, and rounded.
  // Example: simg 2000, dimg 4000, P 1001 gives 0.5 * 1001 + 0.5, which truncates to 501.
  if (simg != dimg) {
    const float ratio = static_cast<float>(simg) / static_cast<float>(dimg);
    for (int i = 0; i < n; ++i) {
      P[i] =
          shading::SaturatingTruncate<int32_t>(static_cast<double>(ratio * static_cast<float>(P[i])) + 0.5);
    }
  }
  int sbw = 0, slbw = 0;
  compute_block_length(simg, sgrid, &sbw, &slbw);
  // Each point is clamped into the source image and given its source block. The last block, sgrid
  // - 2, takes every point past it and uses the last width slbw. k is the point's place across its
  // block on a 0..255 scale, set to 255 at or past the block end. X, X2 and X3 are k, k squared
  // and k cubed on the 4096 scale. Example: sbw 125, p 300 gives b 1, t 26, inv 131, k 53, X 848,
  // X2 176, X3 36.
  for (int i = 0; i < n; ++i) {
    int p = std::min(P[i], simg - 1);
    p = std::max(p, 0);
    int b = p / (2 * sbw);
    int w = b < sgrid - 2 ? sbw : slbw;
    b = std::min(b, sgrid - 2);
    int t = (p - 2 * sbw * b) / 2 + 1;
    // inv is 16384 / w rounded, so t * inv / 64 maps t = w to about 256.
    int inv = static_cast<int>(16384.0 / w + 0.5);
    long long ti = static_cast<long long>(t) * inv;
    int k = (t == w || ti >= 16384) ? 255 : static_cast<int>(ti / 64);
    P[i] = 16 * k;
    P2[i] = (k * k + 8) / 16;
    P3[i] = (k * k * k + 2048) / 4096;
    B[i] = b;
  }
}

// On success pos holds 4 * grid_x ints for the horizontal axis, followed by 4 * grid_y for the
// vertical axis. This is the layout that Positions reads.
void CompXYArray(void* src, void* dst, int* pos, int afn, bool mirror) {
  auto* s = static_cast<SHADING_TABLE_DESC*>(src);
  auto* d = static_cast<SHADING_TABLE_DESC*>(dst);
  if (s == nullptr || d == nullptr || pos == nullptr) return;
  // The source image must be at least 2 * (grid - 1) pixels on each axis. This keeps the source
  // block width at 1 or more, and AxisPositions divides by it.
  if (!DescOk(s) || !DescOk(d) || d->crop_width <= 0 || d->crop_height <= 0 ||
      s->img_width < 2LL * (s->grid_x - 1) || s->img_height < 2LL * (s->grid_y - 1)) {
    platform_log_print('E', kUtilTag, "[%s] bad geometry: src %dx%d grid %dx%d, dst crop %dx%d grid %dx%d\n",
                       mirror ? "comp_xy_array" : "comp_xy_array_LSC_123", s->img_width, s->img_height,
                       s->grid_x, s->grid_y, d->crop_width, d->crop_height, d->grid_x, d->grid_y);
    // A refused geometry leaves zeroed positions, so a later evaluation reads block 0 at position
    // 0.
    if (d->grid_x > 0 && d->grid_y > 0) std::memset(pos, 0, sizeof(int) * 4 * (d->grid_x + d->grid_y));
    return;
  }
  // afn 1 flips x, 2 flips y, 3 flips both; any other value flips neither.
  const bool fx = afn == 1 || afn == 3;
  const bool fy = afn == 2 || afn == 3;
  AxisPositions(s, d, true, fx, mirror, pos);
  AxisPositions(s, d, false, fy, mirror, pos + 4 * d->grid_x);
}

// Gain of one channel at one position, 8192 = 1x.
inline unsigned EvalGain(const int32_t* c, int X, int X2, int X3, int Y, int Y2, int Y3) {
  // Fields c0..c10 are signed; c11 is the unsigned base gain.
  int c0 = Signed16(c[0]), c1 = Signed16(c[1]), c2 = Signed16(c[2]), c3 = Signed16(c[3]);
  int c4 = Signed16(c[4]), c5 = Signed16(c[5]), c6 = Signed16(c[6]), c7 = Signed16(c[7]);
  int c8 = Signed16(c[8]), c9 = Signed16(c[9]), c10 = Signed16(c[10]);
  // Cross terms are brought back to the 4096 scale before they are weighted.
  int XY = Mul12(X, Y), X2Y = Mul12(X2, Y), XY2 = Mul12(X, Y2), X3Y = Mul12(X3, Y), XY3 = Mul12(X, Y3);
  int S = c0 * X3Y + c1 * XY3 + c2 * X3 + c3 * X2Y + c4 * XY2 + c5 * Y3 + c6 * X2 + c7 * XY + c8 * Y2 + c9 * X +
          c10 * Y + 2048 * c[11] + 4096;
  // Any S under this threshold would come out at 8192 or less after the shift and mask, so the
  // gain never goes below 1x. Example: c11 4096 with every other field 0 gives S 8392704, which
  // returns 8192.
  if (S < 8396800) return 8192;
  // Dividing by 1024 gives the 8192 = 1x scale; the low three bits are cleared and the result is
  // kept to 16 bits.
  return (static_cast<unsigned>(S >> 10) & ~7u) & 0xFFFFu;
}

// blocks must hold (grid_x - 1) * (grid_y - 1) entries, and each entry reads 24 words.
void DecodeTable(const SHADING_TABLE_DESC* s, const unsigned* coef_table, _ShadingBlock* blocks) {
  const int nb = (s->grid_x - 1) * (s->grid_y - 1);
  for (int b = 0; b < nb; ++b) DecodeBlock(coef_table + 24 * b, &blocks[b]);
}

// Views of a position array for an n x m destination grid.
struct Positions {
  // n and m are the destination grid's point counts, so the vertical views start 4 * n ints in.
  Positions(const int* pos, int n, int m)
      : X(pos), X2(pos + n), X3(pos + 2 * n), BX(pos + 3 * n), Y(pos + 4 * n), Y2(Y + m), Y3(Y + 2 * m),
        BY(Y + 3 * m) {}
  const int *X, *X2, *X3, *BX, *Y, *Y2, *Y3, *BY;
};

bool EvalArgsOk(const SHADING_TABLE_DESC* s, const void* coef, const int* pos, int n, int m,
                const _ShadingBlock* blocks) {
  return s != nullptr && coef != nullptr && pos != nullptr && blocks != nullptr && n > 0 && m > 0 &&
         s->grid_x >= 2 && s->grid_y >= 2;
}

}  // namespace

// Writes four ints per grid point on the c11 scale. A point that is a block's top-left corner
// takes that block's c11. The right column is the row's last block evaluated at its right edge,
// the bottom row is each bottom block at its lower edge, and the far corner is the last block at X
// = Y = 1.
void lsctbl_to_lscgrid_gain(LSC_PARAM_T* param, int* coef_table, int* grid_gain, void* blocks_v) {
  if (param == nullptr || coef_table == nullptr || grid_gain == nullptr || blocks_v == nullptr) return;
  const int nx = param->grid_x, ny = param->grid_y;
  if (nx < 2 || ny < 2) return;
  auto* blocks = static_cast<_ShadingBlock*>(blocks_v);
  const auto* words = reinterpret_cast<const unsigned*>(coef_table);
  // Grid gains are row-major, with four channel ints per point.
  auto out = [&](int row, int col, int ch) -> int& { return grid_gain[4 * (row * nx + col) + ch]; };
  for (int by = 0; by < ny - 1; ++by) {
    for (int bx = 0; bx < nx - 1; ++bx) {
      int b = by * (nx - 1) + bx;
      DecodeBlock(words + 24 * b, &blocks[b]);
      // Reading set 3 - ch undoes DecodeBlock's reversal, so output channel ch matches word
      // channel ch.
      for (int ch = 0; ch < 4; ++ch) out(by, bx, ch) = blocks[b].coef[3 - ch][11];
    }
    const _ShadingBlock& last = blocks[by * (nx - 1) + nx - 2];
    // Fields 2, 6 and 9 carry the X cubed, X squared and X terms, the only terms left when Y is 0.
    for (int ch = 0; ch < 4; ++ch) out(by, nx - 1, ch) = EdgeGain(last.coef[3 - ch], {2, 6, 9});
  }
  for (int bx = 0; bx < nx - 1; ++bx) {
    const _ShadingBlock& blk = blocks[(ny - 2) * (nx - 1) + bx];
    // Fields 5, 8 and 10 carry the Y-only terms, the only terms left when X is 0.
    for (int ch = 0; ch < 4; ++ch) out(ny - 1, bx, ch) = EdgeGain(blk.coef[3 - ch], {5, 8, 10});
  }
  const _ShadingBlock& corner = blocks[(ny - 1) * (nx - 1) - 1];
  for (int ch = 0; ch < 4; ++ch) {
    out(ny - 1, nx - 1, ch) = EdgeGain(corner.coef[3 - ch], {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  }
}

void comp_xy_array(void* src, void* dst, int* pos, int afn) { CompXYArray(src, dst, pos, afn, true); }

void comp_xy_array_LSC_123(void* src, void* dst, int* pos, int afn) { CompXYArray(src, dst, pos, afn, false); }

// Writes two words per destination point, row-major: channels 0 and 1 in the first word (low,
// high) and channels 2 and 3 in the second.
void comp_xy_grid_gain(void* src, unsigned* coef_table, int* pos, unsigned* out, int n, int m,
                       _ShadingBlock* blocks) {
  auto* s = static_cast<SHADING_TABLE_DESC*>(src);
  if (!EvalArgsOk(s, coef_table, pos, n, m, blocks) || out == nullptr) return;
  // Every block is decoded before the first gain is written. Writes into out therefore cannot
  // alter coefficients still to be read, even when out shares memory with coef_table, as in
  // shading_align_golden.
  DecodeTable(s, coef_table, blocks);
  const Positions P(pos, n, m);
  for (int j = 0; j < m; ++j) {
    for (int i = 0; i < n; ++i) {
      // The vertical block index picks the block row and the horizontal index picks the column
      // within it.
      const _ShadingBlock& blk = blocks[P.BY[j] * (s->grid_x - 1) + P.BX[i]];
      unsigned g[4];
      for (int ch = 0; ch < 4; ++ch) g[ch] = EvalGain(blk.coef[3 - ch], P.X[i], P.X2[i], P.X3[i], P.Y[j], P.Y2[j], P.Y3[j]);
      out[2 * (j * n + i)] = g[0] | (g[1] << 16);
      out[2 * (j * n + i) + 1] = g[2] | (g[3] << 16);
    }
  }
}

void comp_xy_grid_gain_LSC_123(void* src, unsigned* coef_table, int* pos, unsigned* out, int n, int m,
                               _ShadingBlock* blocks) {
  comp_xy_grid_gain(src, coef_table, pos, out, n, m, blocks);
}

// Writes one 16-bit gain per point into each plane, row-major.
void comp_xy_grid_gain_LSC_123(void* src, unsigned* coef_table, int* pos, unsigned short* plane_a,
                               unsigned short* plane_b, unsigned short* plane_c, unsigned short* plane_d,
                               int n, int m, _ShadingBlock* blocks) {
  auto* s = static_cast<SHADING_TABLE_DESC*>(src);
  if (!EvalArgsOk(s, coef_table, pos, n, m, blocks)) return;
  DecodeTable(s, coef_table, blocks);
  // The reversed order sends word channel 0 to plane_d and word channel 3 to plane_a.
  unsigned short* planes[4] = {plane_d, plane_c, plane_b, plane_a};
  const Positions P(pos, n, m);
  for (int j = 0; j < m; ++j) {
    for (int i = 0; i < n; ++i) {
      const _ShadingBlock& blk = blocks[P.BY[j] * (s->grid_x - 1) + P.BX[i]];
      for (int ch = 0; ch < 4; ++ch) {
        // The first null plane ends the channels for this point, so any planes after it are
        // skipped as well.
        if (planes[ch] == nullptr) break;
        planes[ch][j * n + i] =
            static_cast<unsigned short>(EvalGain(blk.coef[3 - ch], P.X[i], P.X2[i], P.X3[i], P.Y[j], P.Y2[j], P.Y3[j]));
      }
    }
  }
}
