// Face metering: face luminance and face state, priority sorting, the debug
// overrides and the face dump.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "ae_algo.h"
#include "ae_internal.h"
#include "ae_log.h"
#include "ae_record.h"
#include "qvn_platform_log.h"

using namespace NS3A::aerec;

namespace NS3A {

using aeint::iabs;

namespace {
// Capacity of the shared dump image; DrawAAOWithRect refuses any block grid whose W*H exceeds it.
constexpr size_t kDumpBytes = 10800;
// Face dump image and file, shared by every exposure object.
uint8_t s_au1DumpImage[kDumpBytes];
// Dump file shared across calls; DrawAAOWithRect closes it and opens a new one when the dump count
// reaches a multiple of 1000, and leaves it open in between.
FILE* s_pDumpFile;


// Shell sort whose gap halves from n/2 down to 1, ending as a plain insertion sort. The strict
// comparison leaves equal values in place, and n below 2 does nothing. Example: {3,9,5} sorted
// descending gives {9,5,3}.
void shellSort(int32_t* v, int32_t n, bool descending) {
  for (int32_t gap = n / 2; gap > 0; gap /= 2)
    for (int32_t i = gap; i < n; ++i) {
      const int32_t x = v[i];
      int32_t j = i;
      while (j >= gap && (descending ? v[j - gap] < x : v[j - gap] > x)) {
        v[j] = v[j - gap];
        j -= gap;
      }
      v[j] = x;
    }
}
}  // namespace

// Computes the face luminance for one frame. It crops each face box, averages the grid luminance
// inside the crop, can blend face 0 with its landmark box, and can combine several faces by rank
// weights. It then sorts the frame into an IsOTFace state against the previous value P, publishes
// m_u4FDY, and updates the stable-face reference used by the re-AE reset checks. Returns 0.
int32_t AeAlgoIp::calFDY_v4p0() {
  const Tuning t = tuning(m_pAETuning);
  const ExtTuning x = ext(m_pAEExtTuning);
  // T reads a tuning word as signed and TU reads it as unsigned; thresholds compared with unsigned
  // counters use TU.
  auto T = [&t](size_t w) { return t.word(w); };
  auto TU = [&t](size_t w) { return t.uword(w); };
  if (m_bAEAlgoLogEnable) {
    platform_log_print('D', AE_TAG, "FaceAE20_Smooth_Para1=%d,%d,%d,%d,%d,%d,%d,%d\n", T(975), T(976), T(tw::crop_up),
                       T(tw::crop_down), T(tw::crop_left), T(tw::crop_right), T(tw::in_to_out_thd_cnt),
                       T(tw::side_face_lock));
    platform_log_print('D', AE_TAG, "FaceAE20_Smooth_Para2=%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n", T(tw::face_change_re_ae),
                       T(tw::motion_lock_rat), T(tw::impulse_lock_cnt), T(tw::impulse_upper_thd),
                       T(tw::impulse_lower_thd), T(tw::rop_trust_cnt), T(tw::size_change_re_ae),
                       T(tw::pos_change_re_ae), T(tw::bv_change_re_ae), T(tw::af_done_re_ae));
    platform_log_print('D', AE_TAG, "FaceAE20_Smooth_MultiFace_Para=%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n",
                       T(tw::mult_weight_en), T(tw::mult_weight_prior), T(1017), T(1018), T(1019), T(1020), T(1021),
                       T(1022), T(1023), T(1024), T(1025));
    platform_log_print('D', AE_TAG, "FaceAE20_Smooth_Landmark_Para=%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n", T(1034), T(1037),
                       T(1038), T(1039), T(1040), T(1041), T(1042), T(1043), T(1044), T(1045));
    platform_log_print('D', AE_TAG, "FaceAE20_Smooth_Portrait_Para=%d,%d,%d,%d\n", T(tw::portrait_keep_en),
                       T(tw::portrait_hold_off), T(tw::portrait_keep_max_cnt), T(tw::landmark_wt_pcent));
  }
  // Every per-face loop below runs to faceNum.
  const uint32_t faceNum = boundedFaceNum();
  // f0 is a reference, so the landmark substitution further down rewrites face 0's stored landmark
  // box for later frames too.
  AE_FD_FACE_T& f0 = m_MeterFDSts.m_aFace[0];
  // Face 0's width and height set the motion thresholds and feed the size-change reset check.
  const int32_t fw = f0.XHi - f0.XLow, fh = f0.YHi - f0.YLow;
  // A non-positive grid dimension becomes 0; rectSum then clips its high bound to -1 and returns
  // an empty sum.
  const int32_t gW = m_i4MaxBlkW > 0 ? m_i4MaxBlkW : 0, gH = m_i4MaxBlkH > 0 ? m_i4MaxBlkH : 0;
  // A type-2 face is metered like a detected face unless the extension word kType2AsTracked is
  // nonzero.
  const bool type2AsDetected = f0.i4Type == 2 && x.word(xw::kType2AsTracked) == 0;
  // P is the last published face luminance; 0 means there is no reference, which disables the
  // motion, impulse and side-face locks below.
  const uint32_t P = m_u4PrevFaceY;

  // Without faces, portrait keep can hold P as state 5 for a limited number of frames; otherwise
  // all face-luminance history is cleared.
  if (faceNum == 0) {
    // Example: with portrait_keep_max_cnt 3, the frames with count 0, 1 and 2 hold P, and the
    // fourth empty frame falls to the clearing branch.
    if (T(tw::portrait_keep_en) != 0 && m_u4PortraitKeepReq == 1 && P != 0 &&
        m_i4CnnFaceFrameCnt < T(tw::portrait_keep_max_cnt)) {
      IsOTFace = 5;
      m_bSideFace = m_bFrontalFace = 0;
      m_u4CurFaceY = P;
      ++m_i4CnnFaceFrameCnt;
      AE_LOGD("Keep_m_i4CnnFaceFrameCnt=%d\n", m_i4CnnFaceFrameCnt);
    } else {
      // Zeroing P, the stable value and the current value makes the next face frame start without
      // a reference.
      m_u4StableFaceY = m_u4CurFaceY = m_u4PrevFaceY = 0;
      IsOTFace = 0;
      m_bSideFace = m_bFrontalFace = 0;
      AE_LOGD("calFDY_v4p0 No Face\n");
    }
  } else {
    // Tracked faces are not metered; they reuse P and are marked state 1.
    if (f0.i4Type != 0 && !type2AsDetected) {
      IsOTFace = 1;
      m_bSideFace = m_bFrontalFace = 0;
      m_u4CurFaceY = P;
      AE_LOGD("calFDY_v4p0 OT Face\n");
    } else {
      // Clearing the per-face arrays means entries past faceNum read as zero in the fixed
      // nine-entry logs and in the index matching.
      memset(m_i4FaceCropSum, 0, sizeof(m_i4FaceCropSum));
      memset(m_i4FaceLandmarkSum, 0, sizeof(m_i4FaceLandmarkSum));
      memset(m_i4FaceOriY, 0, sizeof(m_i4FaceOriY));
      memset(m_i4FaceSortY, 0, sizeof(m_i4FaceSortY));
      memset(m_i4FaceMatchIdx, 0, sizeof(m_i4FaceMatchIdx));
      // Sum and block count of a rectangle, clipped to the grid.
      auto rectSum = [&](int64_t xl, int64_t xh, int64_t yl, int64_t yh, int64_t* pCount) -> int64_t {
        xl = std::max<int64_t>(xl, 0);
        yl = std::max<int64_t>(yl, 0);
        xh = std::min<int64_t>(xh, gW - 1);
        yh = std::min<int64_t>(yh, gH - 1);
        int64_t s = 0;
        *pCount = 0;
        if (m_pu2AEBlockLum == nullptr || xl > xh || yl > yh) return 0;
        for (int64_t yy = yl; yy <= yh; ++yy)
          for (int64_t xx = xl; xx <= xh; ++xx) s += m_pu2AEBlockLum[xx + yy * gW];
        *pCount = (xh - xl + 1) * (yh - yl + 1);
        return s;
      };
      for (uint32_t i = 0; i < faceNum; ++i) {
        const AE_FD_FACE_T& f = m_MeterFDSts.m_aFace[i];
        // Face centre in grid block units, used as the origin of the crop extents.
        const uint32_t xc = (static_cast<uint32_t>(f.XLow) + static_cast<uint32_t>(f.XHi)) / 2;
        const uint32_t yc = (static_cast<uint32_t>(f.YLow) + static_cast<uint32_t>(f.YHi)) / 2;
        const uint32_t w = static_cast<uint32_t>(f.XHi - f.XLow), h = static_cast<uint32_t>(f.YHi - f.YLow);
        // Crop words are scaled by /200, so a word of 100 reaches half the face size from the
        // centre, which is the face edge. Example: h=40, cu=60 gives up=12.
        const uint32_t cu = TU(tw::crop_up), cd = TU(tw::crop_down), cl = TU(tw::crop_left), cr = TU(tw::crop_right);
        uint32_t up, down, left, right;
        // RIP falls into one of four 90-degree buckets, and each bucket rotates which crop word
        // sets which side. Example: at RIP 90 the crop_left word sets the upward extent and
        // crop_up sets the right.
        if (f.RIP >= -135 && f.RIP <= -45) {
          up = h * cr / 200, down = h * cl / 200, left = w * cu / 200, right = w * cd / 200;
        } else if (f.RIP > -45 && f.RIP <= 45) {
          up = h * cu / 200, down = h * cd / 200, left = w * cl / 200, right = w * cr / 200;
        } else if (f.RIP > 45 && f.RIP <= 135) {
          up = h * cl / 200, down = h * cr / 200, left = w * cd / 200, right = w * cu / 200;
        } else {
          up = h * cd / 200, down = h * cu / 200, left = w * cr / 200, right = w * cl / 200;
        }
        // Crop bounds are clamped to the grid; a centre past the grid edge can leave high below
        // low, which rectSum treats as empty.
        const int64_t cyl = std::max<int64_t>(static_cast<int64_t>(yc) - up, 0);
        const int64_t cyh = std::min<int64_t>(static_cast<int64_t>(yc) + down, gH - 1);
        const int64_t cxl = std::max<int64_t>(static_cast<int64_t>(xc) - left, 0);
        const int64_t cxh = std::min<int64_t>(static_cast<int64_t>(xc) + right, gW - 1);
        // The unsigned casts make negative values count as out of range too. Once the box is
        // replaced by face 0's crop on the first pass, it lies inside a non-empty grid, so later
        // passes leave it alone.
        if (static_cast<uint32_t>(f0.LandmarkXHi) > static_cast<uint32_t>(gW - 1) ||
            static_cast<uint32_t>(f0.LandmarkYHi) > static_cast<uint32_t>(gH - 1)) {
          f0.LandmarkXLow = static_cast<int32_t>(cxl);
          f0.LandmarkXHi = static_cast<int32_t>(cxh);
          f0.LandmarkYLow = static_cast<int32_t>(cyl);
          f0.LandmarkYHi = static_cast<int32_t>(cyh);
          AE_LOGD("Landmark out of range: Use crop FD XLow=%d, XHi=%d, YLow=%d, YHi=%d\n", f0.LandmarkXLow,
                  f0.LandmarkXHi, f0.LandmarkYLow, f0.LandmarkYHi);
        }
        // The clipped crop is kept per face for the per-face log and for any later reader of
        // m_rFaceCrop.
        AE_FACE_CROP_T& crop = m_rFaceCrop[i];
        crop.CropXLow = static_cast<int32_t>(cxl);
        crop.CropXHi = static_cast<int32_t>(cxh);
        crop.CropYLow = static_cast<int32_t>(cyl);
        crop.CropYHi = static_cast<int32_t>(cyh);
        int64_t cnt = 0;
        const int64_t sum = rectSum(cxl, cxh, cyl, cyh, &cnt);
        m_i4FaceCropSum[i] = static_cast<int32_t>(sum);
        // Mean block luminance of the crop; 0 when the crop is empty.
        int32_t y = cnt > 0 ? static_cast<int32_t>(sum / cnt) : 0;
        AE_LOGD("FD_CROP1_POS1=%d, %d, %d, %d\n", f.XLow, f.XHi, f.YLow, f.YHi);
        AE_LOGD("FD_CROP2_POS2=%d, %d, %d, %d\n", crop.CropXLow, crop.CropXHi, crop.CropYLow, crop.CropYHi);
        AE_LOGD("FD_CROP3_SIZE=%d, FD_Y=%d, FaceID=%d\n", static_cast<int32_t>(cnt), y, f.FaceId);
        const int32_t lceDefault = x.word(xw::kLceFaceDefault) != 0 ? 1 : 0;
        (void)my_property_get_int32("debug.lce.facetest.newalgo", lceDefault);
        AE_LOGD("Disable face lce to calculate side effect ratio\n");
        // Only face 0 blends with its landmark box. Example: y=100, lmY=200, landmark_wt_pcent 30
        // gives (100*70+30*200)/100 = 130.
        if (i == 0 && T(tw::kLandmarkEn) != 0) {
          int64_t lc = 0;
          // An inverted landmark Y range skips the sum and leaves lmY at 0, so the blend scales y
          // down by the landmark percentage.
          const int64_t ls = static_cast<uint32_t>(f0.LandmarkYHi) < static_cast<uint32_t>(f0.LandmarkYLow)
                                 ? 0
                                 : rectSum(f0.LandmarkXLow, f0.LandmarkXHi, f0.LandmarkYLow, f0.LandmarkYHi, &lc);
          m_i4FaceLandmarkSum[0] = static_cast<int32_t>(ls);
          const int32_t lmY = lc > 0 ? static_cast<int32_t>(static_cast<uint64_t>(ls) / static_cast<uint64_t>(lc)) : 0;
          const int32_t pct = T(tw::landmark_wt_pcent);
          y = (y * (100 - pct) + pct * lmY) / 100;
          AE_LOGD("FD_CROP4_POS1=%d, %d, %d, %d\n", f0.LandmarkXLow, f0.LandmarkXHi, f0.LandmarkYLow, f0.LandmarkYHi);
          AE_LOGD("FD_CROP5_SIZE=%d, LM_Y=%d, FaceID=%d\n", static_cast<int32_t>(lc), lmY, f.FaceId);
        }
        // OriY keeps detection order, while SortY is reordered in place by the priority sort.
        m_i4FaceOriY[i] = y;
        m_i4FaceSortY[i] = y;
      }
      // The dump is drawn after the crops and any landmark substitution, so it shows the boxes
      // actually used.
      if (m_bFaceDumpEn == 1) DrawAAOWithRect();
      int32_t Y;
      // Single-weight mode meters face 0 only.
      if (T(tw::mult_weight_en) == 0) {
        Y = m_i4FaceOriY[0];
      } else {
        // The faces are sorted by the chosen priority, then weight word mult_weight0+p applies to
        // rank p. Example: sorted {120,80} with weights 3 and 1 gives (360+80)/4 = 110. A zero
        // weight total is forced to 1 to avoid dividing by zero.
        facePrioritySorting(static_cast<FACE_PRIOR_ENUM>(T(tw::mult_weight_prior)), static_cast<int32_t>(faceNum),
                            m_i4FaceSortY);
        int64_t s = 0, ws = 0;
        for (uint32_t p = 0; p < faceNum; ++p) {
          s += static_cast<int64_t>(T(tw::mult_weight0 + p)) * m_i4FaceSortY[p];
          ws += T(tw::mult_weight0 + p);
        }
        if (ws == 0) ws = 1;
        Y = static_cast<int32_t>(s / ws);
        // Records, for each rank, which original face index holds that luminance.
        faceSortingIdxArray(static_cast<int32_t>(faceNum), m_i4FaceSortY, m_i4FaceOriY, m_i4FaceMatchIdx);
      }
      const int32_t* a = m_i4FaceOriY;
      const int32_t* b = m_i4FaceSortY;
      const int32_t* c = m_i4FaceMatchIdx;
      AE_LOGD("FaceOri__FD_Y %d,%d,%d,%d,%d,%d,%d,%d,%d\n", a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
      AE_LOGD("FaceSort_FD_Y %d,%d,%d,%d,%d,%d,%d,%d,%d\n", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8]);
      AE_LOGD("FaceMatchIdx_ %d,%d,%d,%d,%d,%d,%d,%d,%d\n", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);

      // Classification against the previous face luminance.
      const int64_t upper = static_cast<int64_t>(P) + T(tw::impulse_upper_thd);
      const int64_t lower = static_cast<int64_t>(P) - T(tw::impulse_lower_thd);
      const bool outside = !(lower <= Y && Y <= upper);
      const bool sameId = f0.FaceId == m_i4PrevFaceId;
      // The impulse counter survives only while every condition holds, so it counts consecutive
      // outlier frames of the same face after a settled AE.
      if (!(m_u4FacePresentCnt > TU(tw::in_to_out_thd_cnt) && P != 0 && m_bAEStable != 0 && outside && sameId)) {
        m_u4ImpulseCnt = 0;
      }
      bool done = false;
      // Zero luminance with an all-zero box is taken as a bad detection: P is held as state 1, or
      // the value stays 0 when there is no reference.
      if (Y == 0 && f0.XLow == 0 && f0.XHi == 0) {
        if (P == 0) {
          m_u4CurFaceY = 0;
        } else {
          m_u4CurFaceY = P;
          IsOTFace = 1;
          m_bSideFace = m_bFrontalFace = 0;
          AE_LOGD("calFDY_v4p0 Face Error as OT face\n");
        }
        done = true;
      }
      if (!done) {
        // X motion is compared with rat percent of the width on every frame, and Y motion only
        // when P exists. Example: rat 10, fw 50 flags |FaceMotionX| > 5.
        const int32_t rat = T(tw::motion_lock_rat);
        const bool motion =
            iabs(f0.FaceMotionX) > rat * fw / 100 || (P != 0 && iabs(f0.FaceMotionY) > rat * fh / 100);
        // Motion without a reference skips the impulse lock and goes straight to metering.
        bool toKind = motion && P == 0;
        // State 2 holds P only when both a reference and a stable face value exist.
        if (motion && P != 0 && m_u4StableFaceY != 0) {
          IsOTFace = 2;
          m_bSideFace = m_bFrontalFace = 0;
          m_u4CurFaceY = P;
          AE_LOGD("calFDY_v4p0 Motion Face as OT Face\n");
          done = true;
        }
        // State 3 holds P for at most impulse_lock_cnt consecutive outlier frames; after that the
        // new Y is accepted.
        if (!done && !toKind && P != 0 && m_bFaceExpStable != 0 && outside && sameId &&
            m_u4ImpulseCnt < TU(tw::impulse_lock_cnt)) {
          IsOTFace = 3;
          m_bSideFace = m_bFrontalFace = 0;
          m_u4CurFaceY = P;
          ++m_u4ImpulseCnt;
          AE_LOGD("calFDY_v4p0 AE Stable but huge Y change, treat as OT face, %d, %d, %d\n", Y,
                  static_cast<int32_t>(upper), static_cast<int32_t>(lower));
          done = true;
        }
        if (!done) {
          // Negative averages are clamped to 0 before storing into unsigned state.
          const uint32_t uy = Y > 0 ? static_cast<uint32_t>(Y) : 0;
          // Type-2-as-detected faces update the stable value but are reported as state 1.
          if (type2AsDetected) {
            m_u4StableFaceY = m_u4CurFaceY = uy;
            IsOTFace = 1;
            m_bSideFace = m_bFrontalFace = 0;
          } else if (f0.ROP == 0) {
            m_u4StableFaceY = m_u4CurFaceY = uy;
            IsOTFace = 0;
            m_bFrontalFace = 1;
            m_bSideFace = 0;
            AE_LOGD("calFDY_v4p0 Frontal Face\n");
          } else if (P != 0 && m_u4StableFaceY != 0 && T(tw::side_face_lock) != 0) {
            IsOTFace = 4;
            m_bSideFace = m_bFrontalFace = 0;
            m_u4CurFaceY = uy;
            AE_LOGD("calFDY_v4p0 Side Face as OT Face %d\n", uy);
          } else if (m_u4FacePresentCnt >= TU(tw::rop_trust_cnt)) {
            IsOTFace = 0;
            m_bSideFace = 1;
            m_bFrontalFace = 0;
            m_u4CurFaceY = uy;
            AE_LOGD("calFDY_v4p0 Side Face as Side Face %d %d %d\n", P, m_u4StableFaceY, T(tw::side_face_lock));
          } else {
            IsOTFace = 4;
            m_bSideFace = m_bFrontalFace = 0;
            m_u4CurFaceY = uy;
            AE_LOGD("calFDY_v4p0 Side Face as OT Face %d\n", uy);
          }
        }
      }
    }
    // Any frame with faces restarts the portrait-keep budget.
    m_i4CnnFaceFrameCnt = 0;
  }

  // Publish.
  m_u4FDY = m_u4CurFaceY;
  m_i4CurFaceId = f0.FaceId;
  // The stable count is held while portrait keep was active in this frame or the previous one,
  // unless portrait_hold_off is set. This matches checkCNNStablize, but runs only when keep is
  // enabled.
  if (T(tw::portrait_keep_en) != 0) {
    if (T(tw::portrait_hold_off) == 0 && (IsOTFace == 5 || m_i4PrevOTFace == 5)) {
      m_bStableCntHold = 1;
      AE_LOGD("m_u4FaceStableCount_change_1=%d, %d\n", T(tw::portrait_keep_en), T(tw::portrait_hold_off));
    } else {
      m_bStableCntHold = 0;
      AE_LOGD("m_u4FaceStableCount_change_2=%d, %d\n", T(tw::portrait_keep_en), T(tw::portrait_hold_off));
    }
  }
  const int32_t xc0 = static_cast<int32_t>((static_cast<uint32_t>(f0.XLow) + static_cast<uint32_t>(f0.XHi)) / 2);
  const int32_t yc0 = static_cast<int32_t>((static_cast<uint32_t>(f0.YLow) + static_cast<uint32_t>(f0.YHi)) / 2);
  // Reset triggers are evaluated only when the count is not held.
  if (m_bStableCntHold != 1) {
    bool reset = false;
    if (T(tw::face_change_re_ae) != 0 && m_i4CurFaceId != m_i4PrevFaceId) reset = true;
    if (T(tw::mult_weight_en) != 0 && m_MeterFDSts.m_u4FaceNum != m_u4PrevFaceNum) reset = true;
    // Size, position and BV drift are checked only after the count passes in_to_out_thd_cnt.
    // Example: size_change_re_ae 20 and a stable width of 50 reset on a width change above 10.
    if (m_u4FaceStableCount > TU(tw::in_to_out_thd_cnt)) {
      const int64_t sc = TU(tw::size_change_re_ae);
      if (static_cast<uint64_t>(iabs(fw - m_i4StableFaceW)) > static_cast<uint64_t>(sc * m_i4StableFaceW / 100) ||
          static_cast<uint64_t>(iabs(fh - m_i4StableFaceH)) > static_cast<uint64_t>(sc * m_i4StableFaceH / 100) ||
          static_cast<uint32_t>(iabs(xc0 - m_i4StableFaceX)) > TU(tw::pos_change_re_ae) ||
          static_cast<uint32_t>(iabs(yc0 - m_i4StableFaceY)) > TU(tw::pos_change_re_ae) ||
          static_cast<uint32_t>(iabs(m_i4RealBVx1000 - m_i4StableFaceBV)) > TU(tw::bv_change_re_ae)) {
        reset = true;
      }
    }
    // Resets on the AF-done rising edge from 0 to 1.
    if (!reset && T(tw::af_done_re_ae) != 0 && m_u4PrevAFDone == 0 && m_u4AFDone == 1) reset = true;
    if (reset) m_u4FaceStableCount = 0;
  }
  AE_LOGD("AEStable=%d, StbCnt=%d, PrevId=%d, FaceId=%d, PrevFaceNum=%d, FaceNum=%d, StbW=%d, StbH=%d, FaceW=%d, "
          "FaceH=%d\n",
          m_bAEStable, m_u4FaceStableCount, m_i4PrevFaceId, m_i4CurFaceId, m_u4PrevFaceNum, m_MeterFDSts.m_u4FaceNum,
          m_i4StableFaceW, m_i4StableFaceH, fw, fh);
  AE_LOGD("AEStable=%d, StbCnt=%d, PrevId=%d, FaceId=%d, PrevFaceNum=%d, FaceNum=%d, StbX=%d, StbY=%d, X=%d, Y=%d, "
          "StbRealBV=%d, RealBV=%d, PrevAFDone=%d, CrntAFDone=%d\n",
          m_bAEStable, m_u4FaceStableCount, m_i4PrevFaceId, m_i4CurFaceId, m_u4PrevFaceNum, m_MeterFDSts.m_u4FaceNum,
          m_i4StableFaceX, m_i4StableFaceY, xc0, yc0, m_i4StableFaceBV, m_i4RealBVx1000, m_u4PrevAFDone, m_u4AFDone);
  // The previous values are saved after the reset decision, so the next call compares against this
  // frame.
  m_u4PrevFaceY = m_u4CurFaceY;
  m_i4PrevFaceId = m_i4CurFaceId;
  m_u4PrevFaceNum = m_MeterFDSts.m_u4FaceNum;
  m_u4PrevAFDone = m_u4AFDone;
  m_i4PrevOTFace = IsOTFace;
  // The stable reference follows the current face while the count is at or below the threshold,
  // and freezes once it is above.
  if (m_u4FaceStableCount <= TU(tw::in_to_out_thd_cnt)) {
    m_i4StableFaceW = fw;
    m_i4StableFaceH = fh;
    m_i4StableFaceX = xc0;
    m_i4StableFaceY = yc0;
    m_i4StableFaceBV = m_i4RealBVx1000;
  }
  // Logs each face's sorted luminance next to its box and crop; the width and height shown are
  // face 0's.
  for (uint32_t i = 0; i < faceNum; ++i) {
    const AE_FD_FACE_T& f = m_MeterFDSts.m_aFace[i];
    const AE_FACE_CROP_T& c = m_rFaceCrop[i];
    AE_LOGD("Face=%d, FaceNum=%d, m_u4FDY=%d, FaceId=%d, i4Type=%d, ROP=%d, XLow=%d, XHi=%d, YLow=%d, YHi=%d, "
            "FaceWidth=%d, FaceHeight=%d, FaceMotionX=%d, FaceMotionY=%d, ScaleFD=%d, %d, %d, %d\n",
            i, faceNum, m_i4FaceSortY[i], f.FaceId, f.i4Type, f.ROP, f.XLow, f.XHi, f.YLow, f.YHi, fw, fh,
            f.FaceMotionX, f.FaceMotionY, c.CropXLow, c.CropXHi, c.CropYLow, c.CropYHi);
  }
  // Counts every call, whether or not a face was present.
  ++FaceFrmCnt;
  return 0;
}

// Reorders pValues by priority for the first n entries, with n clamped to [0, AE_MAX_FACE]. A mode
// above 3 (negatives included, through the unsigned cast) or a null pointer returns 0 with no
// change. TIME keeps the order, and LIGHT and DARK sort by value descending or ascending.
int32_t AeAlgoIp::facePrioritySorting(FACE_PRIOR_ENUM eMode, int32_t i4Count, int32_t* pValues) {
  if (static_cast<uint32_t>(eMode) > 3 || pValues == nullptr) return 0;
  const int32_t n = std::min<int32_t>(std::max<int32_t>(i4Count, 0), AE_MAX_FACE);
  switch (eMode) {
    case FACE_PRIOR_TIME:
      AE_LOGD("facePrioritySorting FACE_PRIOR_TIME\n");
      break;
    // SIZE orders values by descending m_u4FaceWeight. Tied weights take their sources in original
    // order, because taken[] marks each source used once. Example: weights {5,9,2}, values
    // {10,20,30} give {20,10,30}.
    case FACE_PRIOR_SIZE: {
      AE_LOGD("facePrioritySorting FACE_PRIOR_SIZE\n");
      int32_t keys[AE_MAX_FACE], vals[AE_MAX_FACE];
      bool taken[AE_MAX_FACE] = {};
      for (int32_t i = 0; i < n; ++i) {
        keys[i] = static_cast<int32_t>(m_MeterFDSts.m_u4FaceWeight[i]);
        vals[i] = pValues[i];
      }
      int32_t sorted[AE_MAX_FACE];
      memcpy(sorted, keys, sizeof(int32_t) * n);
      shellSort(sorted, n, true);
      for (int32_t p = 0; p < n; ++p) {
        // Ordering stops at the first zero weight, so positions from there on keep whatever values
        // they held.
        if (sorted[p] == 0) break;
        for (int32_t q = 0; q < n; ++q)
          if (!taken[q] && keys[q] == sorted[p]) {
            pValues[p] = vals[q];
            taken[q] = true;
            break;
          }
      }
      break;
    }
    case FACE_PRIOR_LIGHT:
      AE_LOGD("facePrioritySorting FACE_PRIOR_LIGHT\n");
      shellSort(pValues, n, true);
      break;
    case FACE_PRIOR_DARK:
      AE_LOGD("facePrioritySorting FACE_PRIOR_DARK\n");
      shellSort(pValues, n, false);
      break;
  }
  return 0;
}

// For each rank p, finds the first unused original index q with an equal value; zeroing both
// copies keeps duplicates on distinct indices. Example: sorted {80,120}, unsorted {120,80} gives
// {1,0}. Matching stops at the first zero rank, so those index slots are left untouched.
int32_t AeAlgoIp::faceSortingIdxArray(int32_t i4Count, const int32_t* pSorted, const int32_t* pUnsorted,
                                      int32_t* pIndex) {
  if (pSorted == nullptr || pUnsorted == nullptr || pIndex == nullptr) return 0;
  const int32_t n = std::min<int32_t>(std::max<int32_t>(i4Count, 0), AE_MAX_FACE);
  int32_t s[AE_MAX_FACE], u[AE_MAX_FACE];
  memcpy(s, pSorted, sizeof(int32_t) * n);
  memcpy(u, pUnsorted, sizeof(int32_t) * n);
  for (int32_t p = 0; p < n; ++p) {
    if (s[p] == 0) break;
    for (int32_t q = 0; q < n; ++q)
      if (u[q] == s[p]) {
        pIndex[p] = q;
        s[p] = 0;
        u[q] = 0;
        break;
      }
  }
  return 0;
}

// Same hold decision as the portrait branch of calFDY_v4p0, but without checking portrait_keep_en:
// hold_off clears the hold, and otherwise state 5 in this frame or the previous one sets it.
void AeAlgoIp::checkCNNStablize() {
  const Tuning t = tuning(m_pAETuning);
  const int32_t keepEn = t.word(tw::portrait_keep_en), holdOff = t.word(tw::portrait_hold_off);
  if (holdOff != 0) {
    m_bStableCntHold = 0;
    AE_LOGD("m_u4FaceStableCount_change_2=%d, %d\n", keepEn, holdOff);
  } else if (IsOTFace == 5 || m_i4PrevOTFace == 5) {
    m_bStableCntHold = 1;
    AE_LOGD("m_u4FaceStableCount_change_1=%d, %d\n", keepEn, 0);
  } else {
    m_bStableCntHold = 0;
    AE_LOGD("m_u4FaceStableCount_change_2=%d, %d\n", keepEn, holdOff);
  }
}

// Applies "debug.face_ae.<name>" property overrides, passing the current value as the default so
// an unset property changes nothing. The four b2t/d2t names write members instead of tuning words.
// A name listed twice reads the same property into each of its words. Returns 1.
int32_t AeAlgoIp::getFaceAdbProperty() {
  struct Key {
    const char* name;
    size_t word;
  };
  static const Key kKeys[] = {
      {"new_version", 24},          {"in_thd", 937},
      {"out_thd_b2t", 939},         {"out_thd_d2t", 940},
      {"in_to_out_thd_cnt", 981},   {"side_face_lock", 986},
      {"thd_low_bnd", 987},         {"thd_low_bnd_num", 988},
      {"b2t_end", 0},               {"b2t_start", 0},
      {"d2t_end", 0},               {"d2t_start", 0},
      {"face_change_re_ae", 989},   {"motion_lock_rat", 990},
      {"impulse_lock_cnt", 991},    {"impulse_upper_thd", 992},
      {"impulse_lower_thd", 993},   {"rop_trust_cnt", 994},
      {"size_change_re_ae", 995},   {"pos_change_re_ae", 996},
      {"af_done_re_ae", 998},       {"ot_face_lock", 999},
      {"mult_weight_en", 1015},     {"mult_weight_prior", 1016},
      {"mult_weight0", 1017},       {"mult_weight1", 1018},
      {"mult_weight2", 1019},       {"keep_max_cnt", 975},
      {"temp_smooth", 976},         {"ot_lock_upper_bnd", 982},
      {"ot_lock_lower_bnd", 983},   {"cont_trust_cnt", 984},
      {"perfrm_anti_over", 985},    {"local_size_check", 580},
      {"local_size_x0", 581},       {"local_size_x1", 582},
      {"local_size_y0", 583},       {"local_size_y1", 584},
      {"local_loc_x0", 585},        {"local_loc_x1", 586},
      {"local_loc_y0", 587},        {"local_loc_y1", 588},
      {"y_high_bound", 967},        {"landmark_en", 1034},
      {"landmark_extw", 1037},      {"landmark_extw", 1038},
      {"landmark_trstRop", 1039},   {"landmark_XYpcent", 1040},
      {"landmark_SZpcent", 1041},   {"landmark_THover", 1042},
      {"landmark_BfLen", 1043},     {"landmark_smooth_lv", 1044},
      {"landmark_memt", 1045},      {"landmark_wt_pcent", 1046},
  };
  char key[96];
  for (const Key& k : kKeys) {
    snprintf(key, sizeof(key), "debug.face_ae.%s", k.name);
    int32_t* member = nullptr;
    if (strcmp(k.name, "b2t_end") == 0) member = &b2t_end;
    if (strcmp(k.name, "b2t_start") == 0) member = &b2t_start;
    if (strcmp(k.name, "d2t_end") == 0) member = &d2t_end;
    if (strcmp(k.name, "d2t_start") == 0) member = &d2t_start;
    if (member != nullptr) {
      *member = my_property_get_int32(key, *member);
    } else if (m_pAETuning != nullptr) {
      const int32_t cur = tuning(m_pAETuning).word(k.word);
      setTuningWord(m_pAETuning, k.word, my_property_get_int32(key, cur));
    }
  }
  // Enables the per-frame luminance dump drawn from calFDY_v4p0.
  m_bFaceDumpEn = my_property_get_int32("debug.face_ae.aao_dump_en", 0);
  return 1;
}

// Writes the block luminance grid as one 8-bit W*H frame. Face boxes are drawn at 180, and face
// 0's landmark box and six landmark points at 255. The frame is appended to the shared file. The
// dump count advances on every call, including rejected grids.
int32_t AeAlgoIp::DrawAAOWithRect() {
  const int32_t W = m_i4MaxBlkW, H = m_i4MaxBlkH;
  // A new file starts at counts 0, 1000, 2000 and so on. Example: count 1000 closes the old file
  // and opens Face_Full_Image_1000.raw at the path platform_storage_path resolves.
  if (m_u4FaceDumpCnt % 1000 == 0) {
    if (m_u4FaceDumpCnt != 0 && s_pDumpFile != nullptr) {
      fclose(s_pDumpFile);
      s_pDumpFile = nullptr;
    }
    char dev[128], path[512];
    snprintf(dev, sizeof(dev), "/storage/emulated/0/DCIM/Camera/Face_Full_Image_%d.raw", m_u4FaceDumpCnt);
    if (s_pDumpFile != nullptr) {
      fclose(s_pDumpFile);
      s_pDumpFile = nullptr;
    }
    if (platform_storage_path(dev, path, sizeof(path)) == 0) s_pDumpFile = fopen(path, "wb");
    if (s_pDumpFile == nullptr) AE_LOGE("cannot open face dump %s\n", dev);
  }
  const AE_FD_FACE_T& f0 = m_MeterFDSts.m_aFace[0];
  AE_LOGD("FD_LANDMARK_POS %d, %d, %d, %d, %d\n", f0.XLow, f0.XHi, f0.YLow, f0.YHi, m_u4FaceDumpCnt);
  AE_LOGD("FD_LANDMARK_SIZE %d, %d\n", (f0.YHi - f0.YLow) * (f0.XHi - f0.XLow), m_u4FaceDumpCnt);
  // The grid product is formed in 64 bits before it is compared with the buffer capacity.
  if (W <= 0 || H <= 0 || static_cast<int64_t>(W) * H > static_cast<int64_t>(kDumpBytes) ||
      m_pu2AEBlockLum == nullptr) {
    AE_LOGE("grid %dx%d does not fit the face dump image\n", W, H);
    ++m_u4FaceDumpCnt;
    return 1;
  }
  // Only the low 8 bits of each block value are kept.
  for (int32_t i = 0; i < W * H; ++i) s_au1DumpImage[i] = static_cast<uint8_t>(m_pu2AEBlockLum[i] & 0xFF);
  // Pixels outside the grid are silently skipped.
  auto put = [W, H](int64_t x, int64_t y, uint8_t v) {
    if (x >= 0 && y >= 0 && x < W && y < H) s_au1DumpImage[y * W + x] = v;
  };
  // Edges are drawn at xl+1 and xh (and yl+1 and yh), one block inside the low bounds; the loops
  // clip to the grid.
  auto outline = [&](int64_t xl, int64_t xh, int64_t yl, int64_t yh, uint8_t v) {
    const int64_t x0 = std::max<int64_t>(xl + 1, 0), x1 = std::min<int64_t>(xh, W - 1);
    const int64_t y0 = std::max<int64_t>(yl + 1, 0), y1 = std::min<int64_t>(yh, H - 1);
    for (int64_t x = x0; x <= x1; ++x) {
      put(x, yl + 1, v);
      put(x, yh, v);
    }
    for (int64_t y = y0; y <= y1; ++y) {
      put(xl + 1, y, v);
      put(xh, y, v);
    }
  };
  const uint32_t faceNum = boundedFaceNum();
  const int32_t landmarkEn = tuning(m_pAETuning).word(tw::kLandmarkEn);
  for (uint32_t i = 0; i < faceNum; ++i) {
    const AE_FD_FACE_T& f = m_MeterFDSts.m_aFace[i];
    outline(f.XLow, f.XHi, f.YLow, f.YHi, 180);
    if (i == 0 && landmarkEn != 0) {
      outline(f.LandmarkXLow, f.LandmarkXHi, f.LandmarkYLow, f.LandmarkYHi, 255);
      for (int k = 0; k < 6; ++k) put(f.LandmarkX[k], f.LandmarkY[k], 255);
    }
  }
  // Each accepted call appends one frame, so a file holds up to 1000 frames.
  if (s_pDumpFile != nullptr) fwrite(s_au1DumpImage, 1, static_cast<size_t>(W) * H, s_pDumpFile);
  ++m_u4FaceDumpCnt;
  return 1;
}

}  // namespace NS3A

namespace NS3A {

namespace {
// Word k of the 29-word smoothing record.
int32_t& smoothWord(FACE_SMOOTH_INFO* p, int k) {
  // Layout: word 0 is the count and words 1-4 the box. Words 5-24 are four coordinate rows (x0,
  // y0, x1, y1) of five history entries, and words 25-28 are changes. Example: k=17 is
  // i4Hist[2][2], the x1 of entry 2.
  if (k == 0) return p->i4Num;
  if (k <= 4) return p->i4Box[k - 1];
  if (k <= 24) return p->i4Hist[(k - 5) / 5][(k - 5) % 5];
  return p->i4Change[k - 25];
}
inline int32_t sgn(int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
}  // namespace

// Smooths face 0's box over its history. It averages the overlapping past boxes, optionally
// projects small moves onto the previous motion, blends the result with the raw box, stores
// changes, then shifts the history. Sums are kept doubled (x0+x1 and width) to avoid halving.
void AeAlgoIp::faceLandMarkTemporalSmooth(int32_t /*i4Unused*/, FACE_SMOOTH_INFO* pPrev, FACE_SMOOTH_INFO* pCur,
                                          const signed char* pMatch, int32_t i4PosShift, int32_t i4SizeShift,
                                          int32_t i4OverlapRatio, int32_t i4BlendWeight, int32_t i4Mode,
                                          int32_t i4HistoryLength) {
  if (pPrev == nullptr || pCur == nullptr || pMatch == nullptr) {
    AE_LOGE("null smoothing record\n");
    return;
  }
  // Only the first face's words fit the record; a history holds five entries.
  int32_t num = pCur->i4Num;
  if (num > 1) {
    AE_LOGE("face count %d: only the first face fits the smoothing record\n", num);
    num = 1;
  }
  // The history length and shift amounts are clamped so indexes stay within the five entries and
  // shifts stay below 32.
  const int32_t hl = std::max(0, std::min(i4HistoryLength, 5));
  const int32_t posShift = std::max(0, std::min(i4PosShift, 31));
  const int32_t sizeShift = std::max(0, std::min(i4SizeShift, 31));
  FACE_SMOOTH_INFO* P = pPrev;
  FACE_SMOOTH_INFO* C = pCur;
  for (int32_t i = 0; i < num; ++i) {
    auto cw = [C](int k) -> int32_t& { return smoothWord(C, k); };
    auto pw = [P](int k) -> int32_t& { return smoothWord(P, k); };
    // 1. Push the current box into history entry 0.
    cw(5) = cw(1);
    cw(10) = cw(2);
    cw(15) = cw(3);
    cw(20) = cw(4);
    const int32_t m = pMatch[i];
    // A new or unmatched face keeps its raw box, and its change words and older history stay
    // unchanged.
    if (m == -1) continue;
    if (m != 0) {
      AE_LOGE("match %d outside the smoothing record, face taken as new\n", m);
      continue;
    }
    // 3. Filled entries of the previous history.
    int32_t n = 0;
    for (int32_t k = 0; k < hl; ++k)
      if (pw(15 + k) != 0) ++n;
    // 4. Average over the overlapping history entries.
    const int32_t x0 = cw(1), y0 = cw(2), x1 = cw(3), y1 = cw(4);
    int64_t Sw = x1 - x0, Sh = y1 - y0, Sx = x0 + x1, Sy = y0 + y1;
    int32_t c = 0;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t px0 = pw(5 + k), py0 = pw(10 + k), px1 = pw(15 + k), py1 = pw(20 + k);
      int32_t rx0 = x0, ry0 = y0, rx1 = x1, ry1 = y1;
      // From mode 2 up, entries are compared in a chain with their predecessor and stop at the
      // first miss. Below mode 2, each entry is compared with the current box and misses are
      // skipped.
      if (i4Mode >= 2 && k > 0) rx0 = pw(5 + k - 1), ry0 = pw(10 + k - 1), rx1 = pw(15 + k - 1), ry1 = pw(20 + k - 1);
      const int64_t iw = std::max<int64_t>(0, static_cast<int64_t>(std::min(px1, rx1)) - std::max(px0, rx0));
      const int64_t ih = std::max<int64_t>(0, static_cast<int64_t>(std::min(py1, ry1)) - std::max(py0, ry0));
      const int64_t I = iw * ih;
      const int64_t U = static_cast<int64_t>(px1 - px0) * (py1 - py0) + static_cast<int64_t>(rx1 - rx0) * (ry1 - ry0) - I;
      // Overlap means (U/8)*ratio < 2I, roughly I/U > ratio/16. Example: ratio 8 requires
      // intersection over union above about one half.
      const bool overlap = U >= 8 && (U >> 3) * i4OverlapRatio < 2 * I;
      if (overlap) {
        Sw += px1 - px0;
        Sh += py1 - py0;
        Sx += px0 + px1;
        Sy += py0 + py1;
        ++c;
      } else if (i4Mode >= 2) {
        break;
      }
    }
    // Averages the current box with the c overlapping entries, truncating toward zero.
    Sw /= (c + 1);
    Sh /= (c + 1);
    Sx /= (c + 1);
    Sy /= (c + 1);
    // 5. Motion projection onto the previous motion.
    int64_t SX = Sx, SY = Sy;
    const int32_t px0 = pw(1), py0 = pw(2), px1 = pw(3), py1 = pw(4);
    // Mode 3 skips the motion projection and keeps the averaged centre.
    if (i4Mode < 3) {
      const int64_t Wp = px1 - px0, Hp = py1 - py0, SXp = px0 + px1, SYp = py0 + py1;
      const int32_t dSX = pw(25), dSY = pw(26), dW = pw(27), dH = pw(28);
      // Small-move threshold. Example: Wp=64, posShift 3 gives T=16. A posShift of 0 makes every
      // nonzero shift large.
      const int64_t T = posShift == 0 ? 0 : (Wp >> (posShift - 1));
      // A shift within T is kept only when it has the same sign as the previous motion, otherwise
      // it becomes 0; a larger shift passes whole.
      auto split = [T](int64_t a, int32_t dir, int64_t* small, int64_t* large) {
        if ((a < 0 ? -a : a) <= T) {
          *small = a * sgn(dir) >= 1 ? a : 0;
          *large = 0;
        } else {
          *large = a;
          *small = 0;
        }
      };
      int64_t smX, lgX, smY, lgY;
      split(Sx - SXp, dSX, &smX, &lgX);
      split(Sy - SYp, dSY, &smY, &lgY);
      const int64_t cwd = Sw - Wp, chd = Sh - Hp;
      // A width change within Wp>>sizeShift that does not continue the previous width change snaps
      // back to the previous width; the same applies to height.
      if ((cwd < 0 ? -cwd : cwd) <= (Wp >> sizeShift) && cwd * sgn(dW) < 1) Sw = Wp;
      if ((chd < 0 ? -chd : chd) <= (Hp >> sizeShift) && chd * sgn(dH) < 1) Sh = Hp;
      // The 8·d·dᵀ/|d|² projection onto the previous motion, with >>3 removing the scale. Example:
      // dSX=3, dSY=0 keeps small X moves and drops small Y ones. Zero previous motion drops all
      // small moves.
      const int64_t D = static_cast<int64_t>(dSX) * dSX + static_cast<int64_t>(dSY) * dSY;
      const int64_t Pxx = D != 0 ? 8LL * dSX * dSX / D : 0, Pyy = D != 0 ? 8LL * dSY * dSY / D : 0;
      const int64_t Pxy = D != 0 ? 8LL * dSX * dSY / D : 0;
      SX = SXp + lgX + ((smY * Pxy + smX * Pxx) >> 3);
      SY = SYp + lgY + ((smY * Pyy + smX * Pxy) >> 3);
    }
    // 6, 7. Doubled box blended with the raw one.
    const int64_t dbl[4] = {SX - Sw, SY - Sh, SX + Sw, SY + Sh};
    const int64_t raw[4] = {cw(5), cw(10), cw(15), cw(20)};
    for (int k = 0; k < 4; ++k) {
      const int64_t v = i4BlendWeight <= 8 ? (raw[k] * (16 - 2 * i4BlendWeight) + dbl[k] * i4BlendWeight) >> 4
                                           : dbl[k] >> 1;
      cw(1 + k) = static_cast<int32_t>(v);
    }
    // 8. Changes against the previous box.
    cw(25) = (cw(1) + cw(3)) - (px0 + px1);
    cw(26) = (cw(2) + cw(4)) - (py0 + py1);
    cw(27) = (cw(3) - cw(1)) - (px1 - px0);
    cw(28) = (cw(4) - cw(2)) - (py1 - py0);
    // 9. Shift the history.
    if (hl >= 2)
      for (int32_t j = 1; j < hl; ++j) {
        cw(5 + j) = pw(5 + j - 1);
        cw(10 + j) = pw(10 + j - 1);
        cw(15 + j) = pw(15 + j - 1);
        cw(20 + j) = pw(20 + j - 1);
      }
  }
}

}  // namespace NS3A
