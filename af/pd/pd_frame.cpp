// Pixel-pair phase detection: per-window processing, correlation, lens
// target, confidence and the two-dimensional search.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "pd_algo_impl.h"

namespace NS3A {

using namespace pd;

PD_DBG_EXIF_T* PdAlgo::exifEntry() const {
  int idx = gPdDbgExifDataCnt % PD_DBG_EXIF_ENTRY_NUM;
  // `%` can be negative for a negative count; adding the size brings the index back into the ring.
  if (idx < 0) idx += PD_DBG_EXIF_ENTRY_NUM;
  return &gPdDbgExifData[idx];
}

PD_DBG_DATA_T* PdAlgo::ringRecord() const {
  // Null when dumping is off or the ring cannot be allocated; every writer checks for this. The
  // slot is clamped so a stray count cannot index outside the ring.
  if (s_i4DumpMode == 0) return nullptr;
  PD_DBG_DATA_T* ring = EnsureDebugRing();
  if (ring == nullptr) return nullptr;
  return ring + Clamp(gPdDbgDataCnt, 0, PD_DBG_RING_SIZE - 1);
}

// Validates the input, picks the block, corrects R by the ratio grid, then runs the 1D or 2D path.
// It frees the four sample arrays and advances the dump and EXIF counters last, so all stages of
// one call share one EXIF and one ring slot.
int32_t PdAlgo::handlePD(PD_INPUT_T& in, PD_OUTPUT_T& out) {
  PD_AREA_T area = in.rPDArea;
  if (in.pu2LData == nullptr || in.pu2RData == nullptr || in.pu2LPos == nullptr || in.pu2RPos == nullptr) {
    PD_ERR("[handlePD] Extracted PD is null");
    return PD_E_FAIL;
  }
  const PD_CONFIG_T& c = m_rPDConfig;
  // The origin must lie inside the raw image, and width and height must be 1..raw-1.
  if (area.i4W < 1 || area.i4W >= c.i4RawWidth || area.i4H < 1 || area.i4H >= c.i4RawHeight || area.i4X < 0 ||
      area.i4X >= c.i4RawWidth || area.i4Y < 0 || area.i4Y >= c.i4RawHeight) {
    PD_ERR("[handlePD] PD Win x:%d, y:%d, w:%d, h:%d is wrong", area.i4X, area.i4Y, area.i4W, area.i4H);
    return PD_E_FAIL;
  }
  // The unsigned cast rejects negatives and values of 1024 or more in one test: -1 becomes
  // 4294967295.
  if (static_cast<uint32_t>(in.i4CurLensPos) >= 1024u) {
    PD_ERR("[handlePD] Current Lens pos. %d is out of range", in.i4CurLensPos);
    return PD_E_FAIL;
  }
  // The area given with the samples must match what was extracted.
  int Wd = 0, Hd = 0;
  getPDSize(area, Wd, Hd);
  const size_t need = static_cast<size_t>(std::max(Wd, 0)) * std::max(Hd, 0);
  const size_t have = std::min({SampleCount(in.pu2LData), SampleCount(in.pu2RData), SampleCount(in.pu2LPos),
                                SampleCount(in.pu2RPos)});
  const int sx = Div(c.i4PitchX, c.i4SubBlkW), sy = Div(c.i4PitchY, c.i4SubBlkH);
  // Wsel and Hsel are the tuned block size in whole steps of sx and sy. selectPDBlock recomputes
  // them the same way, so this check guards its reads.
  const int Wsel = Div(m_tuningData.i4FocusPDSizeX, sx) * sx, Hsel = Div(m_tuningData.i4FocusPDSizeY, sy) * sy;
  // On every failure return, the sample arrays are left as passed in.
  if (have < need || need == 0 || Wsel > Wd || Hsel > Hd || Wsel < 1 || Hsel < 1) {
    PD_ERR("[handlePD] PD samples (%d) do not hold a %d x %d block of the %d x %d area", static_cast<int>(have), Wsel,
           Hsel, Wd, Hd);
    return PD_E_FAIL;
  }
  PD_AREA_T block = area;
  int sVar = 0, satCnt = 0;
  // Must run before compPdRatio: selection sums L and counts saturation on R as it arrived, and
  // compPdRatio then rescales R in place.
  selectPDBlock(area, in.pu2LData, in.pu2RData, block, sVar, satCnt);
  compPdRatio(area, block, in.pu2RData);
  // 1 selects the two-dimensional search; any other value uses the one-dimensional projection.
  if (m_i4KenrEn == 1) {
    runTwoDim(area, block, in, out, satCnt);
  } else {
    runOneDim(area, block, in, out, sVar, satCnt);
  }
  FreeSamples(in.pu2LData);
  FreeSamples(in.pu2RData);
  FreeSamples(in.pu2LPos);
  FreeSamples(in.pu2RPos);
  // Nulled so the caller cannot reach the freed arrays through `in`.
  in.pu2LData = in.pu2RData = in.pu2LPos = in.pu2RPos = nullptr;
  // A scan dump written at lens position 0 returns failure here: `out` is already filled, but
  // handlePD reports failure and the EXIF count does not advance.
  if (dumpBookkeeping(in.i4CurLensPos) != PD_S_OK) return PD_E_FAIL;
  gPdDbgExifDataCnt = NextExifCount(gPdDbgExifDataCnt);
  return 0;
}

int32_t PdAlgo::runOneDim(PD_AREA_T& area, PD_AREA_T& block, PD_INPUT_T& in, PD_OUTPUT_T& out, int sVar,
                          int satCnt) {
  uint32_t *vecL = nullptr, *vecR = nullptr;
  uint16_t *IL = nullptr, *IR = nullptr;
  int n = 0;
  // Summed path: column sums stretched by interpVec. Otherwise the dense images from interpPD are
  // projected onto columns.
  if (s_i4SumEn != 0) {
    sumPD(&vecL, &vecR, n, area, block, in.pu2LData, in.pu2RData);
  } else {
    int W = 0, H = 0;
    interpPD(&IL, &IR, W, H, area, block, in.pu2LData, in.pu2RData, in.pu2LPos, in.pu2RPos);
    projectPD2Vec(&vecL, &vecR, IL, IR, W, H);
    n = W;
  }
  float pd = 0.0f, corr = 0.0f, corrVar = 0.0f;
  // If either vector could not be allocated, pd, corr and corrVar stay 0, but a lens target and
  // confidence are still produced.
  if (vecL != nullptr && vecR != nullptr) calPD(vecL, vecR, n, pd, corr, corrVar);
  out.i4FocusLensPos = calFocusLensPos(block, pd, in.i4CurLensPos);
  out.i4ConfidenceLevel = calConfidenceLevel(corr, corrVar, sVar, satCnt);
  out.fPdValue = pd;
  FreeSamples(IL);
  FreeSamples(IR);
  free(vecL);
  free(vecR);
  return 0;
}

int32_t PdAlgo::runTwoDim(PD_AREA_T& area, PD_AREA_T& block, PD_INPUT_T& in, PD_OUTPUT_T& out, int satCnt) {
  // Search bounds are clamped to the lens range 0..1023 before any stage uses them.
  m_i4SearchLow = Clamp(in.i4SearchLow, 0, 1023);
  m_i4SearchHigh = Clamp(in.i4SearchHigh, 0, 1023);
  int percent = 0;
  countStrangePair(in.pu2LData, in.pu2RData, area, block, percent);
  int *sumL = nullptr, *sumR = nullptr;
  // Only sumL feeds the gradient; sumR is computed and freed.
  sumPDData(&sumL, in.pu2LData, area, block);
  sumPDData(&sumR, in.pu2RData, area, block);
  int grad = 0;
  calGrad(sumL, block, grad);
  uint16_t *IL = nullptr, *IR = nullptr;
  int W = 0, H = 0;
  interpPD(&IL, &IR, W, H, area, block, in.pu2LData, in.pu2RData, in.pu2LPos, in.pu2RPos);
  // Group rows of the dense images; as many groups as the summing found.
  const int G = std::max(m_i4GroupNum, 1), k = std::max(m_i4DZFctr, 1);
  const size_t cells = static_cast<size_t>(G) * std::max(W, 0);
  uint32_t* gl = GroupRowsWork(cells);
  // The right rows use the second half of the same work block, so it must hold 2*cells words.
  uint32_t* gr = gl != nullptr ? gl + cells : nullptr;
  float pd = 0.0f, corr = 0.0f, corrVar = 0.0f, range = 0.0f;
  int32_t status = PD_E_FAIL;
  int lo = -20, hi = 20;
  if (gl != nullptr && IL != nullptr && IR != nullptr && H > 0) {
    // Groups are the row count over k rounded up, capped at G. For example, H 10 and k 4 give
    // Div(13, 4) groups.
    const int groups = std::min(G, Div(H - 1 + k, k));
    // Groups that no row reaches stay zero.
    const size_t summed = static_cast<size_t>(std::max(groups, 0)) * W;
    // Only the rows that sums reach are written, so the tail of each half is cleared first.
    memset(gl + summed, 0, sizeof(uint32_t) * (cells - summed));
    memset(gr + summed, 0, sizeof(uint32_t) * (cells - summed));
    SumRowGroups(gl, W, IL, W, H, std::min(k, H), groups, W, 0, 0);
    SumRowGroups(gr, W, IR, W, H, std::min(k, H), groups, W, 0, 0);
    applyGaussFilt(gl, block);
    applyGaussFilt(gr, block);
    calSrchRng(block, in.i4CurLensPos, lo, hi);
    status = calPD2D(gl, gr, block, lo, hi, pd, corr, corrVar, range);
  }
  out.i4FocusLensPos = calFocusLensPos(block, pd, in.i4CurLensPos);
  int satPercent = 0;
  const int conf = calConf(corrVar, grad, range, satCnt, block, satPercent);
  // Confidence is forced to 0 unless calPD2D returned PD_S_OK, including when buffers were
  // missing. The lens target is still computed from pd, which is then 0.
  out.i4ConfidenceLevel = status == PD_S_OK ? conf : 0;
  out.i4SatPercent = satPercent;
  out.fPdValue = pd;
  out.i4StrangePairCnt = percent;
  free(sumL);
  free(sumR);
  FreeSamples(IL);
  FreeSamples(IR);
  return 0;
}

int32_t PdAlgo::dumpBookkeeping(int cur) {
  const bool lg = s_i4LogEn != 0;
  // Free-run mode: advance after each call. At PD_DBG_RING_SIZE - 1 the count wraps to 0 and the
  // ring is marked full.
  if (s_i4DumpMode == 1) {
    PD_LOGD(lg, "PDAF--mul_pdLog currLogCnt %d\n", gPdDbgDataCnt);
    if (gPdDbgDataCnt >= PD_DBG_RING_SIZE - 1) {
      gPdDbgDataCnt = 0;
      gPdDbgFullSizeUsed = 1;
    } else {
      ++gPdDbgDataCnt;
    }
  } else if (s_i4DumpMode == 2) {
    PD_LOGD(lg, "PDAF--mul_pdPos enter[%d] lensPos %d lastPos %d\n", gPdDbgDataCnt, cur, gPdDbgLastLensPos);
    if (gPdDbgStartLog == -1) {
      // A scan starts on the first call whose position leaves 1023.
      if (cur != 1023 && gPdDbgLastLensPos == 1023) gPdDbgStartLog = 1;
      gPdDbgLastLensPos = cur;
    }
    if (gPdDbgStartLog == 1) {
      // Reaching position 0 ends the scan: the CSV is written, state resets for the next scene,
      // and the caller is told to fail this call.
      if (cur == 0) {
        char name[128];
        WriteScanDump(name, sizeof(name));
        PD_LOGD(lg, "PDAF--mul_pdLog writeFile %s\n", name);
        gPdDbgLastLensPos = -1;
        gPdDbgStartLog = -1;
        ++gPdDbgSceneCnt;
        gPdDbgDataCnt = 0;
        return PD_E_FAIL;
      }
      PD_LOGD(lg, "PDAF--mul_pdLog currLogCnt %d\n", gPdDbgDataCnt);
      // The count stops at the last slot, so a long scan keeps overwriting that record.
      if (gPdDbgDataCnt < PD_DBG_RING_SIZE - 1) ++gPdDbgDataCnt;
    }
    PD_LOGD(lg, "PDAF--mul_pdPos exit[%d] lensPos %d lastPos %d\n", gPdDbgDataCnt, cur, gPdDbgLastLensPos);
  }
  return PD_S_OK;
}

int32_t PdAlgo::selectPDBlock(PD_AREA_T& area, unsigned short* L, unsigned short* R, PD_AREA_T& block, int& sVar,
                              int& satCnt) {
  const PD_CONFIG_T& c = m_rPDConfig;
  const int sx = Div(c.i4PitchX, c.i4SubBlkW), sy = Div(c.i4PitchY, c.i4SubBlkH);
  const int Wsel = Div(m_tuningData.i4FocusPDSizeX, sx) * sx, Hsel = Div(m_tuningData.i4FocusPDSizeY, sy) * sy;
  int Wd = 0, Hd = 0;
  getPDSize(area, Wd, Hd);
  // The block is centred in the Wd x Hd sample grid, with its offset aligned to whole steps of sx
  // and sy.
  const int x0 = Div(Div(Wd - Wsel, 2), sx) * sx, y0 = Div(Div(Hd - Hsel, 2), sy) * sy;
  const size_t count = std::min(SampleCount(L), SampleCount(R));
  // True when the last row of the block ends within both sample arrays. Otherwise the statistics
  // stay 0, but the block is still placed and recorded.
  const bool inside = x0 >= 0 && y0 >= 0 && Wsel > 0 && Hsel > 0 &&
                      static_cast<size_t>(y0 + Hsel - 1) * Wd + x0 + Wsel <= count;
  std::vector<int64_t> col(std::max(Wsel, 0) + 1, 0);
  int32_t gMean = 0, var = 0, cnt = 0;
  PD_DBG_DATA_T* rec = ringRecord();
  if (inside) {
    // The saturation level is tuned on an 8-bit scale and brought to RawBits by Shl.
    const int32_t thr = Shl(m_tuningData.i4SaturateLevel, c.i4RawBits - 8);
    int satL = 0, satR = 0;
    for (int r = 0; r < Hsel; ++r) {
      const size_t base = static_cast<size_t>(y0 + r) * Wd + x0;
      for (int x = 0; x < Wsel; ++x) {
        col[x] += L[base + x];
        if (L[base + x] >= thr) ++satL;
        if (R[base + x] >= thr) ++satR;
      }
    }
    // The block's saturation count is the larger side's count, not the sum.
    cnt = std::max(satL, satR);
    // Gradients come from the L column sums only; they are written into the ring record when one
    // exists.
    ProfileGradients(col.data(), Wsel, gMean, var, rec != nullptr ? rec->i4Grad : nullptr, PD_DBG_GRAD_LEN);
  }
  sVar = var;
  satCnt = cnt;
  // Sample offsets become raw coordinates through the sub-block size. SaturatingCast keeps the
  // 64-bit products within int32.
  block.i4X = SaturatingCast<int32_t>(area.i4X + static_cast<int64_t>(c.i4SubBlkW) * x0);
  block.i4Y = SaturatingCast<int32_t>(area.i4Y + static_cast<int64_t>(c.i4SubBlkH) * y0);
  block.i4W = SaturatingCast<int32_t>(static_cast<int64_t>(c.i4SubBlkW) * Wsel);
  block.i4H = SaturatingCast<int32_t>(static_cast<int64_t>(c.i4SubBlkH) * Hsel);
  PD_DBG_EXIF_T* e = exifEntry();
  e->i4BlkX = block.i4X;
  e->i4BlkY = block.i4Y;
  e->i4BlkW = block.i4W;
  e->i4BlkH = block.i4H;
  e->i4SignalVar = sVar;
  e->i4GradMean = gMean;
  e->i4SatCnt = satCnt;
  if (rec != nullptr) {
    rec->i4Roi[0] = block.i4X;
    rec->i4Roi[1] = block.i4Y;
    rec->i4Roi[2] = block.i4W;
    rec->i4Roi[3] = block.i4H;
    rec->i4GradDiff = sVar;
    rec->i4GradAvg = gMean;
    rec->i4Sat = satCnt;
    // Saved only when recording, for the CSV gradient row count.
    gPdDbgPitchX = c.i4PitchX;
    gPdDbgDensityX = c.i4SubBlkW;
  }
  PD_LOGD(s_i4LogEn, "[sPDBlock] PD block = (%d, %d, %d, %d), S var. = %d, S Cnt. = %d\n", block.i4X, block.i4Y,
          block.i4W, block.i4H, sVar, satCnt);
  return 0;
}

int32_t PdAlgo::compPdRatio(PD_AREA_T& area, PD_AREA_T& block, unsigned short* R) {
  const PD_CONFIG_T& c = m_rPDConfig;
  const int gx = m_i4RatioGridX, gy = m_i4RatioGridY;
  if (R == nullptr || gx < 1 || gy < 1 || c.i4PitchX < 1 || c.i4PitchY < 1 || c.i4SubBlkW < 1 || c.i4SubBlkH < 1)
    return 0;
  // Cells are sized over the full raw image in sample units, so the grid spans the whole sensor
  // whatever the area.
  const int sx = c.i4PitchX / c.i4SubBlkW, sy = c.i4PitchY / c.i4SubBlkH;
  const int cellH = Div(static_cast<int64_t>(Div(c.i4FullRawHeight - c.i4OffsetY, c.i4PitchY)) * sy + gy / 2, gy);
  const int cellW = Div(static_cast<int64_t>(Div(c.i4FullRawWidth - c.i4OffsetX, c.i4PitchX)) * sx + gx / 2, gx);
  // Shifting by half a cell puts each grid node at a cell centre, where the fraction is 0.
  const int64_t baseRow =
      Div(static_cast<int64_t>(area.i4Y) + c.i4FullRawYOffset - c.i4OffsetY, c.i4SubBlkH) - cellH / 2;
  const int64_t baseCol =
      Div(static_cast<int64_t>(area.i4X) + c.i4FullRawXOffset - c.i4OffsetX, c.i4SubBlkW) - cellW / 2;
  int Wd = 0, Hd = 0;
  getPDSize(area, Wd, Hd);
  const size_t count = SampleCount(R);
  const int pairs = std::min(std::max(c.i4PairNum, 0), PD_MAX_PAIR_NUM);
  if (Wd < 1 || Hd < 1) return 0;
  // Cells and fractions depend only on the sample row or column.
  struct Cell {
    int k0, k1;
    float f;
  };
  // k0 and k1 are the cells below and above g; they are equal when g falls on a boundary. For
  // example, size 8 and g 20 give k0 2, k1 3 and f 0.5. When both are capped to n-1 they are
  // equal, so any f yields the last cell's value.
  auto cell = [](int64_t g, int size, int n) {
    Cell e;
    e.k0 = std::min(Div(g, size), n - 1);
    e.k1 = std::min(Div(g + size - 1, size), n - 1);
    e.f = FDiv(static_cast<float>(g), static_cast<float>(size)) - e.k0;
    return e;
  };
  const float* g = m_fRatio;
  std::vector<Cell> rows(Hd);
  for (int i = 0; i < Hd; ++i) rows[i] = cell(std::max<int64_t>(0, baseRow + i), cellH, gy);
  // Ratio of every grid row interpolated across to every sample column.
  std::vector<float> across(static_cast<size_t>(gy) * Wd);
  for (int i = 0; i < Wd; ++i) {
    const Cell x = cell(std::max<int64_t>(0, baseCol + i), cellW, gx);
    const float fx = x.f;
    for (int k = 0; k < gy; ++k) across[static_cast<size_t>(k) * Wd + i] = (1 - fx) * g[k * gx + x.k0] + fx * g[k * gx + x.k1];
  }
  // Block offset from the area in raw pixels; the loops step through the block one pitch at a
  // time.
  const int r0 = block.i4Y - area.i4Y, c0 = block.i4X - area.i4X;
  // Sample rows and columns step evenly with the pitch where the pattern
  // allows, which saves a division per sample.
  SteppedDiv rowOf[PD_MAX_PAIR_NUM], colOf[PD_MAX_PAIR_NUM];
  for (int i = 0; i < pairs; ++i) {
    rowOf[i] = SteppedDiv(static_cast<int64_t>(r0) - c.i4OffsetY + c.i4PosR[i][1], c.i4PitchY, c.i4SubBlkH);
    colOf[i] = SteppedDiv(static_cast<int64_t>(c0) - c.i4OffsetX + c.i4PosR[i][0], c.i4PitchX, c.i4SubBlkW);
  }
  int64_t kr = 0;
  for (int64_t r = r0; r < static_cast<int64_t>(r0) + block.i4H; r += c.i4PitchY, ++kr) {
    // Per pair: its sample row (-1 outside), the two grid rows and the
    // fraction between them.
    int64_t sRows[PD_MAX_PAIR_NUM];
    const float* near[PD_MAX_PAIR_NUM];
    const float* far[PD_MAX_PAIR_NUM];
    float fys[PD_MAX_PAIR_NUM];
    for (int i = 0; i < pairs; ++i) {
      const int64_t sRow = rowOf[i](kr);
      // Rows outside the sample grid are marked -1 and skipped for every column of this pitch row.
      sRows[i] = sRow < 0 || sRow >= Hd ? -1 : sRow;
      if (sRows[i] < 0) continue;
      // Cells past the last one take the last one.
      const Cell& y = rows[sRow];
      near[i] = across.data() + static_cast<size_t>(y.k0) * Wd;
      far[i] = across.data() + static_cast<size_t>(y.k1) * Wd;
      fys[i] = y.f;
    }
    int64_t kc = 0;
    for (int64_t cc = c0; cc < static_cast<int64_t>(c0) + block.i4W; cc += c.i4PitchX, ++kc) {
      for (int i = 0; i < pairs; ++i) {
        const int64_t sRow = sRows[i];
        const int64_t sCol = colOf[i](kc);
        if (sRow < 0 || sCol < 0 || sCol >= Wd) continue;
        const size_t idx = static_cast<size_t>(sRow) * Wd + sCol;
        // Guards samples beyond what R holds.
        if (idx >= count) continue;
        const float fy = fys[i];
        const float ratio = (1 - fy) * near[i][sCol] + fy * far[i][sCol];
        // Adding 0.5 then truncating rounds to nearest; results are clamped to 0..1023. For
        // example, ratio 1.25 on 801 gives 1001.75, stored as 1001, and 1.3 on 900 gives 1023.
        const double v = static_cast<double>(ratio * static_cast<float>(R[idx])) + 0.5;
        R[idx] = static_cast<uint16_t>(v >= 1023.0 ? 1023 : (v <= 0.0 ? 0 : static_cast<int>(v)));
      }
    }
  }
  return 0;
}

float PdAlgo::interpRatio(int x, int y) {
  const PD_CONFIG_T& c = m_rPDConfig;
  const int gx = m_i4RatioGridX, gy = m_i4RatioGridY;
  if (gx < 1 || gy < 1) return 0.0f;
  // Unlike compPdRatio, cells here are sized from the cropped raw size, rounded down to whole
  // pitches.
  const int cellH =
      Div(Div(static_cast<int64_t>(Div(c.i4RawHeight - c.i4OffsetY, c.i4PitchY)) * c.i4PitchY, c.i4SubBlkH) + gy / 2,
          gy);
  const int cellW =
      Div(Div(static_cast<int64_t>(Div(c.i4RawWidth - c.i4OffsetX, c.i4PitchX)) * c.i4PitchX, c.i4SubBlkW) + gx / 2,
          gx);
  const int v = std::max(0, y - cellH / 2), u = std::max(0, x - cellW / 2);
  const int i0 = std::min(Div(v, cellH), gy - 1), i1 = std::min(Div(v + cellH - 1, cellH), gy - 1);
  const int j0 = std::min(Div(u, cellW), gx - 1), j1 = std::min(Div(u + cellW - 1, cellW), gx - 1);
  const float fu = FDiv(static_cast<float>(u), static_cast<float>(cellW));
  const float fv = FDiv(static_cast<float>(v), static_cast<float>(cellH));
  auto row = [&](int i) {
    const float* g = m_fRatio + i * gx;
    // When j1 is j0 + 1 this is a linear blend. For example, cellW 10 and x 27 give u 22 and fu
    // 2.2, so 0.8*g[2] + 0.2*g[3].
    return j0 == j1 ? g[j0] : (j1 - fu) * g[j0] + (fu - j0) * g[j1];
  };
  return i0 == i1 ? row(i0) : (i1 - fv) * row(i0) + (fv - i0) * row(i1);
}

int32_t PdAlgo::interpPD(unsigned short** outL, unsigned short** outR, int& width, int& height, PD_AREA_T& area,
                         PD_AREA_T& block, unsigned short* L, unsigned short* R, unsigned short* LPos,
                         unsigned short* RPos) {
  const PD_CONFIG_T& c = m_rPDConfig;
  int bw = 0, bh = 0, aw = 0, ah = 0;
  getPDSize(block, bw, bh);
  getPDSize(area, aw, ah);
  bw = std::max(bw, 0);
  bh = std::max(bh, 0);
  // Each dense row has SubBlkW outputs per block sample column.
  const int W = SaturatingCast<int32_t>(static_cast<int64_t>(std::max(c.i4SubBlkW, 0)) * bw);
  width = W;
  height = bh;
  // On allocation failure both sizes are zeroed, so callers loop over nothing.
  if (!AllocSamplePair(outL, outR, static_cast<size_t>(W) * bh)) {
    width = height = 0;
    return PD_E_FAIL;
  }
  const int sx = Div(c.i4PitchX, c.i4SubBlkW), sy = Div(c.i4PitchY, c.i4SubBlkH);
  const int ox = sx * Div(block.i4X - area.i4X, c.i4PitchX), oy = sy * Div(block.i4Y - area.i4Y, c.i4PitchY);
  const int xoff = block.i4X - area.i4X;
  const size_t count = std::min({SampleCount(L), SampleCount(R), SampleCount(LPos), SampleCount(RPos)});
  for (int k = 0; k < bh; ++k) {
    // Rows stop once the block no longer fits inside the area or the arrays; later output rows are
    // not written.
    if (ox < 0 || oy + k < 0 || bw > aw - ox) break;
    const size_t start = static_cast<size_t>(oy + k) * aw + ox;
    if (start + bw > count) break;
    interpPDLine(*outR + static_cast<size_t>(k) * W, W, RPos + start, R + start, bw, xoff);
    interpPDLine(*outL + static_cast<size_t>(k) * W, W, LPos + start, L + start, bw, xoff);
  }
  return 0;
}

int32_t PdAlgo::interpPDLine(unsigned short* out, int outLen, unsigned short* pos, unsigned short* val, int n,
                             int offset) {
  if (out == nullptr || pos == nullptr || val == nullptr || n < 1 || outLen < 1) return 0;
  // The last argument tells InterpLine whether the positions run in descending order.
  InterpLine(out, outLen, pos, val, n, offset, pos[n - 1] < pos[0]);
  return 0;
}

namespace {
// Scales `v` (n values) to the mean of the other side; 64-bit products.
void EqualiseMeans(const uint32_t* ref, uint32_t* v, int n, uint32_t& meanRef, uint32_t& meanV) {
  // For example, ref mean 200 and v mean 100 doubles every v. Means round half up.
  uint64_t sr = 0, sv = 0;
  for (int i = 0; i < n; ++i) {
    sr += ref[i];
    sv += v[i];
  }
  meanRef = n > 0 ? static_cast<uint32_t>((sr + n / 2) / n) : 0;
  meanV = n > 0 ? static_cast<uint32_t>((sv + n / 2) / n) : 0;
  // A zero mean on v leaves v unscaled, avoiding a division by zero.
  if (meanV < 1) return;
  for (int i = 0; i < n; ++i) {
    const uint64_t s = (static_cast<uint64_t>(v[i]) * meanRef + meanV / 2) / meanV;
    v[i] = SaturatingCast<uint32_t>(s);
  }
}
}  // namespace

int32_t PdAlgo::projectPD2Vec(unsigned int** vecL, unsigned int** vecR, unsigned short* IL, unsigned short* IR,
                              int width, int height) {
  PD_LOGD(s_i4LogEn, "[proj]\n");
  const int W = std::max(width, 0);
  // Sums accumulate with +=, so both vectors must start at zero.
  if (!AllocWordPair(vecL, vecR, static_cast<size_t>(W))) return PD_E_FAIL;
  if (IL != nullptr && IR != nullptr) {
    for (int r = 0; r < height; ++r) {
      for (int x = 0; x < W; ++x) {
        (*vecL)[x] += IL[static_cast<size_t>(r) * W + x];
        (*vecR)[x] += IR[static_cast<size_t>(r) * W + x];
      }
    }
  }
  uint32_t mL = 0, mR = 0;
  // R is scaled to L's mean before correlation, so brightness differences between the sides do not
  // shift the match.
  EqualiseMeans(*vecL, *vecR, W, mL, mR);
  PD_LOGD(s_i4LogEn, "[proj] l-m = %d, r-m = %d\n", static_cast<int>(mL), static_cast<int>(mR));
  PD_DBG_DATA_T* rec = ringRecord();
  if (rec != nullptr) {
    // Signals are copied into the ring record, cut at PD_DBG_SIGNAL_LEN.
    for (int x = 0; x < W && x < PD_DBG_SIGNAL_LEN; ++x) {
      rec->i4LSignal[x] = static_cast<int32_t>((*vecL)[x]);
      rec->i4RSignal[x] = static_cast<int32_t>((*vecR)[x]);
    }
  }
  return 0;
}

int32_t PdAlgo::sumPD(unsigned int** vecL, unsigned int** vecR, int& len, PD_AREA_T& area, PD_AREA_T& block,
                      unsigned short* L, unsigned short* R) {
  const PD_CONFIG_T& c = m_rPDConfig;
  int bw = 0, bh = 0, aw = 0, ah = 0;
  getPDSize(block, bw, bh);
  getPDSize(area, aw, ah);
  bw = std::max(bw, 0);
  const int sx = Div(c.i4PitchX, c.i4SubBlkW), sy = Div(c.i4PitchY, c.i4SubBlkH);
  const int ox = sx * Div(block.i4X - area.i4X, c.i4PitchX), oy = sy * Div(block.i4Y - area.i4Y, c.i4PitchY);
  std::vector<uint32_t> colL(bw + 1, 0), colR(bw + 1, 0);
  const size_t count = std::min(SampleCount(L), SampleCount(R));
  // Sums come straight from the samples, without positions; the loop stops once the block does not
  // fit.
  for (int k = 0; k < bh && ox >= 0 && oy >= 0 && bw <= aw - ox; ++k) {
    const size_t start = static_cast<size_t>(oy + k) * aw + ox;
    if (start + bw > count) break;
    for (int x = 0; x < bw; ++x) {
      colL[x] += L[start + x];
      colR[x] += R[start + x];
    }
  }
  uint32_t mL = 0, mR = 0;
  EqualiseMeans(colL.data(), colR.data(), bw, mL, mR);
  PD_LOGD(s_i4LogEn, "[sPD] l-m = %d, r-m = %d\n", static_cast<int>(mL), static_cast<int>(mR));
  // The output length matches interpPD's dense width, SubBlkW per sample column.
  len = SaturatingCast<int32_t>(static_cast<int64_t>(std::max(c.i4SubBlkW, 0)) * bw);
  if (!AllocWordPair(vecL, vecR, static_cast<size_t>(std::max(len, 0)))) {
    len = 0;
    return PD_E_FAIL;
  }
  interpVec(*vecL, len, colL.data(), bw);
  interpVec(*vecR, len, colR.data(), bw);
  return 0;
}

int32_t PdAlgo::interpVec(unsigned int* out, int outLen, unsigned int* in, int inLen) {
  return interpVecImpl(out, outLen, in, inLen);
}

int32_t PdAlgo::calPD(unsigned int* L, unsigned int* R, int n, float& pd, float& corr, float& corrVar) {
  // Writes its results into the current EXIF and ring slots as a side effect.
  Correlate1D(L, R, n, pd, corr, corrVar, exifEntry(), ringRecord());
  PD_LOGD(s_i4LogEn, "[cPD] pd = %f, r. = %f, r var. = %f\n", pd, corr, corrVar);
  return 0;
}

float PdAlgo::corrCoef(unsigned int* a, unsigned int* b, int n) { return corrCoefImpl(a, b, n); }

float PdAlgo::interpSlope(PD_AREA_T& block) {
  const PD_CONFIG_T& c = m_rPDConfig;
  // The block centre rounds up: a width of 7 gives an offset of 4. The offset to full-raw
  // coordinates is added so the slope grid is addressed sensor-wide.
  const int32_t cx =
      SaturatingCast<int32_t>(static_cast<int64_t>(block.i4X) + c.i4FullRawXOffset + (block.i4W + 1LL) / 2);
  const int32_t cy =
      SaturatingCast<int32_t>(static_cast<int64_t>(block.i4Y) + c.i4FullRawYOffset + (block.i4H + 1LL) / 2);
  return SlopeAt(cx, cy);
}

int32_t PdAlgo::calFocusLensPos(PD_AREA_T& block, float pd, int cur) {
  const float slope = interpSlope(block);
  const int32_t target = LensTarget(slope, pd, cur);
  PD_LOGD(s_i4LogEn, "[calF] cur.=%d, s=%.5f, foc.=%d\n", cur, slope, target);
  // The current and target positions and the slope go into this call's EXIF slot; the ring keeps
  // the positions only.
  PD_DBG_EXIF_T* e = exifEntry();
  e->i4CurLensPos = cur;
  e->i4FocusLensPos = target;
  e->fSlope = slope;
  PD_DBG_DATA_T* rec = ringRecord();
  if (rec != nullptr) {
    rec->i4LensPos = cur;
    rec->i4FocusDac = target;
  }
  return target;
}

int32_t PdAlgo::calConfidenceLevel(float corr, float corrVar, int sVar, int satCnt) {
  const PD_CONFIG_T& c = m_rPDConfig;
  const int sx = Div(c.i4PitchX, c.i4SubBlkW), sy = Div(c.i4PitchY, c.i4SubBlkH);
  // Same Wsel*Hsel area that selectPDBlock used, as a float.
  const float area = static_cast<float>(Div(m_tuningData.i4FocusPDSizeX, sx) * sx) *
                     static_cast<float>(Div(m_tuningData.i4FocusPDSizeY, sy) * sy);
  return ConfidenceLevel(corr, corrVar, sVar, satCnt, area, s_i4LogEn != 0, exifEntry(), ringRecord());
}

// ---------------------------------------------------------------------------
// Two-dimensional search

int32_t PdAlgo::countStrangePair(unsigned short* L, unsigned short* R, PD_AREA_T& area, PD_AREA_T& block,
                                 int& percent) {
  const PD_CONFIG_T& c = m_rPDConfig;
  const int s = Div(c.i4PitchX, c.i4SubBlkW), t = Div(c.i4PitchY, c.i4SubBlkH);
  const int w = Div(m_tuningData.i4FocusPDSizeX, s) * s, h = Div(m_tuningData.i4FocusPDSizeY, t) * t;
  // High and low thresholds are the saturation level and that level less 5, both on the 8-bit
  // scale.
  const int32_t hi = Shl(m_tuningData.i4SaturateLevel, c.i4RawBits - 8);
  const int32_t lo = Shl(m_tuningData.i4SaturateLevel - 5, c.i4RawBits - 8);
  int aw = 0, ah = 0, ox = 0, oy = 0;
  getPDSize(area, aw, ah);
  getPDOffset(area, block, ox, oy);
  const size_t count = std::min(SampleCount(L), SampleCount(R));
  int n = 0;
  if (ox >= 0 && oy >= 0 && w > 0 && w <= aw - ox) {
    // The rows of the block that lie inside the sample arrays.
    int rows = 0;
    while (rows < h && static_cast<size_t>(oy + rows) * aw + ox + w <= count) ++rows;
    const size_t first = static_cast<size_t>(oy) * aw + ox;
    if (rows > 0) CountPairs(L + first, R + first, w, rows, static_cast<size_t>(aw), hi, lo, INT32_MAX, &n, nullptr);
  }
  // The percentage uses the full w*h block even when fewer rows were counted. For example, n 3 on
  // 64 samples gives Div(332, 64).
  percent = Div(static_cast<int64_t>(n) * 100 + static_cast<int64_t>(w) * h / 2, static_cast<int64_t>(w) * h);
  PD_LOGD(s_i4LogEn, "[countStrangePair] perc=%d (cnt=%d), thd0=%d, thd1=%d\n", percent, n, hi, lo);
  return 0;
}

int32_t PdAlgo::sumPDData(int** sums, unsigned short* samples, PD_AREA_T& area, PD_AREA_T& block) {
  int bw = 0, bh = 0, aw = 0, ah = 0, ox = 0, oy = 0;
  getPDSize(block, bw, bh);
  getPDSize(area, aw, ah);
  getPDOffset(area, block, ox, oy);
  // Rows available in the samples, capped at the area height, so summing cannot read past the
  // array.
  const int rows = aw > 0 ? SaturatingCast<int32_t>(SampleCount(samples) / aw) : 0;
  return GroupSums(sums, samples, std::max(bw, 0), std::max(bh, 0), aw, ox, oy, std::min(rows, ah),
                   m_rPDConfig.i4SubBlkW, m_rPDConfig.i4SubBlkW);
}

int32_t PdAlgo::calGrad(int* sums, PD_AREA_T& block, int& grad) {
  int w = 0, h = 0;
  getPDSize(block, w, h);
  grad = GroupGradient(sums, w, h);
  return 0;
}

int32_t PdAlgo::sumItrpData(unsigned int** sums, unsigned short* data, int width, int height, int groupSize) {
  const int groups = Div(height - 1 + groupSize, groupSize);
  // Groups are the height over groupSize rounded up.
  const size_t cells = static_cast<size_t>(std::max(groups, 0)) * std::max(width, 0);
  *sums = static_cast<uint32_t*>(calloc(cells + 1, sizeof(uint32_t)));
  // One extra word keeps the allocation non-empty, so a zero-group call still returns a buffer.
  if (*sums == nullptr) return PD_E_FAIL;
  if (groups < 1 || data == nullptr || width < 1 || groupSize < 1) return 0;
  SumRowGroups(*sums, width, data, width, height, std::min(groupSize, height), groups, width, 0, 0);
  return 0;
}

int32_t PdAlgo::applyGaussFilt(unsigned int* rows, PD_AREA_T& block) {
  int w = 0, h = 0;
  getPDSize(block, w, h);
  // Length is the block width times the upsampling factor.
  GaussRows(rows, w * m_i4UpSmplFctr);
  return 0;
}

int32_t PdAlgo::calSrchRng(PD_AREA_T& block, int cur, int& start, int& end) {
  SearchRange(interpSlope(block), cur, start, end, s_i4LogEn != 0);
  return 0;
}

int32_t PdAlgo::calPD2D(unsigned int* L, unsigned int* R, PD_AREA_T& block, int start, int end, float& pd,
                        float& corr, float& corrVar, float& range) {
  int w = 0, h = 0;
  getPDSize(block, w, h);
  // Writes its results into the current EXIF and ring slots.
  return Correlate2D(L, R, w, start, end, pd, corr, corrVar, range, 0, s_i4LogEn != 0, exifEntry(), ringRecord());
}

int32_t PdAlgo::calConf(float corrVar, int grad, float range, int satCnt, PD_AREA_T& block, int& satPercent) {
  int w = 0, h = 0;
  getPDSize(block, w, h);
  // Saturation percentage and confidence are both derived from the block size in samples.
  return Conf2D(corrVar, grad, range, satCnt, w, h, satPercent, s_i4LogEn != 0, exifEntry(), ringRecord());
}

}  // namespace NS3A
