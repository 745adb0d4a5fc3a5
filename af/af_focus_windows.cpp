// Autofocus object: the focus windows that phase detection measures.

#include <stdlib.h>
#include <string.h>

#include "af_algo_control.h"
#include "qvn_algo_status.h"
#include "qvn_platform_log.h"

#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

// At most this many input regions are processed; any beyond are ignored.
constexpr int32_t kInMax = 64;

// Cell counts along x and y.
struct Grid {
  int32_t x, y;
};

// Cells of one region, widened by the extension, written from index idx on.
int32_t PlaceCells(AfcAlgo* self, void (*err)(AfcAlgo*, int32_t, int32_t), const AFPD_BLOCK_ROI_t& r, int32_t type,
                   Grid g, int32_t cw, int32_t ch, int32_t ex, int32_t ey, AFPD_BLOCK_ROI_t* out, int32_t outMax,
                   int32_t idx, int32_t errLine, bool log) {
  // Splits r into g.x by g.y cells of cw by ch in row-major order, each widened by ex and ey on
  // both sides. A cell shifts back by ex normally, by 2*ex if it would cross the right edge, and
  // not at all if it would cross the left edge. Example: X=0, W=300, cw=100, ex=10 gives x of 0,
  // 90 and 180, each 120 wide.
  for (int32_t j = 0; j < g.y; ++j) {
    for (int32_t c = 0; c < g.x; ++c) {
      int64_t x = static_cast<int64_t>(r.i4X) + static_cast<int64_t>(c) * cw;
      int64_t y = static_cast<int64_t>(r.i4Y) + static_cast<int64_t>(j) * ch;
      int64_t w = cw;
      int64_t h = ch;
      if (ex > 0) {
        if (x + cw + ex > static_cast<int64_t>(r.i4X) + r.i4W) x -= 2 * static_cast<int64_t>(ex);
        else if (x - ex >= r.i4X) x -= ex;
        w = static_cast<int64_t>(cw) + 2 * ex;
      }
      if (ey > 0) {
        if (y + ch + ey > static_cast<int64_t>(r.i4Y) + r.i4H) y -= 2 * static_cast<int64_t>(ey);
        else if (y - ey >= r.i4Y) y -= ey;
        h = static_cast<int64_t>(ch) + 2 * ey;
      }
      AFPD_BLOCK_ROI_t& o = out[idx];
      o.i4Type = type;
      o.i4X = SaturatingCast<int32_t>(x);
      o.i4Y = SaturatingCast<int32_t>(y);
      o.i4W = SaturatingCast<int32_t>(w);
      o.i4H = SaturatingCast<int32_t>(h);
      if (log) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "(%d)[%d] %d %d %d %d p=%d ", type, idx, o.i4X, o.i4Y, o.i4W,
                           o.i4H, j * g.x + c);
      }
      ++idx;
      // When the output is full the error is logged and idx is pinned to the last slot. Later
      // cells overwrite that slot and log the error again.
      if (idx >= outMax) {
        err(self, errLine, outMax);
        idx = outMax - 1;
      }
    }
  }
  return idx;
}

}  // namespace

int32_t AfcAlgo::extendFDtoPDWin(AREA_t& out, AF_AREA_T area) {
  const int64_t x = area.sRect.i4X, y = area.sRect.i4Y, w = area.sRect.i4W, h = area.sRect.i4H;
  const int64_t W = m_i4StatW, H = m_i4StatH;
  // s is a size threshold in percent. pw and ph are extension percentages across and along the
  // face. L is the landmark confidence threshold, and sf is a shift percentage.
  const int64_t s = m_sFdafParam.i4Comp41b;
  const int64_t pw = m_sFdafParam.i4Comp42[1];
  const int64_t ph = m_sFdafParam.i4Comp43[1];
  const int64_t L = m_sFdafParam.i4Comp43[0] > 0 ? m_sFdafParam.i4Comp43[0] : 101;
  const int64_t sf = m_sFdafParam.i4Comp42[0];
  // A face at least s percent of the image in both axes, or non-positive extension values, leaves
  // the window equal to the face rectangle.
  if ((W * s <= w * 100 && H * s <= h * 100) || pw <= 0 || ph <= 0) {
    out = {area.sRect.i4X, area.sRect.i4Y, area.sRect.i4W, area.sRect.i4H, area.sRect.i4Info};
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, " FD-PD with NO extend r = (%d)(%d,%d), ", static_cast<int32_t>(s),
                         static_cast<int32_t>(pw), static_cast<int32_t>(ph));
    }
    return 0;
  }
  const int32_t a = area.i4Rip;
  int64_t left, top, width, height;
  auto horizontalUpright = [&]() {
    left = x - (pw - 100) * w / 200;
    width = w * pw / 100;
  };
  auto verticalSide = [&]() {
    top = y - (pw - 100) * h / 200;
    height = h * pw / 100;
  };
  // Upright: the window's top moves up by sf percent of h, its height becomes ph percent of h, and
  // it gets a centred pw-percent width. Example: x=y=200, w=h=100, pw 150, ph 200, sf 10 gives
  // left 175, width 150, top 190, height 200.
  if (AbsDiff(a, 0) < 45) {
    top = y - h * sf / 100;
    height = h * ph / 100;
    horizontalUpright();
  } else if (AbsDiff(a, -90) < 45) {
    left = x - w * sf / 100;
    width = w * ph / 100;
    verticalSide();
  } else if (AbsDiff(a, 90) >= 45) {
    const int64_t bottom = y + h + h * sf / 100 - 1;
    height = h * ph / 100;
    top = bottom + 1 - height;
    horizontalUpright();
  } else {
    const int64_t right = x + w + w * sf / 100 - 1;
    width = w * ph / 100;
    left = right + 1 - width;
    verticalSide();
  }
  int64_t right = left + width - 1;
  int64_t bottom = top + height - 1;
  // With landmark confidence above L, the window is moved by the offset from the face centre to
  // the centre of the landmark bounding box. The default L of 101 needs Cv above 101.
  if (area.i4Cv > L) {
    const int32_t px[6] = {area.i4LeftEye[0], area.i4LeftEye[2], area.i4RightEye[0],
                           area.i4RightEye[2], area.i4Mouth[0], area.i4Mouth[2]};
    const int32_t py[6] = {area.i4LeftEye[1], area.i4LeftEye[3], area.i4RightEye[1],
                           area.i4RightEye[3], area.i4Mouth[1], area.i4Mouth[3]};
    int64_t minX = px[0], maxX = px[0], minY = py[0], maxY = py[0];
    for (int i = 1; i < 6; ++i) {
      minX = px[i] < minX ? px[i] : minX;
      maxX = px[i] > maxX ? px[i] : maxX;
      minY = py[i] < minY ? py[i] : minY;
      maxY = py[i] > maxY ? py[i] : maxY;
    }
    const int64_t dx = (minX + maxX) / 2 - x - w / 2;
    const int64_t dy = (minY + maxY) / 2 - y - h / 2;
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  // The same 32-pixel margin as the face window, applied to inclusive corners.
  auto clip = [](int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
  left = clip(left, 32, W - 32);
  right = clip(right, 32, W - 32);
  top = clip(top, 32, H - 32);
  bottom = clip(bottom, 32, H - 32);
  out = {SaturatingCast<int32_t>(left), SaturatingCast<int32_t>(top),
         SaturatingCast<int32_t>(right - left + 1), SaturatingCast<int32_t>(bottom - top + 1),
         area.sRect.i4Info};
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       " FD-PD with extend r = (sz %d)(lm %d)(ext %d,%d)(sft %d), new = (%d %d %d %d), ",
                       static_cast<int32_t>(s), static_cast<int32_t>(L), static_cast<int32_t>(pw),
                       static_cast<int32_t>(ph), static_cast<int32_t>(sf), out.i4X, out.i4Y, out.i4W, out.i4H);
  }
  return 0;
}

int32_t AfcAlgo::getFocusWindows(AFPD_BLOCK_ROI_t* in, int32_t inNum, int32_t outMax, AFPD_BLOCK_ROI_t* out,
                                 int32_t* outNum) {
  // Bad pointers or a non-positive capacity report zero windows and return an error.
  if (in == nullptr || out == nullptr || outNum == nullptr || outMax < 1) {
    logCtrlErr(__LINE__, "[getFocusWindows] bad arguments in %p out %p num %p max %d\n", static_cast<void*>(in),
               static_cast<void*>(out), static_cast<void*>(outNum), outMax);
    if (outNum != nullptr) *outNum = 0;
    return static_cast<int32_t>(E_QVN_INVALID_PARAM);
  }
  const int32_t n = clipValue(inNum, 0, kInMax);
  // The scan mode comes from the first region's Info field.
  m_i4PdScanModeCore = in[0].i4Info;
  const bool log = m_i4DbgEnable != 0;
  if (log) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AF_IF][getFocusWindows]PDAF--mul_win num %d ", n);
  auto capErr = [](AfcAlgo* self, int32_t line, int32_t max) {
    self->logCtrlErr(line, "PDAF--mul_win ERROR: cnt >= %d\n", max);
  };
  int32_t idx = 0;
  for (int32_t k = 0; k < n; ++k) {
    const AFPD_BLOCK_ROI_t& reg = in[k];
    if (log) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, " ROI(%d)(%d) %d %d %d %d ", k, reg.i4Type, reg.i4X, reg.i4Y,
                         reg.i4W, reg.i4H);
    }
    // The PD grid defaults to 3x3. Scan mode forces 8x6, and single-window mode overrides both
    // with 1x1. The member copies keep the last region's values.
    Grid pd{m_sHbParam.i4SubWinX > 0 ? m_sHbParam.i4SubWinX : 3, m_sHbParam.i4SubWinY > 0 ? m_sHbParam.i4SubWinY : 3};
    // Grids from tuning are bounded so one region never walks more cells than the output can name.
    Grid fv{clipValue(m_sHbParam.i4FsWinX, 1, kFvSubWinMax), clipValue(m_sHbParam.i4FsWinY, 1, kFvSubWinMax)};
    if (m_i4PdScanModeCore > 0) pd = {8, 6};
    if (m_i4PdSingleWin > 0) pd = {1, 1};
    m_i4HbPdWinNumX = pd.x;
    m_i4HbPdWinNumY = pd.y;
    m_i4HbFvWinNumX = fv.x;
    m_i4HbFvWinNumY = fv.y;
    AFPD_BLOCK_ROI_t r = reg;
    if (reg.i4Type == 3) {
      const AREA_t& fa = m_sFdCur.sRect;
      // Only a face region that matches the current face rectangle exactly is extended; a stale
      // one is used as given.
      if (reg.i4X == fa.i4X && reg.i4Y == fa.i4Y && reg.i4W == fa.i4W && reg.i4H == fa.i4H) {
        AREA_t e{};
        extendFDtoPDWin(e, m_sFdCur);
        r.i4X = e.i4X;
        r.i4Y = e.i4Y;
        r.i4W = e.i4W;
        r.i4H = e.i4H;
      } else if (log) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, " FD-PD with NO extend, win not synced, ");
      }
    }
    // An empty or negative region falls back to 0, 0, 512, 384.
    if (r.i4W < 1 || r.i4H < 1 || r.i4X < 0 || r.i4Y < 0) {
      r.i4X = 0;
      r.i4Y = 0;
      r.i4W = 512;
      r.i4H = 384;
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "[AF_IF][getFocusWindows]PDAF--mul_roi invalidPdRoi, change to %d %d %d %d", r.i4X, r.i4Y,
                         r.i4W, r.i4H);
    }
    // Only type 4 is split into a grid; every other type becomes a single cell.
    const bool grid = reg.i4Type == 4;
    const Grid pdG = grid ? pd : Grid{1, 1};
    const Grid fvG = grid ? fv : Grid{1, 1};
    // Rounds to the nearest cell size: 100 split 3 ways gives (100+1)/3 = 33.
    auto cell = [](int32_t size, int32_t n) {
      return SaturatingCast<int32_t>((static_cast<int64_t>(size) + n / 2) / n);
    };
    const int32_t pcw = cell(r.i4W, pdG.x), pch = cell(r.i4H, pdG.y);
    const int32_t fcw = cell(r.i4W, fvG.x), fch = cell(r.i4H, fvG.y);
    if (log) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "mulMax %dx%d merge %dx%d subW PD(%d,%d) FV(%d,%d) scan %d single %d. ",
                         pd.x, pd.y, fv.x, fv.y, pcw, pch, fcw, fch, m_i4PdScanModeCore, m_i4PdSingleWin);
    }
    int32_t ex = 0, ey = 0;
    if (grid) {
      // Each side grows by (pct-100)/200 of the cell. For example, 150 with a cell of 33 gives 8.
      // Values under 100 give a negative extension, which PlaceCells treats as none.
      ex = m_sHbParam.i4ExtPdX > 0
               ? SaturatingCast<int32_t>((static_cast<int64_t>(m_sHbParam.i4ExtPdX) - 100) * pcw / 200)
               : 0;
      ey = m_sHbParam.i4ExtPdY > 0
               ? SaturatingCast<int32_t>((static_cast<int64_t>(m_sHbParam.i4ExtPdY) - 100) * pch / 200)
               : 0;
      if (log) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "mulExt pd %dx%d.  PD result ", ex, ey);
    }
    // PD cells from every region are appended to out, continuing from idx.
    idx = PlaceCells(this, capErr, r, reg.i4Type, pdG, pcw, pch, ex, ey, out, outMax, idx, 10742, log);
    if (grid) {
      const int32_t fex =
          m_i4HbFvExtPct[0] > 0
              ? SaturatingCast<int32_t>((static_cast<int64_t>(m_i4HbFvExtPct[0]) - 100) * fcw / 200)
              : 0;
      const int32_t fey =
          m_i4HbFvExtPct[1] > 0
              ? SaturatingCast<int32_t>((static_cast<int64_t>(m_i4HbFvExtPct[1]) - 100) * fch / 200)
              : 0;
      if (log) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "mulExt fv %dx%d.  FV result ", fex, fey);
      const int32_t fvMax = outMax < kFvSubWinMax ? outMax : kFvSubWinMax;
      // FV cells restart at slot 0 for every grid region, so a later type-4 region overwrites an
      // earlier one. Their count is not returned.
      PlaceCells(this, capErr, r, reg.i4Type, fvG, fcw, fch, fex, fey, m_sHbFvSubWin, fvMax, 0, 10789, log);
    }
  }
  *outNum = idx;
  // The count written to outNum covers PD cells only.
  return 0;
}

}  // namespace NS3A
