// Autofocus object: the debug record handed to the camera service.

#include <stdlib.h>
#include <string.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

// Keeps the low 32 bits, so a negative word such as -1 is written as 0xFFFFFFFF.
uint32_t U(int64_t v) { return static_cast<uint32_t>(v); }

// Word of the tuning record at a byte offset.
int32_t NvWord(const AF_NVRAM_T& nv, size_t offset) {
  int32_t v = 0;
  // The memcpy reads an unaligned word without a pointer cast. Any offset whose four bytes would
  // run past the record returns 0.
  if (offset + sizeof(v) <= sizeof(nv)) memcpy(&v, reinterpret_cast<const uint8_t*>(&nv) + offset, sizeof(v));
  return v;
}

}  // namespace

// Fills one 40-word frame record with lens position, motion sensors, exposure values, face
// rectangles, scene masks and hybrid PD/LD results; a null record is ignored. The read-value pairs
// 6/7, 8/9 and 10/11 use the odd index only when m_i4HbFsSubWin is non-negative, hybrid mode is on
// and the state is 10 or 11.
int32_t AfcAlgo::exif_updateFrameInfo(AF_FRAME_EXIF_DATA_T* rec) {
  if (rec == nullptr) return 0;
  int32_t* d = rec->d;
  d[0] = m_i4FrameCount;
  d[1] = m_i4PrevVafcState;
  d[2] = getCurPos();
  d[3] = static_cast<int32_t>(static_cast<uint32_t>(m_u8GyroMag));
  d[4] = m_i4AcceX;
  d[5] = m_i4AcceY;
  d[6] = m_i4AcceZ;
  d[7] = static_cast<int32_t>(getRWValue(1) / 1000);
  const bool hbFs = m_i4HbFsSubWin >= 0 && m_i4HbMode != 0 && (m_i4AFState == 10 || m_i4AFState == 11);
  d[8] = static_cast<int32_t>(getRWValue(hbFs ? 7 : 6));
  d[9] = m_i4PLOn;
  // Packs three values into one word: change count times one million, stable count times 10000,
  // and correlation times 1000. For example, 2, 3 and 0.5 give 2,030,500. The sum is computed in
  // float, so very large values lose low digits before truncation.
  d[10] =
      SaturatingTruncate<int32_t>(static_cast<float>(m_i4HistChgCnt) * 1000000.0f +
                                  static_cast<float>(m_i4HistStbCnt) * 10000.0f + m_fProfileCorr * 1000.0f);
  d[11] = m_i4IsAEStable;
  d[12] = m_i4CurLV;
  d[13] = m_i4FrameTime;
  d[14] = m_i4Shutter;
  d[15] = m_sFaceRect.i4X;
  d[16] = m_sFaceRect.i4Y;
  d[17] = m_sFaceRect.i4W;
  d[18] = m_sFaceRect.i4H;
  d[19] = 0;
  d[20] = m_sLastFaceArea[0].i4X;
  d[21] = m_sLastFaceArea[0].i4Y;
  d[22] = m_sLastFaceArea[0].i4W;
  d[23] = m_sLastFaceArea[0].i4H;
  d[24] = 0;
  d[25] = m_i4FaceChg[0];
  d[26] = m_i4FaceChg[1];
  d[27] = m_i4FaceHybrid;
  d[28] = m_i4FaceWinWord[0];
  d[29] = m_i4FaceWinWord[1];
  d[30] = m_i4FDStatus;
  d[31] = static_cast<int32_t>(m_u4SceneChgMask);
  d[32] = static_cast<int32_t>(m_u4SceneStbMask);
  // The PD slots 33/35 and the LD slots 36/38 are written only while the feature is on; otherwise
  // they keep what the record held, and the clear methods zero the rings.
  if (m_i4PdOn != 0) {
    d[33] = m_i4HbPdDac;
    d[35] = m_i4HbPdConf;
  }
  d[34] = static_cast<int32_t>(getRWValue(hbFs ? 9 : 8));
  d[37] = static_cast<int32_t>(getRWValue(hbFs ? 11 : 10));
  if (m_i4LdOn != 0) {
    d[36] = m_i4HbLdDac;
    d[38] = m_i4HbLdConf;
  }
  d[39] = m_i4ProfileFlat[0];
  return 0;
}

// Turns one record into packed tags and returns 100 in every case, including null. Words are
// widened to 64 bits so products like d[13]*1000000 cannot overflow, and U then keeps the low 32
// bits. For tag 6, frame 12 at position 345 gives 120345. Tags 216 and 217 follow the current
// PD/LD flags, not the flags at capture time.
int32_t AfcAlgo::exif_addPerFrameTag(AF_FRAME_EXIF_DATA_T* rec) {
  if (rec == nullptr) return 100;
  int64_t d[40];
  for (int i = 0; i < 40; ++i) d[i] = rec->d[i];
  AFDebug(6, U(d[0] * 10000 + d[2]), 0);
  AFDebug(206, U(d[1]), 1);
  AFDebug(207, U(d[8] * 1000 + d[3] + 1000), 1);
  // Each accelerometer axis becomes its absolute value divided by 10, placed in its own group of
  // three decimal digits, with 1001000 added.
  AFDebug(208, U((llabs(d[4]) / 10) * 1000000 + (llabs(d[5]) / 10) * 1000 + llabs(d[6]) / 10 + 1001000), 1);
  AFDebug(209, U(llabs(d[7] * 10000 + d[12] + 10000)), 1);
  AFDebug(210, U(llabs(d[10] * 100 + d[11] + 100)), 1);
  AFDebug(211, U(d[13] * 1000000 + d[14]), 1);
  AFDebug(212, U(d[15] * 10000 + d[16]), 1);
  AFDebug(213, U(d[17] * 10000 + d[18]), 1);
  AFDebug(214, U(900000000 + d[28] * 1000000 + d[29] * 10000 + d[30] * 1000 + d[27] * 100 + d[26] * 10 + d[25]), 1);
  AFDebug(215, U(d[31] * 1000000 + d[32]), 1);
  AFDebug(219, U(d[9]), 1);
  AFDebug(220, U(d[34]), 1);
  AFDebug(221, U(d[37]), 1);
  AFDebug(222, U(d[39]), 1);
  if (m_i4PdOn != 0) AFDebug(216, U(d[33] * 1000 + d[35]), 1);
  if (m_i4LdOn != 0) AFDebug(217, U(d[36] * 1000 + d[38]), 1);
  return 100;
}

// Writes the search frame at slot count mod kExifRing, so after wrapping the oldest entry is
// overwritten; a negative count restarts at slot 0. The count stops at INT32_MAX, so getDebugInfo
// never reads it as negative.
int32_t AfcAlgo::exif_updateSearchFrameInfo() {
  const int32_t n = m_i4SearchFrameCnt < 0 ? 0 : m_i4SearchFrameCnt;
  exif_updateFrameInfo(&m_sExifSearch[n % kExifRing]);
  if (m_i4SearchFrameCnt < INT32_MAX) m_i4SearchFrameCnt = n + 1;
  return 0;
}

int32_t AfcAlgo::exif_clearSearchFrameInfo() {
  m_i4SearchFrameCnt = 0;
  memset(m_sExifSearch, 0, sizeof(m_sExifSearch));
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "Clear search frame info. EXIF.");
  return 0;
}

int32_t AfcAlgo::exif_updatePerFrameInfo() {
  // The index points to the next slot and may equal kExifRing after the last write; this reset
  // wraps it before use.
  if (m_i4PerFrameIdx >= kExifRing || m_i4PerFrameIdx < 0) m_i4PerFrameIdx = 0;
  exif_updateFrameInfo(&m_sExifPerFrame[m_i4PerFrameIdx]);
  ++m_i4PerFrameIdx;
  return 0;
}

int32_t AfcAlgo::exif_clearPerFrameInfo() {
  m_i4PerFrameIdx = 0;
  memset(m_sExifPerFrame, 0, sizeof(m_sExifPerFrame));
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "Clear monitor frame info. EXIF.");
  return 0;
}

int32_t AfcAlgo::exif_snapshotPerFrameInfo() {
  // The copy and its count let getDebugInfo replay the frames as they stood here, even after later
  // frames overwrite the live ring.
  memcpy(m_sExifSnapshot, m_sExifPerFrame, sizeof(m_sExifSnapshot));
  m_i4SnapshotCnt = m_i4PerFrameIdx;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "Snapshot monitor frame info. EXIF %d.", m_i4SnapshotCnt);
  }
  return 0;
}

// Dumps tuning blocks whose lengths depend on the features that are on: hybrid 70 words, PD, LD
// and SD 40 each, multizone 60. All of these already fit their clip limits. k restarts for each
// tag, so every tenth word of a tag gets third argument 0.
int32_t AfcAlgo::exif_addNvramTag() {
  const AF_NVRAM_T& nv = m_sNVRAM;
  const int32_t hb = clipValue(m_i4HbMode != 0 ? 70 : 0, 0, 127);
  const int32_t pd = clipValue(m_i4PdOn != 0 ? 40 : 0, 0, 63);
  const int32_t ld = clipValue(m_i4LdOn != 0 ? 40 : 0, 0, 63);
  const int32_t sd = clipValue(m_i4SdOn != 0 ? 40 : 0, 0, 63);
  const int32_t mz = clipValue(m_i4MultiZoneEnable != 0 ? 60 : 0, 0, 63);
  auto run = [&](uint32_t tag, const int32_t* w, int32_t n, int32_t& k) {
    for (int32_t i = 0; i < n; ++i, ++k) AFDebug(tag, U(w[i]), k % 10 == 0 ? 0 : 1);
  };
  int32_t k = 0;
  run(54, nv.i4HybridParam, hb, k);
  k = 0;
  // PD, LD and SD share tag 55 and k runs on across them; with all three on, the 0 marks fall on
  // words 0, 10, … 110 of the 120.
  run(55, nv.i4PdParam, pd, k);
  run(55, nv.i4LdParam, ld, k);
  run(55, nv.i4SdParam, sd, k);
  k = 0;
  run(58, nv.i4FdafParam, 40, k);
  k = 0;
  run(59, nv.i4PLTune, 10, k);
  k = 0;
  run(60, nv.i4SceneDet, 50, k);
  k = 0;
  int32_t ze[10];
  // Tag 61 takes ten words starting at byte offset 6888 of the tuning record through NvWord.
  for (int i = 0; i < 10; ++i) ze[i] = NvWord(nv, 6888 + 4 * static_cast<size_t>(i));
  run(61, ze, 10, k);
  k = 0;
  run(62, nv.i4MZParam, mz, k);
  // The acceleration and gyro scene parameters go out as tags 63 and 64, nine words each, with 0
  // only on the first word.
  const AF_SCENEPARAMETERS_T* sets[2] = {&m_sSceneAcce, &m_sSceneGyro};
  for (int s = 0; s < 2; ++s) {
    const AF_SCENEPARAMETERS_T& p = *sets[s];
    const int32_t w[9] = {p.i4Enable, p.i4ChgCntMode, p.i4ChgCnt, p.i4ChgThr, p.i4ChgWord,
                          p.i4StbCntMode, p.i4StbCnt, p.i4StbThr, p.i4StbWord};
    for (int i = 0; i < 9; ++i) AFDebug(63 + s, U(w[i]), i == 0 ? 0 : 1);
  }
  AFDebug(65, U(NvWord(nv, 12)), 0);
  AFDebug(66, U(NvWord(nv, 16)), 1);
  AFDebug(67, U(nv.sAF_Coef.i4AFC_FAIL_CNT), 1);
  AFDebug(68, U(nv.sAF_Coef.i4FAIL_POS), 1);
  for (int i = 0; i < 5; ++i) AFDebug(69, U(NvWord(nv, 160 + 4 * static_cast<size_t>(i))), 1);
  AFDebug(70, U(nv.i4PercentW), 0);
  AFDebug(71, U(nv.i4PercentH), 1);
  AFDebug(72, U(nv.i4DampingCompEnable), 1);
  AFDebug(73, U(nv.i4StartBoundEnable), 1);
  AFDebug(74, U(nv.i4DirSelectEnable), 1);
  AFDebug(75, U(nv.i4FpsRemapTblEnable), 1);
  AFDebug(76, U(nv.i4LeftSearchEnable), 1);
  return 0;
}

// Records the search setup when a search starts. The step and thermal tags are written only when
// m_i4DbgScanProp is not 1, and the thermal pair also needs m_i4ThermalCaliOn equal to 1. The zoom
// window goes out in the order 2, 3, 0, 1 under both 97–100 and 120–123.
int32_t AfcAlgo::exif_addSearchStartTag(uint32_t step) {
  const AF_OUTPUT_T& o = m_sAFOutput;
  AFDebug(31, U(o.i4SearchLow), 0);
  AFDebug(32, U(o.i4SearchHigh), 1);
  AFDebug(29, U(m_sAF_Coef.i4BaseRatioMain), 1);
  AFDebug(30, U(m_sAF_Coef.i4BaseRatioSub), 1);
  AFDebug(37, U(m_i4ZEScaleNum), 1);
  const int32_t plDet[6] = {m_sPLParam.PLDetect, m_sPLParam.Rtop, m_sPLParam.Sa,
                            m_sPLParam.Sr,       m_sPLParam.Ba,   m_sPLParam.Br};
  for (int i = 0; i < 6; ++i) AFDebug(39 + i, U(plDet[i]), 1);
  AFDebug(45, U(m_sPLParam.BLimit), 1);
  AFDebug(46, U(m_sPLParam.CtrlBit), 1);
  AFDebug(47, U(m_i4HbPdWinNumX), 1);
  AFDebug(48, U(m_i4HbPdWinNumY), 1);
  AFDebug(49, U(m_i4HbPdSubWin), 1);
  AFDebug(50, U(m_i4HbMultiWin), 1);
  AFDebug(51, U(m_i4HbFvWinNumX), 1);
  AFDebug(52, U(m_i4HbFvWinNumY), 1);
  AFDebug(53, U(m_i4PLSearch), 1);
  AFDebug(33, U(m_i4LensCalPos[0]), 0);
  AFDebug(34, U(m_i4LensCalPos[1]), 1);
  AFDebug(35, U(m_i4LensMoveComp), 1);
  if (m_i4DbgScanProp != 1) {
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Speed] [AppVAFC][Step]");
    AFDebug(91, step, 1);
    if (m_i4ThermalCaliOn == 1) {
      AFDebug(286, U(m_i4Tmpv), 1);
      AFDebug(287, U(m_i4ThermalOffset), 1);
    }
  } else if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AppVAFC][AF_SCANMODE][Step]");
  }
  appendTableDebug(true);
  AFDebug(85, U(clipValue(m_i4ISO, 0, 0xFFFF)), 1);
  AFDebug(92, U(o.sAFStatConfig.i4HwTh[0]), 0);
  AFDebug(93, U(o.sAFStatConfig.i4HwTh[1]), 1);
  AFDebug(94, U(o.sAFStatConfig.i4HwTh[2]), 1);
  AFDebug(95, U(m_i8FvOffsetCore), 1);
  AFDebug(96, U(m_i8MinThCore), 1);
  AFDebug(83, U(m_eAFMode), 0);
  AFDebug(115, U(m_eAFMode), 0);
  AFDebug(101, U(m_i4FDStatus), 1);
  AFDebug(97, U(m_i4ZoomWin[2]), 0);
  AFDebug(98, U(m_i4ZoomWin[3]), 1);
  AFDebug(99, U(m_i4ZoomWin[0]), 1);
  AFDebug(100, U(m_i4ZoomWin[1]), 1);
  AFDebug(86, U(m_i4AFWinX), 0);
  AFDebug(87, U(m_i4AFWinY), 1);
  AFDebug(88, U(m_i4AFWinW), 1);
  AFDebug(89, U(m_i4AFWinH), 1);
  AFDebug(122, U(m_i4ZoomWin[2]), 0);
  AFDebug(123, U(m_i4ZoomWin[3]), 1);
  AFDebug(120, U(m_i4ZoomWin[0]), 1);
  AFDebug(121, U(m_i4ZoomWin[1]), 1);
  return 0;
}

// Runs only when ROI selection is 3. Tag 58 packs isLmv*10 + isExt + 900, so 1 and 0 give 910. All
// four windows are always written, with a used flag for each. Both lm and lmext are flagged when
// both values are non-zero; otherwise exactly one window is flagged.
int32_t AfcAlgo::exif_updateFdafInfo() {
  if (m_sAFOutput.i4ROISel != 3) return 0;
  const AF_FDLM_EXTRACT_T& r = m_sFdLm;
  const int32_t a = r.isLmv;
  const int32_t b = r.isExt;
  AFDebug(58, U(static_cast<int64_t>(a) * 10 + b + 900), 0);
  const struct {
    const AREA_t* win;
    bool used;
  } wins[4] = {{&r.lm, a != 0}, {&r.lmext, a != 0 && b != 0}, {&r.fdext, a == 0 && b != 0}, {&r.fd, a == 0 && b == 0}};
  for (const auto& w : wins) {
    AFDebug(214, w.used ? 1u : 0u, 0);
    // X and Y are packed as X*10000+Y in 64 bits and saturated to int32, so X 120 and Y 80 give
    // 1,200,080.
    AFDebug(212, U(SaturatingCast<int32_t>(static_cast<int64_t>(w.win->i4X) * 10000 + w.win->i4Y)), 1);
    AFDebug(213, U(SaturatingCast<int32_t>(static_cast<int64_t>(w.win->i4W) * 10000 + w.win->i4H)), 1);
  }
  return 0;
}

// Builds the full record without disturbing the live buffer. It saves the count and buffer, then
// appends the snapshot ring, the search ring, the current frame, the hybrid windows and the
// trailing tags. It zeroes the unused tail and adds the tuning tags, copies the result into info,
// and restores the saved state, so repeated calls do not pile up tags.
int32_t AfcAlgo::getDebugInfo(AF_DEBUG_INFO_T& info) {
  m_i4DbgCntSave = m_i4DbgCnt;
  memcpy(m_sDbgBufSave, m_sDbgBuf, sizeof(m_sDbgBufSave));
  const int32_t sn = m_i4SnapshotCnt;
  // Replays at most the last kExifRing records, oldest first; a count of 3 reads slots 0, 1 and 2.
  for (int32_t i = sn - kExifRing > 0 ? sn - kExifRing : 0; i < sn; ++i) exif_addPerFrameTag(&m_sExifSnapshot[i % kExifRing]);
  const int32_t fn = m_i4SearchFrameCnt;
  for (int32_t i = fn - kExifRing > 0 ? fn - kExifRing : 0; i < fn; ++i) exif_addPerFrameTag(&m_sExifSearch[i % kExifRing]);
  exif_updateFrameInfo(&m_sExifCurrent);
  exif_addPerFrameTag(&m_sExifCurrent);
  // Each dimension is clipped before multiplying, and the loop below caps the product at
  // AF_MULWIN_MAX, so it never reads past the window list.
  const int32_t pdWins = AfClip(m_i4HbPdWinNumX, 0, AF_MULWIN_MAX) * AfClip(m_i4HbPdWinNumY, 0, AF_MULWIN_MAX);
  if (m_i4HbMode != 0 && pdWins >= 1) {
    auto rect = [this](const AREA_t& r, int32_t firstMark) {
      AFDebug(116, U(r.i4X), firstMark);
      AFDebug(117, U(r.i4Y), 1);
      AFDebug(118, U(r.i4W), 1);
      AFDebug(119, U(r.i4H), 1);
    };
    if (m_sAFOutput.i4ROISel == 3) rect(m_sFdLm.isLmv != 1 ? m_sFdLm.fd : m_sFdLm.lm, 0);
    if (my_proporty_get_int32("debug.af.exifpdsubwin", 0) > 0) {
      // The sub-window index is clipped into the array, so a negative m_i4HbFsSubWin reads entry
      // 0.
      const AFPD_BLOCK_ROI_t& w = m_sHbFvSubWin[AfClip(m_i4HbFsSubWin, 0, kFvSubWinMax - 1)];
      rect(AREA_t{w.i4X, w.i4Y, w.i4W, w.i4H, 0}, 1);
    }
    rect(m_sAFArea.sRect, 0);
    const int32_t n = pdWins < AF_MULWIN_MAX ? pdWins : AF_MULWIN_MAX;
    for (int32_t i = 0; i < n; ++i) {
      AFDebug(124, U(i), 0);
      AFDebug(125, m_sHbPdWin[i].u2Target, 1);
      AFDebug(126, U(m_sHbPdWin[i].i4Word2), 1);
      AFDebug(126, U(m_sHbPdWin[i].i4Value), 1);
    }
  }
  if (m_i4LdOn != 0) AFDebug(177, U(m_i4HbLdDist), 0);
  AFDebug(7, U(m_i4FrameCount), 0);
  _exif_addDualSyncTag();
  exif_updateFdafInfo();
  // A full buffer (count at its last entry) keeps that entry.
  if (m_i4DbgCnt < AF_DEBUG_LAST) {
    // Clears entries from the current count to the end, so tags left by earlier calls do not reach
    // info.
    const int32_t from = m_i4DbgCnt < 0 ? 0 : m_i4DbgCnt;
    memset(&m_sDbgBuf[from], 0, sizeof(m_sDbgBuf[0]) * static_cast<size_t>(AF_DEBUG_TAG_SIZE - from));
  }
  exif_addNvramTag();
  static_assert(sizeof(info.Tag) == sizeof(m_sDbgBuf), "debug record and buffer sizes match");
  memcpy(info.Tag, m_sDbgBuf, sizeof(info.Tag));
  // Restoring the saved count and buffer discards every tag this call added.
  m_i4DbgCnt = m_i4DbgCntSave;
  memcpy(m_sDbgBuf, m_sDbgBufSave, sizeof(m_sDbgBuf));
  return 0;
}

}  // namespace NS3A
