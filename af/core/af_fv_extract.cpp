// Autofocus core: face (six-by-six grid and landmark windows) and zoom-effect
// focus-value extraction.

#include <stdlib.h>
#include <string.h>

#include "af_algo_core.h"
#include "qvn_platform_log.h"

// Turns per-step focus statistics into focus-value curves for face and zoom-effect searches. For
// faces, updateFvExtract records each step into m_sFvExtract. It either votes among the 36 face
// sub-windows for the step where most weight peaked and sums only the agreeing ones, or, when
// getLmMap (run at step 0) flags landmark or extended windows, takes getFDAFValue's sums over
// those windows, which calFdAreaFV reads from the statistic grid. updateCentralZEFvExtract fills
// m_sZEExtract from per-block history, drops blocks that CheckGSumCurve flags, and falls back to
// the plain curve when CheckExtCurveAbnormal or CheckRiskExt reject the result. Both paths finish
// by finding the curve's maximum and side minima with CurveExtremes.
#define AF_TAG "AfAlgo"

namespace NS3A {

namespace {

// Weights of the six-by-six face sub-windows in row-major order: 1 on the border, 4 on the inner
// ring and 8 on the four centre cells. They sum to 20 + 48 + 32 = 100, so full agreement in
// updateFvExtract gives a fit count of exactly 100.
const int32_t kSubWeight[36] = {1, 1, 1, 1, 1, 1, 1, 4, 4, 4, 4, 1, 1, 4, 8, 8, 4, 1,
                                1, 4, 8, 8, 4, 1, 1, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1};

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Extremes of an extracted curve: maximum, lower-position and higher-position minima.
template <typename Rec>
void CurveExtremes(Rec& r, const int32_t* pos, const int64_t* ext, int32_t last) {
  // ext and pos must hold at least last + 1 entries; with last 0 all four indices come out 0.
  int32_t mx = 0;
  for (int32_t s = 0; s <= last; ++s) {
    // The >= lets the latest of equal maxima win, e.g. ext {5, 9, 9} gives mx 2.
    if (ext[s] >= ext[mx]) mx = s;
  }
  // Both minima start at the maximum, so a side with no lower or higher position keeps the
  // maximum's index.
  int32_t ml = mx, mr = mx;
  for (int32_t s = 0; s <= last; ++s) {
    // Sides are decided by lens position rather than by index order, so a position table that is
    // not monotonic still splits correctly; the strict < keeps the first of equal minima.
    if (pos[s] < pos[mx] && ext[s] < ext[ml]) ml = s;
    if (pos[s] > pos[mx] && ext[s] < ext[mr]) mr = s;
  }
  r.i4MaxIdx = mx;
  r.i4MinLIdx = ml;
  r.i4MinRIdx = mr;
  // The overall minimum is the lower of the two side minima, and a tie goes to the higher-position
  // side.
  r.i4MinIdx = ext[ml] < ext[mr] ? ml : mr;
}

}  // namespace

// Zeroes both extract records and sets the face grid to 36 sub-windows in a 6 by 6 selection; the
// log prints these fixed numbers rather than the fields.
void AfAlgo::initFvExtract() {
  memset(&m_sFvExtract, 0, sizeof(m_sFvExtract));
  memset(&m_sFaceWin, 0, sizeof(m_sFaceWin));
  m_i4FaceWinExtNum = kFaceSub;
  m_i4FaceSubBlkSel[0] = 6;
  m_i4FaceSubBlkSel[1] = 6;
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[BasicFaceAF] init Trimmer, extNum %d = %d x %d\n", 36, 6, 6);
}

// Always returns 1; with a null pointer or n <= 0 the outputs stay at 999999 and 0, so mn > mx
// marks an empty input.
int32_t AfAlgo::getMinMax(int32_t& mn, int32_t& mx, const int32_t* v, int32_t n) {
  mn = 999999;
  mx = 0;
  for (int32_t i = 0; v != nullptr && i < n; ++i) {
    if (v[i] <= mn) mn = v[i];
    if (v[i] >= mx) mx = v[i];
  }
  return 1;
}

// Inclusive bounding box of n points, with the same empty-input sentinels as getMinMax (999999
// minima, 0 maxima); always returns 1.
int32_t AfAlgo::getBound(int32_t& minX, int32_t& minY, int32_t& maxX, int32_t& maxY, const MPOINT* p, int32_t n) {
  minX = minY = 999999;
  maxX = maxY = 0;
  for (int32_t i = 0; p != nullptr && i < n; ++i) {
    if (p[i].x <= minX) minX = p[i].x;
    if (p[i].x >= maxX) maxX = p[i].x;
    if (p[i].y <= minY) minY = p[i].y;
    if (p[i].y >= maxY) maxY = p[i].y;
  }
  return 1;
}

// Sums focus values over the statistic blocks that an area covers, mapping pixel coordinates to
// block indices relative to m_sFaceRect, which the mapping treats as spanning the m_i4StatXNum by
// m_i4StatYNum grid.
uint64_t AfAlgo::calFdAreaFV(AREA_t area) {
  const int64_t rx = m_sFaceRect.i4X, ry = m_sFaceRect.i4Y, rw = m_sFaceRect.i4W, rh = m_sFaceRect.i4H;
  const int32_t nx = m_i4StatXNum, ny = m_i4StatYNum;
  // Rounds (v - r) * n / size to the nearest block: a face 600 wide at x 100 with 6 columns maps x
  // 400 to (300 * 6 + 300) / 600 = 3. A zero-sized face maps every coordinate to block 0.
  auto edge = [](int64_t v, int64_t r, int64_t size, int32_t n) -> int64_t {
    return size == 0 ? 0 : ((v - r) * n + size / 2) / size;
  };
  // The far edge uses the area's last pixel, start + size - 1, computed in 64 bits so large areas
  // do not overflow.
  int64_t r0 = edge(area.i4Y, ry, rh, ny), r1 = edge(static_cast<int64_t>(area.i4Y) + area.i4H - 1, ry, rh, ny);
  int64_t c0 = edge(area.i4X, rx, rw, nx), c1 = edge(static_cast<int64_t>(area.i4X) + area.i4W - 1, rx, rw, nx);
  // Clips to the grid; an area wholly outside the face leaves r0 > r1 or c0 > c1 and returns 0.
  if (r0 < 0) r0 = 0;
  if (c0 < 0) c0 = 0;
  if (r1 > ny - 1) r1 = ny - 1;
  if (c1 > nx - 1) c1 = nx - 1;
  if (r0 > r1 || c0 > c1) return 0;
  uint64_t sum = 0;
  const uint32_t g = static_cast<uint32_t>(m_sNVRAM.i4StatGain);
  for (int64_t y = r0; y <= r1; ++y) {
    for (int64_t x = c0; x <= c1; ++x) {
      const int64_t i = y * nx + x;
      // Skips indices beyond the block array when the grid product is larger than
      // AF_STAT_MAX_BLOCKS.
      if (i < 0 || i >= AF_STAT_MAX_BLOCKS) continue;
      const AF_BLOCK_STAT_T& b = m_sStatBlk[i];
      // Each block adds Fv2 plus Fv0 scaled by the NVRAM stat gain; that block value is cut to 32
      // bits before it joins the 64-bit sum.
      sum += static_cast<uint32_t>(b.u4Fv2 + b.u4Fv0 * g);
    }
  }
  return sum;
}

// Builds the four candidate windows for one face and sets two flags. isExt (extMode bit 0) marks a
// small, near-frontal, near-upright face for the enlarged window. isLmv (extMode bit 1) marks a
// usable landmark box. rec is zeroed first, so with neither bit set, or with no face, both flags
// and all windows stay 0 and updateFvExtract takes its six-by-six grid path.
int32_t AfAlgo::getLmMap(AF_FDLM_EXTRACT_T& rec, const AREA_t& bound, int32_t angle, const AF_AREA_T& faces) {
  memset(&rec, 0, sizeof(rec));
  const AF_FD_EXT_PARAM_T& fp = m_sFdExtParam;
  const bool dbg = m_i4DbgEnable != 0;
  const AREA_t& f = faces.sRect;
  const int64_t imgW = m_i4StatW, imgH = m_i4StatH;
  if ((fp.extMode & 1) != 0 && faces.i4Count >= 1) {
    // A face is small when either side falls below smallFaceR percent of the statistic image;
    // smallFaceR 20 on a 4000-wide image marks faces under 800 wide.
    const bool small = static_cast<int64_t>(f.i4W) * 100 < imgW * fp.smallFaceR ||
                       static_cast<int64_t>(f.i4H) * 100 < imgH * fp.smallFaceR;
    const int32_t rop = abs(faces.i4Rop);
    // Roll is folded modulo 90, so with ripThr 5 both 85 and 5 count as upright.
    const int32_t rip = abs(faces.i4Rip) % 90;
    const bool ripOk = rip >= 90 - fp.ripThr || rip <= fp.ripThr;
    // The portrait test passes unless a timeout is configured and face word 0 is set; a set face
    // word 1 passes it regardless.
    const bool port = !(fp.portTimeout > 0 && faces.i4FaceWord[0] > 0) || faces.i4FaceWord[1] > 0;
    rec.isExt = (small && rop < fp.ropThr && ripOk && port) ? 1 : 0;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[AdvExtFDAF] bIsSmFdext %d (%d%d%d%d)\n", rec.isExt, small ? 1 : 0,
                         rop < fp.ropThr ? 1 : 0, ripOk ? 1 : 0, port ? 1 : 0);
    }
  }
  if ((fp.extMode & 2) != 0 && faces.i4Count >= 1) {
    const int64_t fx = f.i4X, fy = f.i4Y, fw = f.i4W, fh = f.i4H;
    const int32_t* p = fp.fdextR;
    const int32_t* q = fp.lmextR;
    const int64_t bl = bound.i4X, bt = bound.i4Y, br = static_cast<int64_t>(bound.i4X) + bound.i4W - 1,
                  bb = static_cast<int64_t>(bound.i4Y) + bound.i4H - 1;
    int64_t fd[4], fe[4];  // left, top, right, bottom
    // Only the four right-angle rolls are handled; any other angle gives both face windows the
    // whole bound.
    const bool vert = angle == 0 || angle == -180;
    const bool horz = angle == 90 || angle == -90;
    if (vert || horz) {
      // fdextR[0..1] scale width and height in percent, with the axes swapped for a 90-degree
      // roll. For example, pa 120 with fw 100 puts the left edge at fx - 10 and the right edge at
      // fx + 119.
      const int32_t pa = vert ? p[0] : p[1], pb = vert ? p[1] : p[0];
      fd[0] = fx - (pa - 100) * fw / 200;
      fd[2] = fx - 1 + pa * fw / 100;
      fd[1] = fy - (pb - 100) * fh / 200;
      fd[3] = fy - 1 + pb * fh / 100;
      if (vert) {
        // For an upright face the enlarged window keeps the face's horizontal centre and uses
        // p[2]/p[3] percent of width/height, anchored at the face top for angle 0 and at its
        // bottom for -180.
        const int64_t w = p[2] * fw / 100, h = p[3] * fh / 100;
        fe[0] = fx + (fw - w) / 2;
        fe[2] = fe[0] + w - 1;
        fe[1] = angle == 0 ? fy : fy + fh - h;
        fe[3] = fe[1] + h - 1;
      } else {
        // For a sideways face the roles swap: p[2] scales height and p[3] width, anchored at the
        // face's left side for -90 and its right side for 90.
        const int64_t h = p[2] * fh / 100, w = p[3] * fw / 100;
        fe[1] = fy + (fh - h) / 2;
        fe[3] = fe[1] + h - 1;
        fe[0] = angle == -90 ? fx : fx + fw - w;
        fe[2] = fe[0] + w - 1;
      }
    } else {
      fd[0] = fe[0] = bl;
      fd[1] = fe[1] = bt;
      fd[2] = fe[2] = br;
      fd[3] = fe[3] = bb;
      if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[AdvExtFDAF] invalid FD RIP %d\n", angle);
    }
    // Clips an inclusive box to the given limits and stores it as origin plus size; a box clipped
    // away entirely ends with a size of zero or less.
    auto store = [&](AREA_t& a, int64_t l, int64_t t, int64_t r, int64_t b, int64_t cl, int64_t ct, int64_t cr,
                     int64_t cb) {
      l = l < cl ? cl : l;
      t = t < ct ? ct : t;
      r = r > cr ? cr : r;
      b = b > cb ? cb : b;
      a.i4X = SaturatingCast<int32_t>(l);
      a.i4Y = SaturatingCast<int32_t>(t);
      a.i4W = SaturatingCast<int32_t>(r - l + 1);
      a.i4H = SaturatingCast<int32_t>(b - t + 1);
    };
    store(rec.fd, fd[0], fd[1], fd[2], fd[3], bl, bt, br, bb);
    store(rec.fdext, fe[0], fe[1], fe[2], fe[3], bl, bt, br, bb);
    // Each landmark array holds two points as x,y pairs, so point k takes elements 2k and 2k+1.
    for (int k = 0; k < 2; ++k) {
      rec.sLeftEye[k] = {faces.i4LeftEye[2 * k], faces.i4LeftEye[2 * k + 1]};
      rec.sRightEye[k] = {faces.i4RightEye[2 * k], faces.i4RightEye[2 * k + 1]};
      rec.sMouth[k] = {faces.i4Mouth[2 * k], faces.i4Mouth[2 * k + 1]};
    }
    rec.cv = faces.i4Cv;
    rec.rop = faces.i4Rop;
    rec.rip = faces.i4Rip;
    MPOINT pts[6];
    int32_t np;
    // The landmarks kept depend on yaw (rop). Below -30 the first left-eye and first mouth points
    // are dropped, and above 30 the second right-eye and second mouth points are dropped. In
    // between, all six points are used.
    if (rec.rop < -30) {
      pts[0] = rec.sLeftEye[1];
      pts[1] = rec.sRightEye[0];
      pts[2] = rec.sRightEye[1];
      pts[3] = rec.sMouth[1];
      np = 4;
    } else if (rec.rop <= 30) {
      pts[0] = rec.sLeftEye[0];
      pts[1] = rec.sLeftEye[1];
      pts[2] = rec.sRightEye[0];
      pts[3] = rec.sRightEye[1];
      pts[4] = rec.sMouth[0];
      pts[5] = rec.sMouth[1];
      np = 6;
    } else {
      pts[0] = rec.sLeftEye[0];
      pts[1] = rec.sLeftEye[1];
      pts[2] = rec.sRightEye[0];
      pts[3] = rec.sMouth[0];
      np = 4;
    }
    int32_t l, t, r, b;
    getBound(l, t, r, b, pts, np);
    // lw and lh are extents (max - min), not inclusive widths.
    const int64_t lw = static_cast<int64_t>(r) - l, lh = static_cast<int64_t>(b) - t;
    // lmextR[0..1] swap only for a 90-degree roll; invalid angles use the upright order.
    const int32_t qa = vert || !horz ? q[0] : q[1], qb = vert || !horz ? q[1] : q[0];
    // Margin per side: qa 150 on a landmark span of 80 adds (50 * 80) / 200 = 20 on each side. lm
    // is clipped to the face rectangle rather than to the bound.
    const int64_t ex = (qa - 100) * lw / 200, ey = (qb - 100) * lh / 200;
    store(rec.lm, l - ex, t - ey, r + ex, b + ey, fx, fy, fx + fw - 1, fy + fh - 1);
    int64_t le[4];
    // The extension spans the mouth width scaled by lmextR[2], centred on the mouth. Along the
    // other axis it runs between the landmark box edge, offset by lmextR[3] percent of the span,
    // and the bound edge that the angle picks.
    if (horz) {
      const int64_t ms = llabs(static_cast<int64_t>(rec.sMouth[1].y) - rec.sMouth[0].y) * q[2] / 100;
      const int64_t mc = (static_cast<int64_t>(rec.sMouth[0].y) + rec.sMouth[1].y) / 2;
      le[1] = mc - ms / 2;
      le[3] = mc + ms / 2;
      if (angle == -90) {
        le[0] = r + q[3] * lw / 100;
        le[2] = br;
      } else {
        le[0] = bl;
        le[2] = r - q[3] * lw / 100;
      }
    } else {
      const int64_t ms = llabs(static_cast<int64_t>(rec.sMouth[1].x) - rec.sMouth[0].x) * q[2] / 100;
      const int64_t mc = (static_cast<int64_t>(rec.sMouth[0].x) + rec.sMouth[1].x) / 2;
      le[0] = mc - ms / 2;
      le[2] = mc + ms / 2;
      if (angle == -180) {
        le[1] = bt;
        le[3] = b - q[3] * lh / 100;
      } else {
        le[1] = b + q[3] * lh / 100;
        le[3] = bb;
      }
    }
    store(rec.lmext, le[0], le[1], le[2], le[3], bl, bt, br, bb);
    // This small-face test needs both sides below lmSmallFaceR percent, unlike the either-side
    // test used for isExt; such faces need only cv above 29.
    const bool smallLm = static_cast<int64_t>(f.i4W) * 100 < imgW * fp.lmSmallFaceR &&
                         static_cast<int64_t>(f.i4H) * 100 < imgH * fp.lmSmallFaceR;
    if (smallLm) {
      rec.isLmv = rec.cv > 29 ? 1 : 0;
    } else {
      // Face-sized areas reach 2^62: the percentage test in 128 bits.
      const __int128 lmA = static_cast<__int128>(rec.lm.i4W) * rec.lm.i4H, fdA = static_cast<__int128>(rec.fd.i4W) * rec.fd.i4H;
      // Larger faces need cv of at least lmCvThr and a landmark box whose area is at least lmCnThr
      // percent of the fd window area.
      rec.isLmv = (rec.cv >= fp.lmCvThr && lmA * 100 >= fdA * fp.lmCnThr) ? 1 : 0;
    }
  }
  if (dbg) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[AdvExtFDAF] %s in [FD] %d %d %d %d -> %d %d %d %d [LM] le(%d %d, %d %d) re(%d %d, %d %d) mouth(%d "
                       "%d, %d %d) cv %d rop %d rip %d\n",
                       "getLmMap", f.i4X, f.i4Y, f.i4W, f.i4H, bound.i4X, bound.i4Y, bound.i4W, bound.i4H,
                       faces.i4LeftEye[0], faces.i4LeftEye[1], faces.i4LeftEye[2], faces.i4LeftEye[3],
                       faces.i4RightEye[0], faces.i4RightEye[1], faces.i4RightEye[2], faces.i4RightEye[3],
                       faces.i4Mouth[0], faces.i4Mouth[1], faces.i4Mouth[2], faces.i4Mouth[3], faces.i4Cv, faces.i4Rop,
                       faces.i4Rip);
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[AdvExtFDAF] %s out isLmv(%d) isExt(%d) fd(%d %d %d %d) fdext(%d %d %d %d) lm(%d %d %d %d) lmext(%d "
                       "%d %d %d)\n",
                       "getLmMap", rec.isLmv, rec.isExt, rec.fd.i4X, rec.fd.i4Y, rec.fd.i4W, rec.fd.i4H, rec.fdext.i4X,
                       rec.fdext.i4Y, rec.fdext.i4W, rec.fdext.i4H, rec.lm.i4X, rec.lm.i4Y, rec.lm.i4W, rec.lm.i4H,
                       rec.lmext.i4X, rec.lmext.i4Y, rec.lmext.i4W, rec.lmext.i4H);
  }
  return 1;
}

// Stores all four window sums for this step and returns the one the flags choose: fd alone, fdext
// alone, lm alone, or lm plus lmext when both flags are set. Out-of-range steps, or extMode
// without bit 1, return the spot value and leave rec untouched.
int64_t AfAlgo::getFDAFValue(int32_t step, AF_FDLM_EXTRACT_T& rec) {
  if (step < 0 || step >= kExtSteps) {
    const int64_t v = getAFValue(FV_MODE_SPOT);
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[AdvExtFDAF] %s = %lld, search idx %d error\n", "getFDAFValue",
                         static_cast<long long>(v), step);
    }
    return v;
  }
  if ((m_sFdExtParam.extMode & 2) == 0) return getAFValue(FV_MODE_SPOT);
  rec.i8Fd[step] = static_cast<int64_t>(calFdAreaFV(rec.fd));
  rec.i8FdExt[step] = static_cast<int64_t>(calFdAreaFV(rec.fdext));
  rec.i8Lm[step] = static_cast<int64_t>(calFdAreaFV(rec.lm));
  rec.i8LmExt[step] = static_cast<int64_t>(calFdAreaFV(rec.lmext));
  int64_t v;
  if (rec.isLmv == 0) v = rec.isExt == 0 ? rec.i8Fd[step] : rec.i8FdExt[step];
  else v = rec.isExt == 0 ? rec.i8Lm[step] : rec.i8Lm[step] + rec.i8LmExt[step];
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[AdvExtFDAF] %s = %lld (%d/%d) ; lm:%lld, lmext:%lld, fdext:%lld, fd:%lld\n",
                       "getFDAFValue", static_cast<long long>(v), rec.isLmv, rec.isExt,
                       static_cast<long long>(rec.i8Lm[step]), static_cast<long long>(rec.i8LmExt[step]),
                       static_cast<long long>(rec.i8FdExt[step]), static_cast<long long>(rec.i8Fd[step]));
  }
  return v;
}

// Records one search step of the face curve and returns fitFlag. The clipped step is taken as the
// last valid entry, and step 0 also rebuilds m_sFdLm, so the landmark decision holds for the whole
// search. Each sub-window's running maximum and peak step persist in m_sFvExtract across calls
// until initFvExtract zeroes them.
int32_t AfAlgo::updateFvExtract(const AF_AREA_T& faces, int32_t step, FV_MODE_T mode) {
  AF_FV_EXTRACT_T& r = m_sFvExtract;
  const bool dbg = m_i4DbgEnable != 0;
  if (dbg) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[BasicFaceAF] Total %d = %d x %d, ext %d mode %d\n", m_i4FaceWinExtNum,
                       6, 6, m_sFdExtParam.extMode, static_cast<int32_t>(mode));
  }
  // The records hold 30 steps.
  const int32_t s = Clamp(step, 0, kExtSteps - 1);
  r.i4Last = s;
  r.i4Len = s + 1;
  // The position is read at call time, once per step.
  r.i4Pos[s] = getCurPos();
  // Vote bins and the winner are rebuilt on every call from each sub-window's best step so far.
  r.i4Win = 0;
  r.i4WinCnt = 0;
  memset(r.i4Vote, 0, sizeof(r.i4Vote));
  if (s == 0) getLmMap(m_sFdLm, m_sFaceRect, m_i4FaceOrient, faces);
  if (m_sFdLm.isLmv == 0 && m_sFdLm.isExt == 0) {
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[6x6FaceAF]");
    const uint64_t g = static_cast<uint64_t>(static_cast<int64_t>(m_sNVRAM.i4StatGain));
    for (int32_t k = 0; k < kFaceSub; ++k) {
      AF_FV_SUB_T& sb = r.sSub[k];
      // The sub-window value is Fv2 plus gain times Fv0, as in calFdAreaFV but kept in 64 bits.
      const int64_t v = static_cast<int64_t>(m_sFaceWin.u8Fv2[k] + m_sFaceWin.u8Fv0[k] * g);
      sb.i8Val[s] = v;
      sb.i8Fv2[s] = static_cast<int64_t>(m_sFaceWin.u8Fv2[k]);
      sb.i8Fv0[s] = static_cast<int64_t>(m_sFaceWin.u8Fv0[k]);
      if (dbg) {
        platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[%d] %lld %lld %lld ", k, static_cast<long long>(v),
                           static_cast<long long>(sb.i8Fv2[s]), static_cast<long long>(sb.i8Fv0[s]));
      }
      // A step replaces the peak only when it is strictly greater, so ties keep the earlier step;
      // i4Max stores just the low 32 bits of the value.
      if (v > sb.i4Max) {
        sb.i4Max = static_cast<int32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
        sb.i4MaxStep = s;
      }
      const int32_t vs = Clamp(sb.i4MaxStep, 0, kExtSteps - 1);
      // Each sub-window adds its weight to the bin of its peak step, and the running winner
      // prefers more weight, then the later step. If the four centre windows (8 each) peak at step
      // 7 and the 20 border windows at step 3, bin 7 holds at least 32 against 20.
      r.i4Vote[vs] += kSubWeight[k];
      if (r.i4Vote[vs] > r.i4WinCnt || (r.i4Vote[vs] == r.i4WinCnt && vs > r.i4Win)) {
        r.i4Win = vs;
        r.i4WinCnt = r.i4Vote[vs];
      }
    }
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[BasicFaceAF] binMaxCnt=%d binMaxIdx=%d\n", r.i4WinCnt, r.i4Win);
    memset(m_u1FaceSubSel, 0, sizeof(m_u1FaceSubSel));
    int32_t fit = 0;
    // Selects the sub-windows whose peak is the winning step; their weights add up to the fit
    // count, at most 100.
    for (int32_t k = 0; k < kFaceSub; ++k) {
      if (r.sSub[k].i4MaxStep == r.i4Win) {
        m_u1FaceSubSel[k] = 1;
        fit += kSubWeight[k];
      }
    }
    // Both curves are recomputed over every recorded step, because the selected set can change
    // from one call to the next.
    for (int32_t t = 0; t <= s; ++t) {
      int64_t all = 0, sel = 0;
      for (int32_t k = 0; k < kFaceSub; ++k) {
        all += r.sSub[k].i8Val[t];
        if (m_u1FaceSubSel[k]) sel += r.sSub[k].i8Val[t];
      }
      r.i8Org[t] = all;
      r.i8Ext[t] = sel;
    }
    r.i4FitCnt = fit > 100 ? 100 : fit;
    // fitFlag is 1 when the agreeing weight reaches i4FvExtractThr.
    r.fitFlag = m_sFdExtParam.i4FvExtractThr <= r.i4FitCnt ? 1 : 0;
    if (dbg) {
      for (int32_t row = 0; row < 6; ++row) {
        const AF_FV_SUB_T* q = &r.sSub[row * 6];
        platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                           "[BasicFaceAF] %lld(%d)  %lld(%d)  %lld(%d)  %lld(%d)  %lld(%d)  %lld(%d) \n",
                           static_cast<long long>(q[0].i4Max), q[0].i4MaxStep, static_cast<long long>(q[1].i4Max),
                           q[1].i4MaxStep, static_cast<long long>(q[2].i4Max), q[2].i4MaxStep,
                           static_cast<long long>(q[3].i4Max), q[3].i4MaxStep, static_cast<long long>(q[4].i4Max),
                           q[4].i4MaxStep, static_cast<long long>(q[5].i4Max), q[5].i4MaxStep);
      }
    }
  } else {
    // On the landmark or extended-window path the fit count 101 exceeds anything the grid path can
    // produce.
    r.i8Org[s] = getAFValue(FV_MODE_SPOT);
    r.i8Ext[s] = getFDAFValue(s, m_sFdLm);
    r.fitFlag = 1;
    r.i4FitCnt = 101;
  }
  if (dbg) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[AdvExtFDAF] Fit %d, fitcnt %d, isLM %d, isSF %d\n", r.fitFlag,
                       r.i4FitCnt, m_sFdLm.isLmv, m_sFdLm.isExt);
  }
  // The extremes come from the extracted curve, not the original one.
  CurveExtremes(r, r.i4Pos, r.i8Ext, s);
  if (dbg) {
    for (int32_t t = 0; t <= s; ++t) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[BasicFaceAF] extFV[%d] %lld org %lld\n", t,
                         static_cast<long long>(r.i8Ext[t]), static_cast<long long>(r.i8Org[t]));
    }
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[BasicFaceAF][%d]%d max %d min %d lmin %d rmin %d\n", s, r.i4Len,
                       r.i4MaxIdx, r.i4MinIdx, r.i4MinLIdx, r.i4MinRIdx);
  }
  return r.fitFlag;
}

// Returns true when a block's GSum or S-count curve varies enough across the steps, and the caller
// drops such blocks. Spreads are per-mille of max + 1: GSum 200..300 gives 100 * 1000 / 301 = 332.
bool AfAlgo::CheckGSumCurve(const int32_t* pos, const int64_t* v, const int64_t* g, const int64_t* sc, int32_t n,
                            int32_t mode) {
  (void)pos;
  (void)v;
  if (g == nullptr || sc == nullptr || n < 1) return false;
  int64_t gmin = g[0], gmax = g[0], smin = sc[0], smax = sc[0];
  for (int32_t i = 1; i < n; ++i) {
    if (g[i] < gmin) gmin = g[i];
    if (g[i] > gmax) gmax = g[i];
    if (sc[i] < smin) smin = sc[i];
    if (sc[i] > smax) smax = sc[i];
  }
  const int64_t rg = (gmax - gmin) * 1000 / (gmax + 1 == 0 ? 1 : gmax + 1);
  const int64_t rs = (smax - smin) * 1000 / (smax + 1 == 0 ? 1 : smax + 1);
  if (mode == 0) {
    // In mode 0 the thresholds scale with step count through m_i4ZEScale and are held to 100..600;
    // fewer than three steps never qualify.
    const int64_t tg = Clamp(SaturatingMultiply(m_i4ZEScale[1], n), 100, 600);
    const int64_t ts = Clamp(SaturatingMultiply(m_i4ZEScale[2], n), 100, 600);
    if (n < 3) return false;
    return rg > tg || (rs > ts && rg > tg / 2);
  }
  // Other modes use fixed thresholds of 15 and 40 per-mille per step, and the S-count route also
  // needs the S-count maximum above 500.
  const int64_t tg = 15 * n, ts = 40 * n;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[ZEE] : GSum ratio %lld, TH %d, S-cnt ratio %lld TH %d, S-cnt max TH %d, Sat define TH %d \n",
                       static_cast<long long>(rg), static_cast<int32_t>(tg), static_cast<long long>(rs),
                       static_cast<int32_t>(ts), 500, 0);
  }
  const bool good = rg > tg || (smax > 500 && rs > ts && rg > tg / 2);
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, good ? "[ZEE]Gsum curve good for fitting \n" : "[ZEE]Gsum curve not good for fitting  \n");
  }
  return good;
}

// Flags the extracted curve as unusable in three cases: no block was kept, it has more than one
// local peak and more peaks than the original, or it has more local valleys than the original.
// Peaks and valleys are judged against both neighbours scaled by 103 and 97 through PctWide.
bool AfAlgo::CheckExtCurveAbnormal(int32_t kept) {
  if (kept == 0) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[ZEE] extract block is zero!!");
    return true;
  }
  const AF_ZE_EXTRACT_T& r = m_sZEExtract;
  int32_t ep = 0, ev = 0, op = 0, ov = 0;
  // Only interior steps have two neighbours, so with fewer than three steps nothing is counted and
  // a curve with kept blocks passes.
  for (int32_t i = 1; i < r.i4Last; ++i) {
    auto count = [i](const int64_t* c, int32_t& peak, int32_t& valley) {
      if (c[i] > PctWide(c[i - 1], 103) && c[i] > PctWide(c[i + 1], 103)) ++peak;
      else if (c[i] < PctWide(c[i - 1], 97) && c[i] < PctWide(c[i + 1], 97)) ++valley;
    };
    count(r.i8Ext, ep, ev);
    count(r.i8Org, op, ov);
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[ZEE] ext peak num %d ext concave num %d ori peak num %d ori concave num %d\n",
                       ep, ev, op, ov);
  }
  return (ep > 1 && op < ep) || ov < ev;
}

// The curve is risky when at any recorded step the extracted value falls below a fifth of the
// original; every such step is logged.
bool AfAlgo::CheckRiskExt() {
  const AF_ZE_EXTRACT_T& r = m_sZEExtract;
  bool risk = false;
  for (int32_t s = 0; s <= r.i4Last && s < kExtSteps; ++s) {
    if (r.i8Ext[s] < r.i8Org[s] / 5) {
      risk = true;
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[ZEE] ext FV  %lld  ori FV  %lld\n", static_cast<long long>(r.i8Ext[s]),
                           static_cast<long long>(r.i8Org[s]));
      }
    }
  }
  return risk;
}

// Builds the zoom-effect curve for steps 0..last, where last is the step clipped to both kExtSteps
// and AF_ZE_STEP_MAX. With both gyro marks clear, a block is kept unless CheckGSumCurve flags its
// history, and each step sums the kept blocks' focus values. An abnormal result sets
// m_i4ZEGyroMark[1], so later calls take the plain curve while that mark stays set.
void AfAlgo::updateCentralZEFvExtract(int32_t step, FV_MODE_T mode) {
  AF_ZE_EXTRACT_T& r = m_sZEExtract;
  const int32_t s = Clamp(step, 0, kExtSteps - 1);
  const int32_t last = s < AF_ZE_STEP_MAX - 1 ? s : AF_ZE_STEP_MAX - 1;
  r.i4Last = last;
  r.i4Len = last + 1;
  r.i4Win = 0;
  // Positions come from m_i4SearchPos for every step, so earlier entries are refreshed on each
  // call.
  for (int32_t t = 0; t <= last; ++t) r.i4Pos[t] = m_i4SearchPos[t];
  const bool m1 = mode == FV_MODE_1;
  // The plain curve is the main FV for FV_MODE_1 and the auxiliary FV otherwise.
  auto plain = [&](int32_t t) -> int64_t {
    return m1 ? static_cast<int64_t>(m_sFvMain.u8Fv[t]) : m_sFvAux.i8Fv[t];
  };
  int32_t kept = 0;
  int64_t gs[kExtSteps] = {}, sc[kExtSteps] = {};
  const bool logFile = m_sPLParam.PLWFile != 0 && m_pPLLog != nullptr;
  if (m_i4ZEGyroMark[0] == 0 && m_i4ZEGyroMark[1] == 0) {
    const int32_t nb = Clamp(m_i4ExtBlkNum, 0, AF_EXTWIN_MAX);
    static_assert(AF_EXTWIN_MAX <= 1024, "keep mask size");
    // Only entries below nb are written here and read below.
    uint8_t keep[AF_EXTWIN_MAX];
    for (int32_t b = 0; b < nb; ++b) {
      int64_t g[kExtSteps], c[kExtSteps];
      for (int32_t t = 0; t <= last; ++t) {
        g[t] = m_u4ZEHistGSum[t][b];
        c[t] = m_u4ZEHistSCnt[t][b];
      }
      // The mode-0 thresholds of CheckGSumCurve apply, scaled by the current step count.
      keep[b] = CheckGSumCurve(nullptr, nullptr, g, c, last + 1, 0) ? 0 : 1;
      kept += keep[b];
    }
    const uint64_t gain = static_cast<uint64_t>(static_cast<int64_t>(m_sNVRAM.i4StatGain));
    for (int32_t t = 0; t <= last; ++t) {
      r.i8Org[t] = plain(t);
      uint64_t e = 0;
      for (int32_t b = 0; b < nb; ++b) {
        if (!keep[b]) continue;
        // FV_MODE_1 weights Fv0 by the NVRAM gain as the face path does, while other modes take
        // the aux value alone; gs and sc total the kept blocks only for the logs.
        e += m1 ? m_u4ZEHistFv1[t][b] + m_u4ZEHistFv0[t][b] * gain : m_u4ZEHistAux0[t][b];
        gs[t] += m_u4ZEHistGSum[t][b];
        sc[t] += m_u4ZEHistSCnt[t][b];
      }
      r.i8Ext[t] = static_cast<int64_t>(e);
    }
    const bool abn = CheckExtCurveAbnormal(kept);
    // The risk check runs only when the curve is not already abnormal. Both cases fall back to the
    // plain curve, but only an abnormal one sets the gyro mark.
    const bool risk = !abn && CheckRiskExt();
    if (abn || risk) {
      for (int32_t t = 0; t <= last; ++t) r.i8Ext[t] = r.i8Org[t];
      if (abn) m_i4ZEGyroMark[1] = 1;
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, abn ? "[ZEE] Extract curve abnormal !! Back to original "
                                                           : "[ZEE] Risk extract !! Back to original ");
      }
      if (logFile) {
        for (int32_t t = 0; t <= last; ++t) {
          fprintf(m_pPLLog,
                  abn ? "[ZEE] extFV[%d] %lld org %lld pos: %d  GSum: %lld S-cnt: %lld Pick num: %d\n"
                      : "[ZEE]risk extFV[%d] %lld org %lld pos: %d  GSum: %lld S-cnt: %lld Pick num: %d\n",
                  t, static_cast<long long>(r.i8Ext[t]), static_cast<long long>(r.i8Org[t]), r.i4Pos[t],
                  static_cast<long long>(gs[t]), static_cast<long long>(sc[t]), kept);
        }
        fputs(abn ? "[ZEE] === Extract curve abnormal !! Back to original === \n"
                  : "[ZEE] === Risk extract !! Back to original === \n",
              m_pPLLog);
      }
    }
  } else {
    for (int32_t t = 0; t <= last; ++t) r.i8Ext[t] = r.i8Org[t] = plain(t);
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[ZEE] Extract abort Gyro flag: %d Abnormal curve flag: %d!",
                         m_i4ZEGyroMark[0], m_i4ZEGyroMark[1]);
    }
  }
  CurveExtremes(r, r.i4Pos, r.i8Ext, last);
  // The winner of this curve is simply its maximum index.
  r.i4Win = r.i4MaxIdx;
  for (int32_t t = 0; t <= last; ++t) {
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[ZEE] extFV[%d] %lld org %lld pos: %d  GSum: %lld S-cnt: %lld Pick num: %d\n",
                         t, static_cast<long long>(r.i8Ext[t]), static_cast<long long>(r.i8Org[t]), r.i4Pos[t],
                         static_cast<long long>(gs[t]), static_cast<long long>(sc[t]), kept);
    }
    // File logging of the final curve is skipped while the abnormal mark is set; when the mark was
    // set during this call, the fallback branch above has already written the curve.
    if (logFile && m_i4ZEGyroMark[1] == 0) {
      fprintf(m_pPLLog, "[ZEE] extFV[%d] %lld org %lld pos: %d  GSum: %lld S-cnt: %lld Pick num: %d\n", t,
              static_cast<long long>(r.i8Ext[t]), static_cast<long long>(r.i8Org[t]), r.i4Pos[t],
              static_cast<long long>(gs[t]), static_cast<long long>(sc[t]), kept);
    }
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[ZEE] max %d min %d lmin %d rmin %d ... updated Trimmer [%d]%d",
                       r.i4MaxIdx, r.i4MinIdx, r.i4MinLIdx, r.i4MinRIdx, last, r.i4Win);
  }
}

}  // namespace NS3A
