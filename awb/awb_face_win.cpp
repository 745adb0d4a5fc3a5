// Face windows on the white-balance block grid and face colours.
#include <stdlib.h>

#include "awb_algo_obj.h"

namespace {
// The face windows are mapped onto a block grid of 120 columns by 90 rows.
constexpr int kWinNumX = 120;
constexpr int kWinNumY = 90;
// Face coordinate (-1000..1000) to a block index, halves away from zero.
int FaceToBlock(int v, int n) {
  const int64_t a = static_cast<int64_t>(n) * v + static_cast<int64_t>(n) * 1000;
  return static_cast<int>(a >= 0 ? (a + 1000) / 2000 : (a - 1000) / 2000);
}
// Brings values kept at 16 times scale back with rounding: 4000 becomes 250.
int Round16(int64_t v) { return static_cast<int>(AwbRoundDiv64(v, 16)); }
int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
}  // namespace

// Stores the face report, clears all per-face results, converts the boxes of up to 9 faces to
// block windows and reads the portrait scores; getFDAWBWindowInfo then checks and scales these
// windows. A null report returns an error and changes nothing.
int AwbAlgo::setAWBFDArea(AWB_FD_INFO_T* info) {
  if (info == nullptr) {
    AWB_ERR("[%d] null face report", m_eSensorDev);
    return E_AWB_NULL_POINTER;
  }
  AwbFaceInputGroup& f = m_rFaceIn;
  f.m_rFDInfo = *info;
  for (int i = 0; i < 9; ++i) {
    f.m_rFaceWinRGB[i] = f.m_rFaceCenterRGB[i] = f.m_rFaceLandmarkRGB[i] = f.m_rFaceRefRGB[i] = AwbRGB{};
    f.m_rFaceWin[i] = f.m_rFaceWinScale[i] = AWB_FACE_WINDOW_T{};
    f.m_i4FaceSize[i] = 0;
    f.m_i4FaceColorRatio[i] = 0;
  }
  f.m_rFaceRGBSum = AwbRGB{};
  f.m_i4AvgFaceR = f.m_i4AvgFaceG = f.m_i4AvgFaceB = 0;
  f.m_i4SizeSum = f.m_i4FinalSizeSum = f.m_i4MaxSize = f.m_i4MaxSizeIdx = 0;
  f.m_i4ColorRatio = f.m_i4ChildBlkNum = f.m_i4WinRatio = f.m_i4CentralWeight = f.m_i4LandmarkWeight = 0;
  f.m_i4FaceAreaRG = f.m_i4FaceAreaBG = f.m_i4FaceAreaRB = 0;
  f.m_i4FaceNum = 0;
  f.m_rAvgFaceXrYr = XY_COORDINATE_T{};
  m_rFaceAwb.m_i4FaceSizeRatio = 0;
  m_rFaceAwb.m_i4FemaleExist = 0;
  m_rFaceAwb.m_i4FinalTargetOFSHue = 0;
  m_rFaceAwb.m_i4FinalTargetOFSSat = 0;
  m_rFaceAwb.m_i4GenderFinalRatio = 0;

  // The raw count is kept even when it is negative or above 9; getFDAWBWindowInfo rejects such
  // counts, and only the first 0..9 faces are converted here.
  f.m_i4FaceNum = info->i4FaceNum;
  const int n = info->i4FaceNum < 0 ? 0 : (info->i4FaceNum > 9 ? 9 : info->i4FaceNum);
  for (int i = 0; i < n; ++i) {
    const AWB_FD_FACE_T& fc = info->face[i];
    // Face coordinates outside the face space are brought into it first.
    auto bound = [](int v) { return v < -1000 ? -1000 : (v > 1000 ? 1000 : v); };
    const int L = bound(fc.i4Left), R = bound(fc.i4Right), T = bound(fc.i4Top), B = bound(fc.i4Bottom);
    AWB_FACE_WINDOW_T& w = f.m_rFaceWin[i];
    // An all-zero box leaves the window zeroed, which getFDAWBWindowInfo treats as invalid and
    // removes.
    if (L != 0 || R != 0 || T != 0 || B != 0) {
      w.i4Left = FaceToBlock(L, kWinNumX);
      w.i4Right = FaceToBlock(R, kWinNumX);
      if (static_cast<unsigned>(w.i4Right) > static_cast<unsigned>(kWinNumX)) {
        AWB_LOG("[FaceAWB][%s] The win block width is too big, Idx:%d XRight:%d AWB_WINDOW_NUM_X:%d\n",
                "setAWBFDArea", i, w.i4Right, kWinNumX);
        w.i4Right = kWinNumX;
      }
      // Turns the edge into the last covered block, so a full-width box gives Left 0 and Right
      // 119. When Right equals Left it is left alone, and getFDAWBWindowInfo later drops the
      // one-column window.
      if (w.i4Right > w.i4Left) --w.i4Right;
      w.i4Low = FaceToBlock(T, kWinNumY);
      w.i4Hi = FaceToBlock(B, kWinNumY);
      if (static_cast<unsigned>(w.i4Hi) > static_cast<unsigned>(kWinNumY)) {
        AWB_LOG("[FaceAWB][%s] The win block height is too big, Idx:%d YHi:%d AWB_WINDOW_NUM_Y:%d\n",
                "setAWBFDArea", i, w.i4Hi, kWinNumY);
        w.i4Hi = kWinNumY;
      }
      if (w.i4Hi > w.i4Low) --w.i4Hi;
      w.i4Size = fc.i4Size;
    }
    AWB_LOG("[FaceAWB][%s] Idx:%d Left:%d Right:%d Low:%d Hi:%d Size:%d MgrLeft:%d MgrRight:%d MgrTop:%d "
            "MgrBottom:%d\n",
            "setAWBFDArea", i, w.i4Left, w.i4Right, w.i4Low, w.i4Hi, w.i4Size, fc.i4Left, fc.i4Right, fc.i4Top,
            fc.i4Bottom);
    // The size is taken from the clamped face coordinates, not from blocks: a box of -100..100 by
    // -50..50 gives 201 * 101 = 20301, and an all-zero box still counts 1.
    f.m_i4FaceSize[i] = (abs(R - L) + 1) * (abs(B - T) + 1);
    f.m_i4SizeSum += f.m_i4FaceSize[i];
    for (int j = 0; j < 3; ++j) {
      const AWB_FD_BOX_T& lm = fc.landmark[j];
      // An all-zero landmark keeps the zeroed window fields.
      if (lm.i4Left == 0 && lm.i4Right == 0 && lm.i4Top == 0 && lm.i4Bottom == 0) continue;
      w.i4LmLeft[j] = FaceToBlock(bound(lm.i4Left), kWinNumX);
      w.i4LmRight[j] = FaceToBlock(bound(lm.i4Right), kWinNumX);
      w.i4LmLow[j] = FaceToBlock(bound(lm.i4Top), kWinNumY);
      w.i4LmHi[j] = FaceToBlock(bound(lm.i4Bottom), kWinNumY);
      AWB_LOG("[FaceAWB][%s] Idx:%d LandMarkIdx:%d Left:%d Right:%d Low:%d Hi:%d MgrLeft:%d MgrRight:%d "
              "MgrTop:%d MgrBottom:%d\n",
              "setAWBFDArea", i, j, w.i4LmLeft[j], w.i4LmRight[j], w.i4LmLow[j], w.i4LmHi[j], lm.i4Left,
              lm.i4Right, lm.i4Top, lm.i4Bottom);
    }
    for (int k = 0; k < 4; ++k) w.i4Extra[k] = fc.i4Extra[k];
    w.i4LmInfo = fc.i4LandmarkInfo;
    // Set once, by the first face with gender 2, and only when the gender tuning is 1.
    if (fc.i4Gender == 2 && m_rFaceAwb.m_i4FemaleExist == 0 && TuningInt(awb_tuning::kGenderEn) == 1) {
      m_rFaceAwb.m_i4FemaleExist = 1;
    }
  }
  if (TuningInt(awb_tuning::kPortraitEn) == 1 && info->i4PortraitInfoValid == 1) {
    // Scores are scaled by 1000 and truncated, so 0.75 becomes 750; NaN fails both comparisons and
    // gives 0.
    auto score = [](float v) {
      const double p = static_cast<double>(v) * 1000.0;
      // Scores beyond the integer range (or not a number) carry no value.
      if (!(p > -2.0e9 && p < 2.0e9)) return 0;
      return static_cast<int>(p);
    };
    f.m_i4PortraitScore2 = score(info->fPortraitScore2);
    f.m_i4PortraitScore1 = score(info->fPortraitScore1);
    f.m_i4PortraitValue = SaturatingSub(f.m_i4PortraitScore2, f.m_i4PortraitScore1);
    f.m_i4PortraitExist = info->i4PortraitExist;
  } else {
    f.m_i4PortraitScore2 = f.m_i4PortraitScore1 = f.m_i4PortraitValue = f.m_i4PortraitExist = 0;
    // The delay flag is cleared only on this path; when portrait data is present it keeps its
    // value.
    f.m_i4PortraitIsDelay = 0;
  }
  return S_AWB_OK;
}

// Checks and scales the windows that setAWBFDArea set up; it must run before
// getFDAWBWindowContentInfo, which sums the blocks inside the scaled windows.
void AwbAlgo::getFDAWBWindowInfo() {
  AwbFaceInputGroup& f = m_rFaceIn;
  m_rFaceAwb.m_i4FaceNeutralBlkNum = 0;
  f.m_i4ChildBlkNum = 0;
  f.m_i4ColorRatio = 0;
  f.m_i4FaceLandmarkEnable = 0;
  // The unsigned compare also catches a negative count.
  if (static_cast<unsigned>(f.m_i4FaceNum) > 9u) {
    // Drop the frame's face; the portrait values and the face history stay.
    ClearFaceFrameState(true);
    AWB_LOG("[FaceAWB][%s] Mgr Face Number is over than maximum!\n", "getFDAWBWindowInfo");
    return;
  }
  int r = TuningInt(awb_tuning::kFaceWinRatio);
  // The window ratio is a percentage: a value of 0 or less, or above 400, becomes 100, and
  // anything still below 50 is raised to 50, so 30 becomes 50.
  if (r <= 0 || r > 400) r = 100;
  if (r < 50) r = 50;
  f.m_i4WinRatio = r;
  int i = 0;
  while (i < f.m_i4FaceNum) {
    AWB_FACE_WINDOW_T& w = f.m_rFaceWin[i];
    // A window needs Low < Hi and Left < Right, so an all-zero window or one a single block wide
    // fails.
    const bool valid = static_cast<unsigned>(w.i4Low) < static_cast<unsigned>(w.i4Hi) &&
                       static_cast<unsigned>(w.i4Left) < static_cast<unsigned>(w.i4Right);
    // Later faces shift down over the invalid one and i stays put, so the shifted face is checked
    // next; the size sum loses the removed face's size.
    if (!valid) {
      const int removed = f.m_i4FaceSize[i];
      const int last = f.m_i4FaceNum - 1;
      for (int k = i; k < last; ++k) {
        f.m_rFaceWin[k] = f.m_rFaceWin[k + 1];
        f.m_rFaceWinScale[k] = f.m_rFaceWinScale[k + 1];
        f.m_i4FaceSize[k] = f.m_i4FaceSize[k + 1];
      }
      f.m_rFaceWin[last] = AWB_FACE_WINDOW_T{};
      f.m_rFaceWinScale[last] = AWB_FACE_WINDOW_T{};
      f.m_i4FaceSize[last] = 0;
      f.m_i4SizeSum -= removed;
      if (f.m_i4SizeSum < 0) f.m_i4SizeSum = 0;
      --f.m_i4FaceNum;
      continue;
    }
    AWB_FACE_WINDOW_T& s = f.m_rFaceWinScale[i];
    s = w;
    // Shrinks or grows a span around its centre. For r <= 100, each side moves in by half of len -
    // r*len/100: len 40 at r 50 moves each side in by 10. For r > 100, each side moves out by half
    // of r*len/100 + 1 - len, clamped to 0 and maxIdx: len 40 at r 150 gives 21, so 10 per side.
    auto scale = [r](int lo, int hi, int maxIdx, int32_t& outLo, int32_t& outHi) {
      const unsigned len = static_cast<unsigned>(hi - lo);
      if (r <= 100) {
        const unsigned d = len - (static_cast<unsigned>(r) * len) / 100u;
        outLo = lo + static_cast<int>(d / 2);
        outHi = hi - static_cast<int>(d / 2);
      } else {
        const int d = static_cast<int>((static_cast<unsigned>(r) * len) / 100u + 1u - len);
        outLo = lo < d / 2 ? 0 : lo - d / 2;
        outHi = hi + d / 2 > maxIdx ? maxIdx : hi + d / 2;
      }
    };
    scale(w.i4Left, w.i4Right, kWinNumX - 1, s.i4Left, s.i4Right);
    scale(w.i4Low, w.i4Hi, kWinNumY - 1, s.i4Low, s.i4Hi);
    AWB_LOG("[FaceAWB][%s] Idx:%d FaceWin L:%d R:%d Low:%d Hi:%d FaceWinScale L:%d R:%d Low:%d Hi:%d\n",
            "getFDAWBWindowInfo", i, w.i4Left, w.i4Right, w.i4Low, w.i4Hi, s.i4Left, s.i4Right, s.i4Low, s.i4Hi);
    ++i;
  }
  // A face is reported only when windows remain and no portrait is flagged.
  f.m_i4FaceDetect = (f.m_i4FaceNum != 0 && f.m_i4PortraitExist == 0) ? 1 : 0;
  m_i4FaceAstFaceDetect = f.m_i4FaceDetect;
}

// Averages the converted blocks inside each face window and blends in the face's central part.
// Each block is 4 bytes: R, G, B and a byte whose low 4 bits are tested. The faces are then
// summed, weighted by size, into averages and ratios. Colour values stay at 16 times scale until
// the final Round16.
void AwbAlgo::getFDAWBWindowContentInfo(const uint8_t* blocks, int blocksPerRow) {
  AwbFaceInputGroup& f = m_rFaceIn;
  f.m_i4AvgFaceR = f.m_i4AvgFaceG = f.m_i4AvgFaceB = 0;
  int64_t sumR = 0, sumG = 0, sumB = 0, sumRatio = 0;
  f.m_rFaceRGBSum = AwbRGB{};
  f.m_i4CentralWeight = TuningInt(awb_tuning::kFaceCentralWeight);
  f.m_i4LandmarkWeight = f.m_i4FaceLandmarkEnable == 1 ? 1 : 0;
  // A negative noise-reduction threshold is treated as 0, which rejects every outer block.
  const int thr = TuningInt(awb_tuning::kFaceStatNRThr) < 0 ? 0 : TuningInt(awb_tuning::kFaceStatNRThr);
  const int lo = Clamp255(TuningInt(awb_tuning::kFaceRGBLowThr));
  const int hi = Clamp255(TuningInt(awb_tuning::kFaceRGBHighThr));
  const bool nrOn = TuningInt(awb_tuning::kFaceStatNREn) != 0;
  f.m_i4FinalSizeSum = f.m_i4SizeSum;
  // Counts the rows that fit in the converted area. blk returns null outside it, so such blocks
  // add nothing but still count in the window's block total N.
  const int rows = blocksPerRow > 0 ? AWB_CONV_STAT_BLOCK_MAX / blocksPerRow : 0;
  // Block (x, y) of the converted area, or null outside it.
  auto blk = [&](int x, int y) -> const uint8_t* {
    if (x < 0 || y < 0 || x >= blocksPerRow || y >= rows) return nullptr;
    return blocks + 4 * (static_cast<size_t>(y) * blocksPerRow + x);
  };
  const int CW = f.m_i4CentralWeight;
  const int nFaces = f.m_i4FaceNum < 0 ? 0 : (f.m_i4FaceNum > 9 ? 9 : f.m_i4FaceNum);
  for (int i = 0; i < nFaces; ++i) {
    f.m_rFaceWinRGB[i] = f.m_rFaceCenterRGB[i] = f.m_rFaceLandmarkRGB[i] = f.m_rFaceRefRGB[i] = AwbRGB{};
    const AWB_FACE_WINDOW_T& w = f.m_rFaceWin[i];
    const AWB_FACE_WINDOW_T& s = f.m_rFaceWinScale[i];
    // The central part spans the middle half of the face window: Low 10 and Hi 30 give 15..25.
    const int cLow = static_cast<int>((3u * w.i4Low + w.i4Hi) >> 2);
    const int cHi = static_cast<int>((3u * w.i4Hi + w.i4Low) >> 2);
    const int cLeft = static_cast<int>((3u * w.i4Left + w.i4Right) >> 2);
    const int cRight = static_cast<int>((3u * w.i4Right + w.i4Left) >> 2);
    const int64_t N = static_cast<int64_t>(s.i4Right + 1 - s.i4Left) * (s.i4Hi + 1 - s.i4Low);
    const int64_t Nc = static_cast<int64_t>(cHi + 1 - cLow) * (cRight + 1 - cLeft);
    auto inCentral = [&](int x, int y) { return x >= cLeft && x <= cRight && y >= cLow && y <= cHi; };
    // Gives the mean at 16 times scale: a sum of 1000 over 10 blocks gives 1600, and no blocks
    // give 0.
    auto mean = [](int64_t sum, int64_t n) { return n == 0 ? 0 : static_cast<int>(AwbRoundDiv64(16 * sum, n)); };
    const bool centralOk = cLeft < cRight && cLow < cHi;
    int64_t fr = 0, fg = 0, fb = 0, cr = 0, cg = 0, cb = 0;
    AwbRGB face{}, central{};
    if (!nrOn) {
      for (int y = s.i4Low; y <= s.i4Hi; ++y) {
        for (int x = s.i4Left; x <= s.i4Right; ++x) {
          const uint8_t* b = blk(x, y);
          if (b == nullptr) continue;
          fr += b[0];
          fg += b[1];
          fb += b[2];
          if (inCentral(x, y)) {
            cr += b[0];
            cg += b[1];
            cb += b[2];
          }
        }
      }
      face = AwbRGB{mean(fr, N), mean(fg, N), mean(fb, N)};
      if (centralOk) central = AwbRGB{mean(cr, Nc), mean(cg, Nc), mean(cb, Nc)};
      // Without noise reduction every block counts, so the colour ratio is the full 1000.
      f.m_i4FaceColorRatio[i] = 1000;
    } else {
      // With noise reduction, the central blocks are always kept; the outer blocks of the scaled
      // window are kept only when they are close in colour to the central reference.
      for (int y = cLow; y <= cHi; ++y) {
        for (int x = cLeft; x <= cRight; ++x) {
          const uint8_t* b = blk(x, y);
          if (b == nullptr) continue;
          cr += b[0];
          cg += b[1];
          cb += b[2];
        }
      }
      if (centralOk && Nc != 0) central = AwbRGB{mean(cr, Nc), mean(cg, Nc), mean(cb, Nc)};
      AwbRGB ref{};
      // The reference needs at least 2 central blocks and a nonzero central weight. Otherwise it
      // stays 0, the outer loop is skipped, and the face mean divides the central sums by the full
      // count N.
      if (Nc >= 2 && CW != 0) ref = central;
      int refRG = 0, refBG = 0;
      if (ref.G != 0) {
        refRG = AwbRoundDiv(static_cast<int64_t>(ref.R) * 1000, ref.G);
        refBG = AwbRoundDiv(static_cast<int64_t>(ref.B) * 1000, ref.G);
      }
      f.m_rFaceRefRGB[i] = AwbRGB{Round16(ref.R), Round16(ref.G), Round16(ref.B)};
      fr = cr;
      fg = cg;
      fb = cb;
      int64_t M = N;
      const AwbRGB& rr = f.m_rFaceRefRGB[i];
      if (rr.R != 0 && rr.G != 0 && rr.B != 0) {
        for (int y = s.i4Low; y <= s.i4Hi; ++y) {
          for (int x = s.i4Left; x <= s.i4Right; ++x) {
            if (inCentral(x, y)) continue;
            const uint8_t* b = blk(x, y);
            if (b == nullptr) continue;
            bool pass = false;
            if (b[1] != 0) {
              const int rg = (b[0] * 1000 + b[1] / 2) / b[1];
              const int bg = (b[2] * 1000 + b[1] / 2) / b[1];
              // A block passes when its summed R/G and B/G differences (both per thousand) are
              // below thr: against a reference of 800 and 600, a block at 820 and 650 is 70 away
              // and passes with thr 100.
              pass = abs(rg - refRG) + abs(bg - refBG) < thr;
            }
            if (pass) {
              fr += b[0];
              fg += b[1];
              fb += b[2];
            } else {
              // A rejected block also lowers the child and neutral block counts, never below 0;
              // the neutral count drops only when the low 4 bits of the fourth byte are below 8.
              if (f.m_i4ChildBlkNum > 0) --f.m_i4ChildBlkNum;
              if ((b[3] & 0x0F) < 8 && m_rFaceAwb.m_i4FaceNeutralBlkNum > 0) --m_rFaceAwb.m_i4FaceNeutralBlkNum;
              if (M > 0) --M;
            }
          }
        }
      }
      face = AwbRGB{mean(fr, M), mean(fg, M), mean(fb, M)};
      // Gives the share of window blocks kept, per thousand: 80 of 100 gives 800.
      f.m_i4FaceColorRatio[i] = N == 0 ? 0 : static_cast<int>(AwbRoundDiv64(M * 1000, N));
    }
    AwbRGB value = face;
    // Blends as (CW * central + face) / (CW + 1) when all central channels are nonzero: CW 3,
    // central 1600 and face 2000 give 1700. A weight of -1 would divide by 0 and yields zero
    // instead.
    if (central.R != 0 && central.G != 0 && central.B != 0) {
      if (CW + 1 == 0) {
        value = AwbRGB{};
      } else {
        value = AwbRGB{AwbRoundDiv(static_cast<int64_t>(CW) * central.R + face.R, CW + 1),
                       AwbRoundDiv(static_cast<int64_t>(CW) * central.G + face.G, CW + 1),
                       AwbRoundDiv(static_cast<int64_t>(CW) * central.B + face.B, CW + 1)};
      }
    } else {
      AWB_LOG("[FaceAWB][%s] one channel of central face RGB is 0! Idx:%d\n", "getFDAWBWindowContentInfo", i);
    }
    // The thresholds are compared at 16 times scale. A face outside them is zeroed and its size
    // leaves the final size sum, and only faces inside them can become the largest face.
    if (value.R < lo * 16 || value.G < lo * 16 || value.B < lo * 16 || value.R > hi * 16 || value.G > hi * 16 ||
        value.B > hi * 16) {
      f.m_i4FinalSizeSum -= f.m_i4FaceSize[i];
      value = AwbRGB{};
      AWB_LOG("[FaceAWB][%s] Face RGB too bright or too dark Idx:%d\n", "getFDAWBWindowContentInfo", i);
    } else if (f.m_i4FaceSize[i] > f.m_i4MaxSize) {
      f.m_i4MaxSize = f.m_i4FaceSize[i];
      f.m_i4MaxSizeIdx = i;
    }
    // Caps the largest face size at 4000000.
    if (f.m_i4MaxSize > 4000000) {
      f.m_i4MaxSize = 4000000;
      AWB_LOG("[FaceAWB][%s] Maximum face size is larger than 2000x2000! Idx:%d\n", "getFDAWBWindowContentInfo", i);
    }
    // Each face is weighted by its size over 16: 20301 gives 1268.
    const int64_t wgt = f.m_i4FaceSize[i] >> 4;
    sumR += wgt * value.R;
    sumG += wgt * value.G;
    sumB += wgt * value.B;
    sumRatio += wgt * f.m_i4FaceColorRatio[i];
    f.m_rFaceWinRGB[i] = AwbRGB{Clamp255(Round16(value.R)), Clamp255(Round16(value.G)), Clamp255(Round16(value.B))};
    f.m_rFaceCenterRGB[i] =
        AwbRGB{Clamp255(Round16(central.R)), Clamp255(Round16(central.G)), Clamp255(Round16(central.B))};
  }
  f.m_rFaceRGBSum =
      AwbRGB{SaturatingCast<int32_t>(sumR), SaturatingCast<int32_t>(sumG), SaturatingCast<int32_t>(sumB)};
  // The averages divide by the final size sum over 16 and round half away from zero using half of
  // that divisor; if no size remains, every face-wide value is cleared.
  const int d = f.m_i4FinalSizeSum >> 4;
  if (d <= 0) {
    f.m_i4AvgFaceR = f.m_i4AvgFaceG = f.m_i4AvgFaceB = 0;
    f.m_rFaceRGBSum = AwbRGB{};
    f.m_i4ColorRatio = 0;
    AWB_LOG("[FaceAWB][%s] Face Final Total Size Sum is 0\n", "getFDAWBWindowContentInfo");
  } else {
    const int64_t half = f.m_i4FinalSizeSum >> 5;
    auto avg = [d, half](int64_t v) { return static_cast<int>(v >= 0 ? (v + half) / d : (v - half) / d); };
    f.m_i4AvgFaceR = avg(sumR);
    f.m_i4AvgFaceG = avg(sumG);
    f.m_i4AvgFaceB = avg(sumB);
    f.m_i4ColorRatio = avg(sumRatio);
    if (f.m_i4AvgFaceG == 0) AWB_LOG("[FaceAWB][%s] Face Area G channel is 0!\n", "getFDAWBWindowContentInfo");
  }
  const int R = f.m_i4AvgFaceR, G = f.m_i4AvgFaceG, B = f.m_i4AvgFaceB;
  // The ratios are per thousand. A zero G gives 0, and a zero B makes RB equal to R times 1000
  // over 16.
  f.m_i4FaceAreaRG = G == 0 ? 0 : AwbRoundDiv(static_cast<int64_t>(R) * 1000, G);
  f.m_i4FaceAreaBG = G == 0 ? 0 : AwbRoundDiv(static_cast<int64_t>(B) * 1000, G);
  if (B == 0) {
    f.m_i4FaceAreaRB = Round16(static_cast<int64_t>(R) * 1000);
    AWB_LOG("[FaceAWB][%s] Face Area B channel is 0!\n", "getFDAWBWindowContentInfo");
  } else {
    f.m_i4FaceAreaRB = AwbRoundDiv(static_cast<int64_t>(R) * 1000, B);
  }
  // Xr/Yr is taken from the averages at 16 times scale, before the following lines round them back
  // to block scale.
  rgb_to_xryr(R, G, B, f.m_rAvgFaceXrYr);
  f.m_i4AvgFaceR = Round16(R);
  f.m_i4AvgFaceG = Round16(G);
  f.m_i4AvgFaceB = Round16(B);
  const AwbRGB& mx = f.m_rFaceWinRGB[f.m_i4MaxSizeIdx < 0 || f.m_i4MaxSizeIdx > 8 ? 0 : f.m_i4MaxSizeIdx];
  AWB_LOG("[FaceAWB][%s] ChildBlkNum:%d WinRatio:%d CentralWeight:%d\n[FaceAWB] StatNR En:%d Thr:%d\n[FaceAWB] "
          "SizeSum:%d FinalSizeSum:%d MaxSize:%d MaxSizeIdx:%d\n[FaceAWB] MaxFaceR:%d G:%d B:%d\n[FaceAWB] AvgFaceR:%d "
          "G:%d B:%d FaceArea_RG:%d BG:%d RB:%d\n[FaceAWB] MgrFaceNum:%d FinalFaceNum:%d FaceDetect:%d\n[FaceAWB] "
          "AvgFaceXrYr: %d, %d, ColorRatio: %d\n",
          "getFDAWBWindowContentInfo", f.m_i4ChildBlkNum, f.m_i4WinRatio, f.m_i4CentralWeight, nrOn ? 1 : 0, thr,
          f.m_i4SizeSum, f.m_i4FinalSizeSum, f.m_i4MaxSize, f.m_i4MaxSizeIdx, mx.R, mx.G, mx.B, f.m_i4AvgFaceR,
          f.m_i4AvgFaceG, f.m_i4AvgFaceB, f.m_i4FaceAreaRG, f.m_i4FaceAreaBG, f.m_i4FaceAreaRB,
          f.m_rFDInfo.i4FaceNum, f.m_i4FaceNum, f.m_i4FaceDetect, f.m_rAvgFaceXrYr.i4X, f.m_rAvgFaceXrYr.i4Y,
          f.m_i4ColorRatio);
}
