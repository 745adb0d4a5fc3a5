// Focus statistics: window sums of a frame's block grid, hardware thresholds
// and the statistics configuration for the next frame.

#include <math.h>
#include <stdlib.h>
#include <string.h>


#include <algorithm>

#include "af_algo_core.h"
#include "af_block_sums.h"
#include "qvn_platform_log.h"

#define AF_TAG "AfAlgo"

namespace NS3A {

namespace {

// Window placement on one axis: clip, then extend by k on each side where
// the grid allows, or by 2k on the free side near a border.
void PlaceAxis(int32_t n, int32_t s, int32_t e, int32_t k, int32_t& outS, int32_t& outE) {
  // The start is clipped into [0, n-1] and the end into [start, n-1], so the window holds at least
  // one index before it is extended. Worked cases with n = 12: s = 4, e = 6, k = 2 gives [2, 8]; s
  // = 8, e = 10, k = 2 cannot grow right (12 is not < 12), so it moves left by 4 to [4, 10]; s =
  // 2, e = 5, k = 3 has s < k, so e grows by 6 to [2, 11].
  s = AfClip(s, 0, n - 1);
  e = AfClip(e, s, n - 1);
  if (k < 0) k = 0;  // a negative extension would empty the window
  // Near the left border the start is kept and only the end grows. If the end would then pass the
  // grid as well, the window stays unextended.
  if (s < k) {
    if (e + 2 * k < n) e += 2 * k;
  } else if (e + k < n) {
    s -= k;
    e += k;
  } else {
    s -= 2 * k;
    if (s < 0) s = 0;
  }
  outS = s;
  outE = e;
}

// The row-major index is formed in 64 bits and clamped into 0..AF_STAT_MAX_BLOCKS-1. Out-of-range
// coordinates are mapped onto an end block rather than rejected.
inline int32_t BlockIndex(int32_t x, int32_t y, int32_t gridW) {
  int64_t i = static_cast<int64_t>(y) * gridW + x;
  if (i < 0) i = 0;
  if (i > AF_STAT_MAX_BLOCKS - 1) i = AF_STAT_MAX_BLOCKS - 1;
  return static_cast<int32_t>(i);
}

struct ProfileStat {
  // The squared Pearson coefficient scp^2 / (scc * spp), so it lies in [0, 1] and loses the sign
  // of the correlation.
  float corr;
  // Largest absolute distance of a current-profile entry from the current mean truncated to an
  // integer.
  int32_t dev;
};

// Example: cur {1,2,3}, prev {2,4,6} give means 2 and 4, scc = 2, scp = 4, spp = 8, so corr =
// 16/16 = 1, and dev = max|cur - 2| = 1. With n < 1 the default {1, 0} is returned.
ProfileStat Correlate(const uint32_t* cur, const uint32_t* prev, int32_t n) {
  ProfileStat r{1.0f, 0};
  if (n < 1) return r;
  float mc = 0.0f;
  float mp = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    mc += static_cast<float>(cur[i]);
    mp += static_cast<float>(prev[i]);
  }
  mc /= static_cast<float>(n);
  mp /= static_cast<float>(n);
  // The deviation is measured against this truncated mean, while the correlation sums use the
  // float means.
  const int64_t mcInt = static_cast<int64_t>(mc);
  float scc = 0.0f;
  float scp = 0.0f;
  float spp = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t d = llabs(static_cast<int64_t>(cur[i]) - mcInt);
    if (d > r.dev) r.dev = static_cast<int32_t>(d);
    const float dc = static_cast<float>(cur[i]) - mc;
    const float dp = static_cast<float>(prev[i]) - mp;
    scc += dc * dc;
    scp += dc * dp;
    spp += dp * dp;
  }
  // Profiles near the 32-bit limit overflow the float products: their ratio
  // is then formed in double.
  const float num = scp * scp, den = scc * spp;
  // A profile with no variance on either side counts as fully correlated rather than dividing by
  // zero.
  if (scc == 0.0f || spp == 0.0f) {
    r.corr = 1.0f;
  } else if (isfinite(num) && isfinite(den)) {
    r.corr = num / den;
  } else {
    r.corr = static_cast<float>(static_cast<double>(scp) * scp / (static_cast<double>(scc) * spp));
  }
  return r;
}

// Stores the sums of window j and adds the rest of the blocks excluded by the
// point-light mask: captured on the first search step, reused afterwards.
template <typename WinT>
void StoreWindow(WinT& w, int32_t j, const AfAlgo::AF_SUBSTAT_CAL_OUT_T& o, bool firstStep) {
  w.u8Fv1[j] = o.u8Fv1;
  w.u8Fv2[j] = o.u8Fv2;
  w.u8Fv0[j] = o.u8Fv0;
  w.u8Aux0[j] = o.u8Aux0;
  w.u8GSum[j] = o.u8GSum;
  w.u8RSum[j] = o.u8RSum;
  w.u8BSum[j] = o.u8BSum;
  w.u8SCnt[j] = o.u8SCnt;
  w.u8FvW[j] = o.u8FvW;
  w.u8Aux1[j] = o.u8Aux1;
  // Rest sums are only overwritten on the first step. Later steps keep the ones stored then and
  // add them again, so masked-out blocks contribute their first-step sharpness throughout the
  // search.
  if (firstStep) {
    w.u8RestFv1[j] = o.u8RestFv1;
    w.u8RestFv2[j] = o.u8RestFv2;
    w.u8RestFv0[j] = o.u8RestFv0;
    w.u8RestAux0[j] = o.u8RestAux0;
  }
  // After this the focus fields hold masked plus rest sums. When sumBlocks counted every block,
  // the rest sums are zero and this adds nothing.
  w.u8Fv1[j] += w.u8RestFv1[j];
  w.u8Fv2[j] += w.u8RestFv2[j];
  w.u8Fv0[j] += w.u8RestFv0[j];
  w.u8Aux0[j] += w.u8RestAux0[j];
}

// Copies window j of a multi or advanced record into the scene windows.
template <typename WinT>
void CopySceneWindow(AfAlgo::AF_SCEWIN_T& sw, int32_t j, const WinT& w) {
  // Only the ten main fields are copied. Rest sums and area stay behind in the source record.
  sw.u8Fv1[j] = w.u8Fv1[j];
  sw.u8Fv2[j] = w.u8Fv2[j];
  sw.u8Fv0[j] = w.u8Fv0[j];
  sw.u8GSum[j] = w.u8GSum[j];
  sw.u8RSum[j] = w.u8RSum[j];
  sw.u8Aux0[j] = w.u8Aux0[j];
  sw.u8BSum[j] = w.u8BSum[j];
  sw.u8SCnt[j] = w.u8SCnt[j];
  sw.u8FvW[j] = w.u8FvW[j];
  sw.u8Aux1[j] = w.u8Aux1[j];
}


// Half sums of any rectangle of a grid (see af_block_sums.h).
class HalfSums {
 public:
  // Adds the records of a w x h rectangle, rows `stride` records apart.
  void Add(const AF_BLOCK_STAT_T* first, int32_t stride, int32_t w, int32_t h) {
    // Accumulates into s_, so several rectangles can be added into one result before it is read.
    afsums::AddRectHalves(first, stride, w, h, s_);
  }

  // Adds the difference of two running sums (the later one first).
  void AddDiff(const uint32_t* to, const uint32_t* from) {
    // Unsigned subtraction gives the correct range sum even if the running sums wrapped past 2^32,
    // as long as the true difference fits in 32 bits.
    for (int k = 0; k < afsums::kHalves; ++k) s_[k] += to[k] - from[k];
  }

  const uint32_t* sums() const { return s_; }

 private:
  // Zero-initialised, so each HalfSums object starts as an empty sum.
  uint32_t s_[afsums::kHalves] = {};
};

// Half sums s into the ten sums of a window result (the rest sums stay).
inline void StoreHalves(AfAlgo::AF_SUBSTAT_CAL_OUT_T& o, const uint32_t* s) {
  // Half k pairs form one value as low + high * 65536. For example, s[0] = 70000 and s[1] = 3 give
  // u8Fv0 = 70000 + 196608 = 266608.
  const auto word = [s](int k) { return static_cast<uint64_t>(s[2 * k]) + (static_cast<uint64_t>(s[2 * k + 1]) << 16); };
  o.u8Fv0 = word(0);
  o.u8Fv1 = word(1);
  o.u8Fv2 = word(2);
  o.u8GSum = word(3);
  o.u8FvW = word(4);
  // The two auxiliary sums use single halves (indices 10 and 11) as they are, not a pair.
  o.u8Aux0 = s[10];
  o.u8Aux1 = s[11];
  o.u8RSum = word(6);
  o.u8BSum = word(7);
  o.u8SCnt = word(9);
}

}  // namespace

// Thin entry point that takes the input by value and always reports success.
int32_t AfAlgo::calSubStats(AF_SUBSTAT_CAL_OUT_T& out, AF_SUBSTAT_CAL_IN_T in) {
  sumBlocks(out, in);
  return 0;
}

void AfAlgo::sumBlocks(AF_SUBSTAT_CAL_OUT_T& out, const AF_SUBSTAT_CAL_IN_T& in) {
  int32_t xs = 0;
  int32_t xe = -1;
  int32_t ys = 0;
  int32_t ye = -1;
  PlaceAxis(in.i4GridW, in.i4XStart, in.i4XEnd, in.i4XExt, xs, xe);
  PlaceAxis(in.i4GridH, in.i4YStart, in.i4YEnd, in.i4YExt, ys, ye);
  // Negative starts are forced to 0 before any index is formed from them.
  if (xs < 0) xs = 0;
  if (ys < 0) ys = 0;
  // An empty placement yields an all-zero result, including a block count of 0.
  if (ye < ys || xe < xs) {
    out = AF_SUBSTAT_CAL_OUT_T{};
    return;
  }
  const int32_t rowStart = ys;
  const int64_t first = static_cast<int64_t>(ys) * in.i4GridW + xs;
  const int64_t lastIdx = static_cast<int64_t>(ye) * in.i4GridW + xe;
  // When the whole rectangle's indices lie within the block array, plain y * gridW + x indexing is
  // used. Otherwise every index goes through BlockIndex's clamp.
  const bool direct = in.i4GridW >= 0 && first >= 0 && lastIdx < AF_STAT_MAX_BLOCKS;
  uint64_t fv1 = 0, fv2 = 0, fv0 = 0, aux0 = 0, gs = 0, rs = 0, bs = 0, sc = 0, fw = 0, aux1 = 0;
  uint64_t rfv1 = 0, rfv2 = 0, rfv0 = 0, raux0 = 0;
  // The fast path serves only windows that take every block. Mask and rest splitting need the
  // per-block loop below.
  if (direct && in.i4AllBlocks != 0) {
    // Every block selected: the whole chunks inside come from the running
    // chunk sums of the frame when they are ready, the strips either side
    // (or the whole rectangle) block by block.
    const int32_t gw = in.i4GridW;
    const int32_t rows = ye - ys + 1;
    int32_t cx0 = xs;  // columns [cx0, cx1) are covered by whole chunks
    int32_t cx1 = xs;
    HalfSums h;
    // The running chunk sums are usable only for the grid scanRows last filled them for.
    // m_i4ChunkGridW is reset to 0 whenever they go stale, and the height must match m_i4StatYNum.
    if (m_i4ChunkGridW == gw && gw > 0 && in.i4GridH == m_i4StatYNum) {
      // c0 is the first chunk starting at or after xs. c1 is one past the last chunk ending by xe,
      // except at the right edge where a partial last chunk counts as whole. Example, if
      // AF_CHUNK_W is 8, with xs = 3, xe = 20 and gw = 24: c0 = 1, c1 = 2, so chunk 1 covers
      // columns 8..15.
      const int32_t c0 = (xs + AF_CHUNK_W - 1) / AF_CHUNK_W;
      const int32_t c1 = xe == gw - 1 ? (gw + AF_CHUNK_W - 1) / AF_CHUNK_W : (xe + 1) / AF_CHUNK_W;
      // Row ye + 1 minus row ys of the running sums leaves chunk c summed over rows ys..ye only.
      for (int32_t c = c0; c < c1; ++c) h.AddDiff(m_u4ChunkPre[ye + 1][c], m_u4ChunkPre[ys][c]);
      if (c0 < c1) {
        cx0 = c0 * AF_CHUNK_W;
        // The last chunk may be cut off by the grid edge, so the covered range is capped at gw.
        cx1 = std::min(gw, c1 * AF_CHUNK_W);
      }
    }
    const AF_BLOCK_STAT_T* top = &m_sStatBlk[static_cast<int64_t>(ys) * gw];
    // These strips fill the columns left and right of the chunk range. If no chunk was used, cx0 =
    // cx1 = xs, and the second Add covers the whole rectangle.
    if (cx0 > xs) h.Add(top + xs, gw, cx0 - xs, rows);
    if (cx1 <= xe) h.Add(top + cx1, gw, xe - cx1 + 1, rows);
    // Zeroed first, so the rest sums and any field StoreHalves does not write are 0 in this path.
    out = AF_SUBSTAT_CAL_OUT_T{};
    StoreHalves(out, h.sums());
    // The area counts every block of the placed window, including the extension.
    out.u8BlkNum = static_cast<uint64_t>(ye - rowStart + 1) * static_cast<uint64_t>(xe - xs + 1);
    return;
  }
  for (int32_t y = ys; y <= ye; ++y) {
    for (int32_t x = xs; x <= xe; ++x) {
      const int32_t i = direct ? y * in.i4GridW + x : BlockIndex(x, y, in.i4GridW);
      const AF_BLOCK_STAT_T& b = m_sStatBlk[i];
      // A block's sharpness goes to the main sums if every block is wanted or its mask entry is
      // set. Otherwise it goes to the rest sums, and only when rest collection is requested.
      // Colour, count and auxiliary-1 sums always take every block.
      if (in.i4AllBlocks != 0 || m_i4FvBlkMask[i] != 0) {
        fv1 += b.u4Fv1;
        fv2 += b.u4Fv2;
        fv0 += b.u4Fv0;
        aux0 += b.u2Aux0;
      } else if (in.i4Rest != 0) {
        rfv1 += b.u4Fv1;
        rfv2 += b.u4Fv2;
        rfv0 += b.u4Fv0;
        raux0 += b.u2Aux0;
      }
      gs += b.u4GSum;
      rs += b.u4RSum;
      bs += b.u4BSum;
      sc += b.u4SCnt;
      fw += b.u4FvW;
      aux1 += b.u2Aux1;
    }
  }
  out.u8Fv1 = fv1;
  out.u8Fv2 = fv2;
  out.u8Fv0 = fv0;
  out.u8Aux0 = aux0;
  out.u8GSum = gs;
  out.u8RSum = rs;
  out.u8BSum = bs;
  out.u8SCnt = sc;
  out.u8FvW = fw;
  out.u8Aux1 = aux1;
  out.u8RestFv1 = rfv1;
  out.u8RestFv2 = rfv2;
  out.u8RestFv0 = rfv0;
  out.u8RestAux0 = raux0;
  out.u8BlkNum = static_cast<uint64_t>(ye - rowStart + 1) * static_cast<uint64_t>(xe - xs + 1);
}

// Fills, in one pass over the grid, the running chunk sums and the profile. m_u4CurProfile holds
// xNum column sums first, then yNum row sums. updateProfile later turns them into means.
void AfAlgo::scanRows(const AF_BLOCK_STAT_T* src, size_t stride, uint32_t blkG) {
  const int32_t xNum = m_i4StatXNum;
  const int32_t yNum = m_i4StatYNum;
  const afsums::GreenDivisor div(blkG);
  uint32_t cols[AF_STAT_MAX_X] = {};
  // Running row 0 must be zero, since each row's sums are built from the previous row's.
  memset(m_u4ChunkPre[0], 0, sizeof(m_u4ChunkPre[0]));
  for (int32_t y = 0; y < yNum; ++y) {
    AF_BLOCK_STAT_T* row = &m_sStatBlk[y * xNum];
    // A null source means the blocks already in m_sStatBlk are scanned in place.
    const AF_BLOCK_STAT_T* from = src != nullptr ? src + static_cast<size_t>(y) * stride : row;
    m_u4CurProfile[xNum + y] =
        afsums::ScanRow(from, row, xNum, m_u4ChunkPre[y][0], m_u4ChunkPre[y + 1][0], div, cols);
  }
  // Column totals are gathered across all rows in cols and copied into the first xNum profile
  // entries only once every row is done.
  memcpy(m_u4CurProfile, cols, sizeof(uint32_t) * static_cast<size_t>(xNum));
  // Marks the chunk sums valid for this width, which sumBlocks checks.
  m_i4ChunkGridW = xNum;
}

void AfAlgo::copyStatRows(const AF_BLOCK_STAT_T* src, size_t stride) {
  // Cleared before validation, so a rejected input leaves no chunk sums from an earlier frame
  // marked valid.
  m_i4ChunkGridW = 0;
  m_u4ScanBlkG = 0;
  const int32_t xNum = m_i4StatXNum;
  const int32_t yNum = m_i4StatYNum;
  // A stride shorter than the row width would make source rows overlap.
  if (src == nullptr || xNum < 1 || xNum > AF_STAT_MAX_X || yNum < 1 || yNum > AF_STAT_MAX_Y ||
      stride < static_cast<size_t>(xNum)) {
    return;
  }
  const uint32_t blkG = statBlockG();
  // With no block area there is nothing to divide by, so the rows are copied without building
  // chunk sums or the profile. calStats rejects this case anyway.
  if (blkG == 0) {
    for (int32_t y = 0; y < yNum; ++y) {
      memcpy(&m_sStatBlk[y * xNum], src + static_cast<size_t>(y) * stride, sizeof(AF_BLOCK_STAT_T) * xNum);
    }
    return;
  }
  scanRows(src, stride, blkG);
  // Remembering the divisor lets scanBlocks skip a second scan of the same data.
  m_u4ScanBlkG = blkG;
}

void AfAlgo::scanBlocks(uint32_t blkG) {
  const int32_t xNum = m_i4StatXNum;
  // Already done by copyStatRows for this grid.
  if (m_i4ChunkGridW == xNum && m_u4ScanBlkG == blkG && blkG != 0) return;
  // Reset before the range check, so an invalid grid leaves the chunk sums marked unusable.
  m_i4ChunkGridW = 0;
  const int32_t yNum = m_i4StatYNum;
  if (xNum < 1 || xNum > AF_STAT_MAX_X || yNum < 1 || yNum > AF_STAT_MAX_Y) return;
  scanRows(nullptr, 0, blkG);
}

uint32_t AfAlgo::statBlockG() const {
  // Half the pixel area of one statistics block, in unsigned 32-bit. For example, 16 x 8 blocks
  // give 64. calStats uses it as the per-block area of a window.
  return static_cast<uint32_t>(m_i4StatBlkW) * static_cast<uint32_t>(m_i4StatBlkH) / 2u;
}

void AfAlgo::sumRect(AF_SUBSTAT_CAL_OUT_T& out, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t xExt,
                     int32_t yExt, int32_t all, int32_t rest) {
  AF_SUBSTAT_CAL_IN_T in;
  in.i4XStart = x0;
  in.i4YStart = y0;
  // The width and height become inclusive end indices: a window of width 4 at x0 = 2 ends at 5.
  in.i4XEnd = x0 + w - 1;
  in.i4YEnd = y0 + h - 1;
  in.i4XExt = xExt;
  in.i4YExt = yExt;
  in.i4GridW = m_i4StatXNum;
  in.i4GridH = m_i4StatYNum;
  in.i4AllBlocks = all;
  in.i4Rest = rest;
  sumBlocks(out, in);
}

int32_t AfAlgo::calStats() {
  // What copyStatRows made serves this call only.
  struct ChunkGuard {
    int32_t& w;
    uint32_t& g;
    ~ChunkGuard() {
      w = 0;
      g = 0;
    }
  } chunkGuard{m_i4ChunkGridW, m_u4ScanBlkG};
  // Checked before any window is touched, so this error leaves all window records as they were.
  const uint32_t blkG = statBlockG();
  if (blkG == 0) {
    platform_log_print(PLATFORM_LOG_ERROR, AF_TAG, "Err: %5d: [div0] INVALID INPUT %d. Error return.\n", __LINE__, 0);
    return AF_ERR_BAD_INPUT;
  }
  const int32_t xNum = m_i4StatXNum;
  const int32_t yNum = m_i4StatYNum;
  int32_t W = 0;
  int32_t H = 0;
  int32_t X0 = 0;
  int32_t Y0 = 0;
  // The spot's size W x H and origin X0, Y0 in blocks come from calSpot. A nonzero result aborts
  // before any summing.
  const int32_t spotRet = calSpot(static_cast<uint32_t>(xNum < 0 ? 0 : xNum), static_cast<uint32_t>(yNum < 0 ? 0 : yNum),
                                  W, H, X0, Y0);
  if (spotRet != 0) return spotRet;

  // Must run after the frame's blocks are in m_sStatBlk and before the first sumRect, since the
  // fast path and updateProfile read what it builds.
  scanBlocks(blkG);

  // The tile side grows with the spot: 1 block up to 32, then 2, 3, and 4 above 96. Example: W =
  // 70 and H = 40 give 3 x 2 tiles and m_i4ExtBlkNum = 2800 / 6 = 466.
  const int32_t sx = 1 + (W > 32) + (W > 64) + (W > 96);
  const int32_t sy = 1 + (H > 32) + (H > 64) + (H > 96);
  m_i4ExtBlkNum = (W * H) / (sx * sy);

  // Window plan.
  const int32_t roi = m_sAFOutput.i4ROISel;
  const bool mz = m_i4MultiZoneEnable != 0;
  int32_t cols = 0;
  int32_t rows = 0;
  int32_t grid = 1;
  int32_t centre = 0;
  if (roi == 1 || roi == 2) {
    grid = 2;
    centre = 1;
  } else if (roi == 3) {
    grid = 6;
  } else if (roi == 4 && mz) {
    cols = m_i4MZNumX < 1 ? 1 : m_i4MZNumX;
    rows = m_i4MZNumY < 1 ? 1 : m_i4MZNumY;
    grid = 0;
  } else if (roi == 4 && m_i4HbOn != 0) {
    cols = m_i4HbFsNumX < 1 ? 1 : m_i4HbFsNumX;
    rows = m_i4HbFsNumY < 1 ? 1 : m_i4HbFsNumY;
    grid = 2;
    centre = 1;
  } else if (roi == 4) {
    grid = 2;
    centre = 1;
  }
  m_i4MulWinNum = cols * rows;
  m_i4AdvWinNum = grid * grid + centre;

  // Windows have at least one block. Leftover columns and rows past cols * mulW or rows * mulH are
  // not covered by any multi window.
  const int32_t mulW = cols > 0 ? clipValue(xNum / cols, 1, xNum) : xNum;
  const int32_t mulH = rows > 0 ? clipValue(yNum / rows, 1, yNum) : yNum;
  const int32_t advW = grid > 0 ? clipValue(W / grid, 1, W) : W;
  const int32_t advH = grid > 0 ? clipValue(H / grid, 1, H) : H;
  const int32_t spotW = clipValue(W, 1, W);
  const int32_t spotH = clipValue(H, 1, H);

  int32_t mulExtX = 0;
  int32_t mulExtY = 0;
  int32_t spotExtX = 0;
  int32_t spotExtY = 0;
  // The per-side extension is (pct - 100) * size / 200. For example, 150 % on an 8-block window
  // gives 2 blocks per side, 12 in total. The cap of 200 is written back to the member.
  // Percentages under 100 give a negative extension, which PlaceAxis treats as 0.
  if (mz && m_i4HbRunWord[0] == 0 && m_i4HbRunWord[1] == 0) {
    if (m_i4MZExtPct >= 200) m_i4MZExtPct = 200;
    mulExtX = (m_i4MZExtPct - 100) * mulW / 200;
    mulExtY = (m_i4MZExtPct - 100) * mulH / 200;
  } else if (m_i4HbOn >= 1 && m_i4HbRunWord[0] == 0 && m_i4HbRunWord[1] == 0) {
    // Any negative product ends as 0: below -199 explicitly, and from -199 to -1 by truncating
    // division.
    const int32_t pm[4] = {(m_i4PdExtPct[0] - 100) * mulW, (m_i4PdExtPct[1] - 100) * mulH,
                           (m_i4PdExtPct[2] - 100) * spotW, (m_i4PdExtPct[3] - 100) * spotH};
    mulExtX = pm[0] < -199 ? 0 : pm[0] / 200;
    mulExtY = pm[1] < -199 ? 0 : pm[1] / 200;
    spotExtX = pm[2] < -199 ? 0 : pm[2] / 200;
    spotExtY = pm[3] < -199 ? 0 : pm[3] / 200;
  }
  // Advanced windows grow by a quarter of their size on each side, except in the 6 x 6 layout,
  // where tiles stay unextended.
  const int32_t advExtX = roi == 3 ? 0 : advW / 4;
  const int32_t advExtY = roi == 3 ? 0 : advH / 4;

  // Focus window in pixels; a grid of no blocks has no scale.
  const AREA_t& fa = m_sAFArea.sRect;
  // Pixels per block along each axis, by integer division, so any remainder of the focus area is
  // dropped from the scale.
  const uint32_t scaleX = xNum > 0 ? static_cast<uint32_t>(fa.i4W) / static_cast<uint32_t>(xNum) : 0u;
  const uint32_t scaleY = yNum > 0 ? static_cast<uint32_t>(fa.i4H) / static_cast<uint32_t>(yNum) : 0u;
  m_i4AFWinX = static_cast<int32_t>(static_cast<uint32_t>(X0 - mulExtX) * scaleX + static_cast<uint32_t>(fa.i4X));
  m_i4AFWinY = static_cast<int32_t>(static_cast<uint32_t>(Y0 - mulExtY) * scaleY + static_cast<uint32_t>(fa.i4Y));
  m_i4AFWinW = static_cast<int32_t>(static_cast<uint32_t>(W + 2 * mulExtX) * scaleX);
  m_i4AFWinH = static_cast<int32_t>(static_cast<uint32_t>(H + 2 * mulExtY) * scaleY);

  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[calStats] blk g %d, ext mode %d Total# %d %d, Spot# %d %d start %d %d ### mul %d from %dx%d "
                       "sub size %dx%d ext %dx%d ###adv %d from %dx%d+%d sub size %dx%d ext %dx%d ###apt size %dx%d "
                       "ext %dx%d\n",
                       static_cast<int32_t>(blkG), m_i4StatExtMode, xNum, yNum, W, H, X0, Y0, m_i4MulWinNum, cols,
                       rows, mulW, mulH, mulExtX, mulExtY, m_i4AdvWinNum, grid, grid, centre, advW, advH, advExtX,
                       advExtY, spotW, spotH, spotExtX, spotExtY);
  }

  // Point-light masking takes effect only while its search runs and has not stopped, outside
  // multi-zone, with its extension mode set and debug value 1010 not selected. Otherwise every
  // block counts.
  int32_t all = 1;
  if (!mz && m_i4PLOn != 0 && m_i4PLSearch != 0 && m_i4PLStop == 0 && m_i4DbgEnable != 1010 &&
      m_sPLParam.CtrlExtMode != 0) {
    all = 0;
  }
  // Rest sums are gathered only on the first search step and reused afterwards, as StoreWindow
  // relies on.
  const bool firstStep = m_sFvMain.i4StepNum == 0;
  const int32_t rest = firstStep ? 1 : 0;
  AF_SUBSTAT_CAL_OUT_T o;

  // Extraction sub-blocks of the spot: tile i starts i * sx blocks into the
  // spot, row by row. Runs of tiles side by side inside the grid are summed
  // together, the others placed like any window.
  if (ZE_EnableExtract()) {
    // W is nonzero whenever n > 0, since W = 0 makes m_i4ExtBlkNum 0, so the division by W below
    // is reached only with W > 0.
    const int32_t n = m_i4ExtBlkNum < AF_EXTWIN_MAX ? m_i4ExtBlkNum : AF_EXTWIN_MAX;
    constexpr int32_t kRun = 32;
    // Stack buffers for one run of up to 32 side-by-side tiles.
    uint32_t halves[kRun][afsums::kHalves];
    AF_SUBSTAT_CAL_OUT_T run[kRun];
    // One field at a time: the fields lie far apart.
    const auto store = [&](int32_t i, const AF_SUBSTAT_CAL_OUT_T* r, int32_t len) {
      AF_EXTWIN_T& e = m_sExtWin;
      for (int32_t t = 0; t < len; ++t) e.u8Fv1[i + t] = r[t].u8Fv1;
      for (int32_t t = 0; t < len; ++t) e.u8Fv2[i + t] = r[t].u8Fv2;
      for (int32_t t = 0; t < len; ++t) e.u8Aux0[i + t] = r[t].u8Aux0;
      for (int32_t t = 0; t < len; ++t) e.u8Fv0[i + t] = r[t].u8Fv0;
      for (int32_t t = 0; t < len; ++t) e.u8GSum[i + t] = r[t].u8GSum;
      for (int32_t t = 0; t < len; ++t) e.u8RSum[i + t] = r[t].u8RSum;
      for (int32_t t = 0; t < len; ++t) e.u8BSum[i + t] = r[t].u8BSum;
      for (int32_t t = 0; t < len; ++t) e.u8SCnt[i + t] = r[t].u8SCnt;
      for (int32_t t = 0; t < len; ++t) e.u8FvW[i + t] = r[t].u8FvW;
      for (int32_t t = 0; t < len; ++t) e.u8Aux1[i + t] = r[t].u8Aux1;
    };
    const auto inside = [&](int32_t x0, int32_t y0) {
      return x0 >= 0 && y0 >= 0 && x0 + sx <= xNum && y0 + sy <= yNum;
    };
    // Tile i starts i * sx blocks along the spot laid out row after row, so a row does not restart
    // at column 0. Example with W = 70 and sx = 3: tiles 0..23 lie on row 0, and tile 24 starts at
    // p = 72, that is row 1, column 2.
    for (int32_t i = 0; i < n;) {
      const int32_t p = i * sx;
      const int32_t row = p / W;
      const int32_t col = p - row * W;
      const int32_t y0 = Y0 + row * sy;
      // Tiles i .. i + cnt - 1 start on this row of the spot.
      const int32_t cnt = W > 0 ? std::min(n - i, (W - col + sx - 1) / sx) : 1;
      for (int32_t t = 0; t < cnt;) {
        const int32_t x0 = X0 + col + t * sx;
        int32_t len = 0;
        while (len < kRun && t + len < cnt && inside(x0 + len * sx, y0)) ++len;
        // A tile reaching past the grid is summed through sumRect, which clips it, and stored
        // alone.
        if (len == 0) {
          sumRect(o, x0, y0, sx, sy, 0, 0, 1, 0);
          store(i + t, &o, 1);
          ++t;
          continue;
        }
        // Sums len adjacent sx x sy tiles in one pass, writing one half-sum row per tile into
        // halves.
        afsums::TileHalves(&m_sStatBlk[y0 * xNum + x0], xNum, sx, sy, len, halves[0]);
        for (int32_t k = 0; k < len; ++k) StoreHalves(run[k], halves[k]);
        store(i + t, run, len);
        t += len;
      }
      i += cnt;
    }
  }

  // Multi windows over the whole grid.
  if (m_i4MulWinNum > AF_MULWIN_MAX) {
    platform_log_print(PLATFORM_LOG_INFO, AF_TAG, "[div0] m_i4MulWinNum: %d  MAX_AF_MULWIN_NUM: %d", m_i4MulWinNum,
                       AF_MULWIN_MAX);
    return AF_ERR_BAD_INPUT;
  }
  AF_MULWIN_T& mw = m_sMulWin;
  for (int32_t j = 0; j < m_i4MulWinNum; ++j) {
    // Multi windows are numbered row-major across the whole grid, not the spot.
    const int32_t col = j % cols;
    const int32_t row = j / cols;
    sumRect(o, col * mulW, row * mulH, mulW, mulH, mulExtX, mulExtY, all, rest);
    StoreWindow(mw, j, o, firstStep);
    // The area uses the placed block count, so it includes the extension blocks.
    mw.u8Area[j] = o.u8BlkNum * blkG;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[%d] %lld %lld %lld %lld %lld %lld %lld", j,
                         static_cast<long long>(mw.u8Fv1[j]), static_cast<long long>(mw.u8Fv2[j]),
                         static_cast<long long>(mw.u8Fv0[j]), static_cast<long long>(mw.u8Aux0[j]),
                         static_cast<long long>(mw.u8GSum[j]), static_cast<long long>(mw.u8SCnt[j]),
                         static_cast<long long>(mw.u8Area[j]));
    }
  }

  // Advanced windows inside the spot.
  AF_ADVWIN_T& aw = m_sAdvWin;
  // Capped to the record's capacity, while m_i4AdvWinNum keeps the planned count for the face
  // check below.
  const int32_t advNum = m_i4AdvWinNum < AF_ADVWIN_MAX ? m_i4AdvWinNum : AF_ADVWIN_MAX;
  for (int32_t j = 0; j < advNum; ++j) {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t w = advW;
    int32_t h = advH;
    // Grid tiles come first, row-major. The extra index is a centre window.
    if (j < grid * grid) {
      x0 = X0 + (j % grid) * advW;
      y0 = Y0 + (j / grid) * advH;
    } else {
      // The centre window is inset by floor((W - advW) / 2) on both sides, so its width is advW or
      // advW + 1. Example: W = 10, advW = 5 gives x0 = X0 + 2 and width 6, while W = 11 gives x0 =
      // X0 + 3 and width 5.
      x0 = X0 + ((W - advW) >> 1);
      y0 = Y0 + ((H - advH) >> 1);
      w = (X0 + W - 1 - ((W - advW) >> 1)) - x0 + 1;
      h = (Y0 + H - 1 - ((H - advH) >> 1)) - y0 + 1;
    }
    sumRect(o, x0, y0, w, h, advExtX, advExtY, all, rest);
    StoreWindow(aw, j, o, firstStep);
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[%d] %lld %lld %lld %lld %lld %lld ", j,
                         static_cast<long long>(aw.u8Fv1[j]), static_cast<long long>(aw.u8Fv2[j]),
                         static_cast<long long>(aw.u8Fv0[j]), static_cast<long long>(aw.u8Aux0[j]),
                         static_cast<long long>(aw.u8GSum[j]), static_cast<long long>(aw.u8SCnt[j]));
    }
  }

  // Spot.
  if (W * H != 0) {
    AF_SPOTWIN_T& sp = m_sSpotWin;
    sumRect(o, X0, Y0, W, H, spotExtX, spotExtY, all, rest);
    sp.u8Fv1 = o.u8Fv1;
    sp.u8Fv2 = o.u8Fv2;
    sp.u8Fv0 = o.u8Fv0;
    sp.u8Aux0 = o.u8Aux0;
    sp.u8GSum = o.u8GSum;
    sp.u8RSum = o.u8RSum;
    sp.u8BSum = o.u8BSum;
    sp.u8SCnt = o.u8SCnt;
    sp.u8FvW = o.u8FvW;
    sp.u8Aux1 = o.u8Aux1;
    // The spot keeps its own rest sums, the same way StoreWindow does for windows.
    if (firstStep) {
      sp.u8RestFv1 = o.u8RestFv1;
      sp.u8RestFv2 = o.u8RestFv2;
      sp.u8RestFv0 = o.u8RestFv0;
      sp.u8RestAux0 = o.u8RestAux0;
    }
    sp.u8Fv1 += sp.u8RestFv1;
    sp.u8Fv2 += sp.u8RestFv2;
    sp.u8Fv0 += sp.u8RestFv0;
    sp.u8Aux0 += sp.u8RestAux0;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "--spot %lld %lld %lld %lld %lld %lld\n",
                         static_cast<long long>(sp.u8Fv1), static_cast<long long>(sp.u8Fv2),
                         static_cast<long long>(sp.u8Fv0), static_cast<long long>(sp.u8Aux0),
                         static_cast<long long>(sp.u8GSum), static_cast<long long>(sp.u8SCnt));
    }
  }

  // Scene windows: the spot, the advanced or the multi windows.
  AF_SCEWIN_T& sw = m_sSceWin;
  // In these ROI modes the single scene window copies m_sSpotWin, even when this call skipped
  // updating it.
  if (roi == 1 || roi == 2 || roi == 3) {
    m_i4SceWinNum = 1;
    sw.u8Fv1[0] = m_sSpotWin.u8Fv1;
    sw.u8Fv2[0] = m_sSpotWin.u8Fv2;
    sw.u8Fv0[0] = m_sSpotWin.u8Fv0;
    sw.u8GSum[0] = m_sSpotWin.u8GSum;
    sw.u8RSum[0] = m_sSpotWin.u8RSum;
    sw.u8Aux0[0] = m_sSpotWin.u8Aux0;
    sw.u8BSum[0] = m_sSpotWin.u8BSum;
    sw.u8SCnt[0] = m_sSpotWin.u8SCnt;
    sw.u8FvW[0] = m_sSpotWin.u8FvW;
    sw.u8Aux1[0] = m_sSpotWin.u8Aux1;
  } else if (!mz && m_i4HbOn == 0) {
    m_i4SceWinNum = advNum;
    for (int32_t j = 0; j < advNum; ++j) {
      CopySceneWindow(sw, j, aw);
    }
  } else {
    // Multi-zone or the Hb mode uses the multi windows. For ROI values outside 1 to 4 with either
    // mode on, that count is 0.
    m_i4SceWinNum = m_i4MulWinNum;
    for (int32_t j = 0; j < m_i4MulWinNum; ++j) {
      CopySceneWindow(sw, j, mw);
    }
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[calStats] scene total %d, data[0] %lld %lld %lld %lld %lld %lld\n",
                       m_i4SceWinNum, static_cast<long long>(sw.u8Fv1[0]), static_cast<long long>(sw.u8Fv2[0]),
                       static_cast<long long>(sw.u8Fv0[0]), static_cast<long long>(sw.u8GSum[0]),
                       static_cast<long long>(sw.u8RSum[0]), static_cast<long long>(sw.u8Aux0[0]));
  }

  // Face grid: six by six tiles of the spot.
  if (m_i4FDAFEnable == 1) {
    // The face grid is filled only when the face window count equals the planned advanced count. A
    // mismatch is only logged, and the face records stay untouched.
    if (m_i4FaceWinExtNum != m_i4AdvWinNum) {
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[calStats] face total %d != adv %d. Error!\n",
                           m_i4FaceWinExtNum, m_i4AdvWinNum);
      }
    } else {
      // Tiles step W/6 apart but are one block wider when W is not a multiple of 6, so neighbours
      // overlap by a block. Example: W = 20 gives starts 0, 3, ..., 15, each 4 wide.
      const int32_t stepX = W / 6;
      const int32_t stepY = H / 6;
      const int32_t spanX = stepX + (W % 6 != 0 ? 1 : 0);
      const int32_t spanY = stepY + (H % 6 != 0 ? 1 : 0);
      const int32_t n = m_i4FaceWinExtNum < AF_FACEWIN_MAX ? m_i4FaceWinExtNum : AF_FACEWIN_MAX;
      for (int32_t j = 0; j < n; ++j) {
        sumRect(o, X0 + (j % 6) * stepX, Y0 + (j / 6) * stepY, spanX, spanY, 0, 0, 1, 0);
        m_sFaceWin.u8Fv2[j] = o.u8Fv2;
        m_sFaceWin.u8Fv0[j] = o.u8Fv0;
      }
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[calStats] face total %d, data[0] %lld %lld\n", n,
                           static_cast<long long>(m_sFaceWin.u8Fv2[0]), static_cast<long long>(m_sFaceWin.u8Fv0[0]));
      }
    }
  }

  // These checks come after all windows were written. They guard updateProfile, which divides by
  // both counts and indexes the profile with them.
  if (yNum < 1 || yNum > AF_STAT_MAX_Y) {
    platform_log_print(PLATFORM_LOG_INFO, AF_TAG, "[div0] asc_y_end: %d  MAX_AF_HW_WIN_Y: %d", yNum - 1, AF_STAT_MAX_Y);
    return AF_ERR_BAD_INPUT;
  }
  if (xNum < 1 || xNum > AF_STAT_MAX_X) {
    platform_log_print(PLATFORM_LOG_INFO, AF_TAG, "[div0] asc_x_end: %d  MAX_AF_HW_WIN_X: %d", xNum - 1, AF_STAT_MAX_X);
    return AF_ERR_BAD_INPUT;
  }
  // Runs after the scan, which filled m_u4CurProfile with this frame's sums.
  updateProfile();
  calAdpCompTiming(m_u8TS_AFDone, m_u8TS_MLStart, m_i4PixelInLine, m_i4PixelClk, m_i4LensMoveTiming[2],
                   m_i4LensMoveTiming[1], m_i4LensMoveTiming[0]);
  return 0;
}

void AfAlgo::updateProfile() {
  const int32_t xNum = m_i4StatXNum;
  const int32_t yNum = m_i4StatYNum;
  uint32_t* prof = m_u4CurProfile;
  // Turns sums into means: each column sum is divided by the row count, each row sum by the column
  // count.
  for (int32_t x = 0; x < xNum; ++x) prof[x] /= static_cast<uint32_t>(yNum);
  for (int32_t y = 0; y < yNum; ++y) prof[xNum + y] /= static_cast<uint32_t>(xNum);
  if (m_i4DbgEnable) {
    // Each snprintf result is added to len. The loop stops once the output is truncated, because
    // len then reaches the buffer size.
    char line[AF_PROFILE_MAX * 16];
    int len = snprintf(line, sizeof(line), "[calStats_asc] hv ");
    for (int32_t i = 0; i < xNum + yNum && len > 0 && len < static_cast<int>(sizeof(line)); ++i) {
      len += snprintf(line + len, sizeof(line) - static_cast<size_t>(len), "(%d)%d,", i, prof[i]);
    }
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "%s", line);
  }

  // Compared against the previous call's means. On the very first call that is whatever
  // m_u4PrevProfile held before.
  const ProfileStat h = Correlate(prof, m_u4PrevProfile, xNum);
  const ProfileStat v = Correlate(prof + xNum, m_u4PrevProfile + xNum, yNum);
  m_fProfileCorrH = h.corr;
  m_fProfileCorrV = v.corr;
  // The overall value is the weaker of the two directions.
  m_fProfileCorr = h.corr < v.corr ? h.corr : v.corr;

  const int32_t* sd = m_sNVRAM.i4SceneDet;
  // T is the last four decimal digits of entry 31. L is entry 34 divided by 10000, and 3 when that
  // entry is below 10000. For example, 50000 gives L = 5.
  const int32_t T = sd[31] % 10000;
  const int32_t L = sd[34] < 10000 ? 3 : sd[34] / 10000;
  // A low correlation (corr * 1000 below T) on a profile whose deviation is under L is treated as
  // a flat scene, so the overall value is forced to 1. Example with T = 800: corr 0.5 gives 500 <
  // 800.
  if ((h.corr * 1000.0f < static_cast<float>(T) && h.dev < L) ||
      (v.corr * 1000.0f < static_cast<float>(T) && v.dev < L)) {
    m_fProfileCorr = 1.0f;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[calStats_asc_res] CurHist plane.\n");
  }
  int32_t level[3];
  AfFlatLevels(sd[43], level);
  // Each flat flag is set when either direction's deviation is below that level.
  for (int k = 0; k < 3; ++k) m_i4ProfileFlat[k] = (h.dev < level[k] || v.dev < level[k]) ? 1 : 0;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[calStats_asc_res] retH %.3f, retV %.3f, CurHist %d/%d %d/%d, f %d(%d) %d(%d) %d(%d), ret "
                       "%.3f\n",
                       static_cast<double>(h.corr), static_cast<double>(v.corr), h.dev, L, v.dev, L, m_i4ProfileFlat[0],
                       level[0], m_i4ProfileFlat[1], level[1], m_i4ProfileFlat[2], level[2],
                       static_cast<double>(m_fProfileCorr));
  }
  // Saved only after the comparison, so the next call correlates against this frame.
  memcpy(m_u4PrevProfile, prof, sizeof(uint32_t) * static_cast<size_t>(xNum + yNum));
}

int32_t AfAlgo::isoSegment(int32_t iso, int32_t n) const {
  const int32_t* axis = m_sHwTuning.i4ISO;
  // An ISO at or above the last axis point uses the last segment, n - 2. Otherwise the last
  // segment whose half-open range holds the ISO is chosen, and 0 if none does. Example with axis
  // {100, 200, 400, 800} and n = 4: 300 gives 1, 900 gives 2, 50 gives 0.
  if (iso >= axis[n - 1]) return n - 2;
  int32_t k = 0;
  for (int32_t j = 0; j <= n - 2; ++j) {
    if (axis[j] <= iso && iso < axis[j + 1]) k = j;
  }
  return k;
}

void AfAlgo::getGMR(int32_t& g0, int32_t& g1, int32_t& g2, int32_t& g3, int32_t& g4, int32_t& g5, int32_t& g6) {
  int32_t n = m_sHwTuning.i4ISONum;
  // At most 8 axis points are used, and with fewer than 2 no segment exists, so the outputs are
  // left as they were.
  if (n >= 9) n = 8;
  if (n < 2) return;
  const int32_t* axis = m_sHwTuning.i4ISO;
  // Unlike getHW_TH, the ISO is clipped to the axis range before the segment is chosen and
  // interpolated.
  const int32_t iso = clipValue(m_i4ISO, axis[0], axis[n - 1]);
  const int32_t k = isoSegment(iso, n);
  int32_t* outs[7] = {&g0, &g1, &g2, &g3, &g4, &g5, &g6};
  for (int c = 0; c < 7; ++c) {
    const int32_t* curve = m_sHwTuning.i4GMR[c];
    *outs[c] = get1DInterpolation(iso, axis[k], axis[k + 1], curve[k], curve[k + 1]);
  }
  // Records the unclipped ISO these values were computed for.
  m_i4GMRIso = m_i4ISO;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[getGMR][x] %d, [iso] %d, %d, [gmr] %d, %d [gmr1] %d\n", iso,
                       axis[k], axis[k + 1], m_sHwTuning.i4GMR[0][k], m_sHwTuning.i4GMR[0][k + 1], g0);
  }
}

int32_t AfAlgo::getHW_TH(FV_MODE_T filter) {
  int32_t n = m_sHwTuning.i4ISONum;
  if (n >= 9) n = 8;
  if (n < 2) return 0;
  const int32_t* axis = m_sHwTuning.i4ISO;
  // Filter 1 has its own threshold curve. Every other filter shares the common one.
  const int32_t* curve = filter == FV_MODE_1 ? m_sHwTuning.i4HwThFv1 : m_sHwTuning.i4HwTh;
  // The ISO is not clipped here, so values outside the axis are interpolated along the end
  // segment.
  const int32_t k = isoSegment(m_i4ISO, n);
  const int32_t r = get1DInterpolation(m_i4ISO, axis[k], axis[k + 1], curve[k], curve[k + 1]);
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[getHW_TH] X %d (%d) %d, Y %d (%d) %d\n", axis[k], m_i4ISO,
                       axis[k + 1], curve[k], r, curve[k + 1]);
  }
  return r;
}

// Null outputs return without writing anything.
void AfAlgo::calLUTHWDynamicTH(int32_t maxIdx, int64_t* curve, int32_t last, int64_t* mainRatio, int64_t* subRatio) {
  if (mainRatio == nullptr || subRatio == nullptr) return;
  const int64_t baseMain = m_sAF_Coef.i4BaseRatioMain;
  const int64_t baseSub = m_sAF_Coef.i4BaseRatioSub;
  // With fewer than two samples, or no curve, the base ratios are returned unchanged.
  if (last < 1 || curve == nullptr) {
    *mainRatio = baseMain;
    *subRatio = baseSub;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[DYTH]Not enough sample return ~!! ");
    return;
  }
  // Clamped so that the curve[last] and curve[i + 1] reads stay inside AF_CURVE_MAX entries.
  if (last > AF_CURVE_MAX - 1) last = AF_CURVE_MAX - 1;
  int32_t peaks = 0;
  // Local maxima are counted, with each end counting when it exceeds its only neighbour. Example:
  // {1, 3, 2, 4} with last = 3 gives a peak at index 1 and one at the right end, 2 in total.
  if (curve[1] < curve[0]) ++peaks;
  if (curve[last - 1] < curve[last]) ++peaks;
  for (int32_t i = 1; i < last; ++i) {
    if (curve[i - 1] < curve[i] && curve[i + 1] < curve[i]) ++peaks;
  }
  const int64_t distAllow = m_i4DynTh[0];
  const int64_t perStep = m_i4DynTh[1];
  const int64_t peakAllow = m_i4DynTh[2];
  const int64_t perPeak = m_i4DynTh[3];
  const int64_t cap = m_i4DynTh[4];
  // Every peak beyond the allowance adds perPeak to both ratios. The distance of the maximum from
  // each end beyond distAllow adds perStep per step. Example: base 100, 2 peaks with allowance 1
  // and perPeak 10, maxIdx 1, last 3, distAllow 0, perStep 5 give r1 = 5 and r2 = 10, so main =
  // 120 and sub = 115.
  const int64_t ratioP = peaks > peakAllow ? perPeak * (peaks - peakAllow) : 0;
  const int64_t r1 = maxIdx > distAllow ? perStep * (maxIdx - distAllow) : 0;
  const int64_t r2 = (last - maxIdx) > distAllow ? perStep * ((last - maxIdx) - distAllow) : 0;
  // The main ratio takes the larger distance term, the sub ratio the smaller one.
  int64_t m = baseMain + ratioP + (r1 > r2 ? r1 : r2);
  int64_t s = baseSub + ratioP + (r1 < r2 ? r1 : r2);
  // Only an upper cap is applied. The base values set the floor.
  if (m > cap) m = cap;
  if (s > cap) s = cap;
  *mainRatio = m;
  *subRatio = s;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[DYTH]MaxIdx:%d CurrIdx:%d peak_num:%d RatioP:%lld Ratio1:%lld Ratio2:%lld Mian_ratio:%lld "
                       "Sub_ratio:%lld",
                       maxIdx, last, peaks, static_cast<long long>(ratioP), static_cast<long long>(r1),
                       static_cast<long long>(r2), static_cast<long long>(m), static_cast<long long>(s));
  }
}

int32_t AfAlgo::updateHwConfig() {
  AF_CONFIG_T& cfg = m_sAFOutput.sAFStatConfig;
  const AREA_t& fa = m_sAFArea.sRect;
  int32_t w = fa.i4W;
  int32_t h = fa.i4H;
  // An empty focus area keeps the previous configuration but still stamps the frame count and ISO
  // as if it had been set.
  if (static_cast<int64_t>(w) * h == 0) {
    m_i4HwCfgNum = m_i4FrameCount;
    m_i4HwCfgIso = m_i4ISO;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                         "[AFHW] ROI need check (%d %d %d %d), Keep latest setting ; Set HW for search CFG num is: %d \n",
                         fa.i4X, fa.i4Y, w, h, m_i4FrameCount);
    }
    return 0;
  }
  // All four weights are set to 230 on every update before the rest is derived.
  for (int i = 0; i < 4; ++i) cfg.i4WFV[i] = 230;
  // The ROI size is scaled from sensor into statistics coordinates only when all four dimensions
  // are positive. Otherwise it is used as it is.
  if (m_i4SensorW >= 1 && m_i4SensorH >= 1 && m_i4StatW >= 1 && m_i4StatH >= 1) {
    h = static_cast<int32_t>(static_cast<int64_t>(m_i4StatH) * h / m_i4SensorH);
    w = static_cast<int32_t>(static_cast<int64_t>(m_i4StatW) * w / m_i4SensorW);
  }
  // The block width is aligned to 4 or 2. The minimum block size depends on both block modes, with
  // 8 as the default.
  const int32_t align = cfg.i4BlkModeH == 1 ? 4 : 2;
  int32_t minBlk = 8;
  if (cfg.i4BlkModeV == 2) minBlk = cfg.i4BlkModeH == 1 ? 16 : 8;
  if (cfg.i4BlkModeV == 3) minBlk = cfg.i4BlkModeH == 1 ? 32 : 16;
  // The automatic width is w/128 rounded down to the alignment. Example: w = 2000 with alignment 4
  // gives 15, then 12. The clip then keeps it between minBlk and 80.
  int32_t bw = m_i4ForcedBlkW > 0 ? m_i4ForcedBlkW : ((w / 128) / align) * align;
  bw = clipValue(bw, minBlk, 80);
  int32_t bh = m_i4ForcedBlkH > 0 ? m_i4ForcedBlkH : h / 128;
  bh = clipValue(bh, minBlk, 80);
  int32_t nx = clipValue(w / bw, 1, AF_STAT_MAX_X);
  int32_t ny = clipValue(h / bh, 1, AF_STAT_MAX_Y);
  // Counts of 7 or more are cut down to a multiple of 6. For example, 20 becomes 18 and 7..11
  // become 6.
  if (nx >= 7) nx -= nx % 6;
  if (ny >= 7) ny -= ny % 6;
  cfg.i4BlkNumX = nx;
  cfg.i4BlkNumY = ny;
  // The ROI is written in its original coordinates, not the scaled w and h.
  cfg.i4RoiX = fa.i4X;
  cfg.i4RoiY = fa.i4Y;
  cfg.i4RoiW = fa.i4W;
  cfg.i4RoiH = fa.i4H;
  cfg.i4RoiInfo = fa.i4Info;
  // Filter coefficients are replaced only in modes 2 and 3, taking the face set in the 6 x 6 ROI
  // mode.
  if (m_i4FdFilterMode == 2 || m_i4FdFilterMode == 3) {
    const int32_t* src = m_sAFOutput.i4ROISel == 3 ? m_i4FdFilterCoef : m_i4CfgFilterCoef;
    memcpy(cfg.i4FilterCoef, src, sizeof(cfg.i4FilterCoef));
  }
  cfg.i4HwTh[0] = getHW_TH(FV_MODE_0);
  cfg.i4HwTh[1] = getHW_TH(FV_MODE_1);
  cfg.i4HwTh[2] = getHW_TH(FV_MODE_2);
  getGMR(cfg.i4GMR[0], cfg.i4GMR[1], cfg.i4GMR[2], cfg.i4GMR[3], cfg.i4GMR[4], cfg.i4GMR[5], cfg.i4GMR[6]);
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[updateHwConfig] roi %d %d %d %d, %dx%d for %dx%d[ISO]%d [HW_TH0]%d [HW_TH1]%d [HW_TH2]%d "
                       "[GMR]%d %d %d %d %d %d %d [WFV]%d %d %d %d",
                       cfg.i4RoiX, cfg.i4RoiY, cfg.i4RoiW, cfg.i4RoiH, nx, ny, bw, bh, m_i4ISO, cfg.i4HwTh[0],
                       cfg.i4HwTh[1], cfg.i4HwTh[2], cfg.i4GMR[0], cfg.i4GMR[1], cfg.i4GMR[2], cfg.i4GMR[3],
                       cfg.i4GMR[4], cfg.i4GMR[5], cfg.i4GMR[6], cfg.i4WFV[0], cfg.i4WFV[1], cfg.i4WFV[2],
                       cfg.i4WFV[3]);
  }
  // Tuning runs last, so its overrides win over the interpolated thresholds and GMR values.
  if (m_i4HwTuneEnable != 0) tuningHwConfig();
  m_i4HwCfgNum = m_i4FrameCount;
  m_i4HwCfgIso = m_i4ISO;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[AFHW] Set HW for search CFG num is: %d \n", m_i4FrameCount);
  }
  return 0;
}

int32_t AfAlgo::tuningHwConfig() {
  AF_CONFIG_T& cfg = m_sAFOutput.sAFStatConfig;
  // Bit 0 selects threshold overrides and bit 2 GMR overrides. Other bits have no effect here.
  const bool th = (m_i4HwTuneEnable & 1) != 0;
  const bool gmr = (m_i4HwTuneEnable & 4) != 0;
  if (th) {
    for (int i = 0; i < 3; ++i) cfg.i4HwTh[i] = m_i4HwTuneTH[i];
  }
  if (gmr) {
    for (int i = 0; i < 7; ++i) cfg.i4GMR[i] = m_i4HwTuneGMR[i];
  }
  // Returns 0 in every case. Logging happens only when something was overridden.
  if (!th && !gmr) return 0;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[tuningHwConfig][ISO]%d [HW_TH0]%d [HW_TH1]%d [HW_TH2]%d [GMR]%d %d %d %d %d %d %d\n", m_i4ISO,
                       cfg.i4HwTh[0], cfg.i4HwTh[1], cfg.i4HwTh[2], cfg.i4GMR[0], cfg.i4GMR[1], cfg.i4GMR[2],
                       cfg.i4GMR[3], cfg.i4GMR[4], cfg.i4GMR[5], cfg.i4GMR[6]);
  }
  return 0;
}

}  // namespace NS3A
