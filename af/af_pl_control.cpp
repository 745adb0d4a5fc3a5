// Autofocus object: point-light peak choice and the point-light text logs.

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

// Maps the device-relative path through platform_storage_path into a 512-byte buffer. A failed
// mapping or a failed fopen returns nullptr.
FILE* OpenMapped(const char* device, const char* mode) {
  char path[512];
  if (platform_storage_path(device, path, sizeof(path)) != 0) return nullptr;
  return fopen(path, mode);
}

}  // namespace

int32_t AfcAlgo::pl_findPeak(int32_t idx, const int64_t* curve) {
  const int32_t n = m_sFvMain.i4StepNum;
  int32_t ret;
  // The index and its neighbours stay inside the recorded curve.
  const int32_t i = clipValue(idx, 0, AF_CURVE_MAX - 1);
  // In these cases the step's own lens position is returned: no curve, the first step, a step past
  // the recorded ones, or no right neighbour. The peak is flagged at an end when that position is
  // the first or last table entry.
  if (curve == nullptr || i == 0 || i >= n || i + 1 >= AF_CURVE_MAX) {
    ret = m_i4SearchPos[i];
    const int32_t last = m_i4TblNum > 0 ? m_i4TblPos[clipValue(m_i4TblNum - 1, 0, AF_CURVE_MAX - 1)] : m_i4TblPos[0];
    if (ret == m_i4TblPos[0] || ret == last) m_i4PLPeakAtEnd = 1;
  } else {
    const int64_t a = curve[i - 1], b = curve[i], c = curve[i + 1];
    double xs[3] = {static_cast<double>(m_i4SearchPos[i - 1]), static_cast<double>(m_i4SearchPos[i]),
                    static_cast<double>(m_i4SearchPos[i + 1])};
    double ys[3];
    // The samples are reflected about the larger neighbour m: m keeps its value and the others
    // become 2m - v. Example: a 80, b 100 and c 60 give 80, 60, 100 at the three positions.
    if (a >= c) {
      ys[0] = static_cast<double>(a);
      ys[1] = 2.0 * a - b;
      ys[2] = 2.0 * a - c;
    } else {
      ys[0] = 2.0 * c - a;
      ys[1] = 2.0 * c - b;
      ys[2] = static_cast<double>(c);
    }
    ret = oneDpolyFit(3, xs, ys);
    const int32_t m = static_cast<int32_t>(a >= c ? a : c);
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AFing][A]%lld [B]%lld [C]%lld [min]%d [ret] %d ",
                         static_cast<long long>(a), static_cast<long long>(b), static_cast<long long>(c), m, ret);
    }
    if (m_sPLParam.PLWFile != 0 && m_pPLLog != nullptr) {
      fprintf(m_pPLLog, "[A]%lld [B]%lld [C]%lld [min]%d [ret] %d \n", static_cast<long long>(a),
              static_cast<long long>(b), static_cast<long long>(c), m, ret);
    }
    // The fitted position is raised to at least the second table entry plus TempErr.
    const int32_t floorPos = SaturatingAdd(m_i4TblPos[1], m_sPLParam.TempErr);
    if (ret < floorPos) {
      ret = floorPos;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AFing]modifyPos to [ret] %d ", ret);
    }
    m_i4PLPeakAtEnd = 0;
  }
  if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PLF] %d ret %d", m_i4PLPeakAtEnd, ret);
  return ret;
}

// Returns whichever of the white-area and total-area minimum steps sits at the lower lens
// position, with ties going to the total area. It reports the choice through white when given.
int32_t AfcAlgo::plBestStep(bool* white) const {
  const int32_t w = AfClip(m_i4PLWAreaMinIdx, 0, AF_CURVE_MAX - 1);
  const int32_t t = AfClip(m_i4PLTotAreaMinIdx, 0, AF_CURVE_MAX - 1);
  const bool useWhite = m_i4SearchPos[w] < m_i4SearchPos[t];
  if (white != nullptr) *white = useWhite;
  return useWhite ? w : t;
}

int32_t AfcAlgo::pl_getBestPos() {
  bool white = false;
  const int32_t step = plBestStep(&white);
  const uint64_t* hist = white ? m_u8PLWAreaHist : m_u8PLTotAreaHist;
  AFDebugFinalCurve(white ? 4 : 5);
  const AF_PL_PARAM_T& pl = m_sPLParam;
  // The fall-back position is the sum of the offsets, saturated to 32 bits.
  const int32_t infPos =
      SaturatingCast<int32_t>(static_cast<int64_t>(m_sAF_Coef.i4Offset) + m_sAF_Coef.sTABLE.i4Pos[1] +
                              m_i4PostureOffset + pl.TempErr + m_sAF_Coef.i4FAIL_POS);
  const int32_t n = m_i4TblNum < AF_CURVE_MAX ? m_i4TblNum : AF_CURVE_MAX;
  int32_t ret = infPos;
  int32_t plPos = 0;
  int64_t farPos = 0;
  int64_t midPos = 0;
  // The fitted peak is used only with CtrlBit9 clear and no gyro mark. Histogram values beyond the
  // signed range saturate.
  if (pl.CtrlBit9 == 0 && m_i4ZEGyroMark[0] == 0) {
    int64_t curve[AF_CURVE_MAX];
    for (int32_t i = 0; i < AF_CURVE_MAX; ++i) curve[i] = SaturatingCast<int64_t>(hist[i]);
    plPos = pl_findPeak(step, curve);
    const int64_t first = n > 0 ? m_i4TblPos[0] : 0;
    const int64_t last = n > 0 ? m_i4TblPos[n - 1] : 0;
    const int64_t f = pl.PLParam12 > 0 ? pl.PLParam12 : 1;
    const int64_t m = pl.PLParam41 > 0 ? pl.PLParam41 : 1;
    // Window bounds are fractions of the table span. Example: first 100, last 500 and PLParam12 4
    // give (300 + 500) / 4 = 200, and PLParam41 2 gives 300. Non-positive parameters count as 1,
    // which puts the bound at the last entry.
    farPos = ((f - 1) * first + last) / f;
    midPos = ((m - 1) * first + last) / m;
    if (farPos <= plPos && plPos <= midPos && m_i4PLPeakAtEnd == 0) {
      ret = plPos;
      const int64_t spread = static_cast<int64_t>(m_i4PLUsableMax) - m_i4PLUsableMin;
      // In extended mode, a usable spread above PLParam11 percent of the usable minimum falls back
      // to infPos. Example: minimum 1000 and parameter 20 allow a spread of up to 200.
      if (pl.CtrlExtMode != 0 && spread > static_cast<int64_t>(pl.PLParam11) * m_i4PLUsableMin / 100) ret = infPos;
    }
  }
  const int32_t fp = SaturatingCast<int32_t>(farPos);
  const int32_t mp = SaturatingCast<int32_t>(midPos);
  if (m_sPLParam.PLWFile != 0 && m_pPLLog != nullptr) {
    fprintf(m_pPLLog,
            "ret=%d, BestPos=%d InfPos=%d PLPos=%d FarPos=%d MidPos=%d enable(inf/ext/max)=(%d/%d/%d) zee(%d/%d) "
            "idx=%d(%d/%d)\n",
            m_i4PLSceneType, ret, infPos, plPos, fp, mp, pl.CtrlBit9, pl.CtrlExtMode, pl.CtrlBit10, m_i4ZEGyroMark[0],
            m_i4ZEGyroMark[1], step, m_i4PLWAreaMinIdx, m_i4PLTotAreaMinIdx);
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[banana]ret=%d, BestPos=%d InfPos=%d PLPos=%d FarPos=%d MidPos=%d enable(inf/ext/max)=(%d/%d/%d) "
                       "zee(%d/%d) idx=%d(%d/%d)\n",
                       m_i4PLSceneType, ret, infPos, plPos, fp, mp, pl.CtrlBit9, pl.CtrlExtMode, pl.CtrlBit10,
                       m_i4ZEGyroMark[0], m_i4ZEGyroMark[1], step, m_i4PLWAreaMinIdx, m_i4PLTotAreaMinIdx);
  }
  return ret;
}

// Keeps the point-light text logs when PLWFile is set. Mode 0 closes any session log and opens a
// new one named by the time. Mode 1 writes the scene line and closes the log, and mode 2 just
// closes it. The shared list file is opened for append on each call, with a second path tried, and
// closed at the end.
void AfcAlgo::pl_printLog(uint32_t mode) {
  if (m_sPLParam.PLWFile == 0) return;
  const char* label = m_eAFMode == 1 ? "CAF" : "TAF";
  static const char kListA[] = "sdcard/DCIM/Camera/pl_list.txt";
  static const char kListB[] = "sdcard/DCIM/100ANDRO/pl_list.txt";
  FILE* list = OpenMapped(kListA, "a");
  if (list == nullptr) list = OpenMapped(kListB, "a");
  if (list == nullptr) logCtrlErr(10981, "PlLog : Fail to open %s\n", kListB);
  if (mode == 2) {
    if (m_pPLLog != nullptr) {
      fclose(m_pPLLog);
      m_pPLLog = nullptr;
    }
  } else if (mode == 1) {
    const unsigned long long r = m_sPLStats.u8Ratio, mx = m_u8PLWAreaMax, mn = m_u8PLWAreaMin;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PLF]%2d %llu %llu %llu\n", m_i4PLSceneType, r, mx, mn);
    if (m_pPLLog != nullptr) {
      fprintf(m_pPLLog, "%2d %llu %llu %llu\n", m_i4PLSceneType, r, mx, mn);
      fclose(m_pPLLog);
      m_pPLLog = nullptr;
    }
    if (list != nullptr) fprintf(list, "%2d %lld %lld %lld", m_i4PLSceneType, static_cast<long long>(r),
                                 static_cast<long long>(mx), static_cast<long long>(mn));
  } else if (mode == 0) {
    const time_t now = time(nullptr);
    struct tm lt;
    memset(&lt, 0, sizeof(lt));
    // A failed calendar query names the file after the zero time.
    if (localtime_r(&now, &lt) == nullptr) memset(&lt, 0, sizeof(lt));
    char d[32], t[16], dev[96];
    // localtime counts years from 1900 and months from 0, so both are corrected.
    snprintf(d, sizeof(d), "%d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
    snprintf(t, sizeof(t), "%02d%02d%02d", lt.tm_hour, lt.tm_min, lt.tm_sec);
    if (m_pPLLog != nullptr) {
      fclose(m_pPLLog);
      m_pPLLog = nullptr;
    }
    snprintf(dev, sizeof(dev), "sdcard/DCIM/Camera/pl_%s.txt", t);
    m_pPLLog = OpenMapped(dev, "w");
    if (m_pPLLog == nullptr) {
      logCtrlErr(11009, "PlLog : Fail to open %s\n", dev);
    } else {
      if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "PlLog : Starting %s log\n", label);
      fprintf(m_pPLLog, "=== %s_%s %s ===\n\n", d, t, label);
    }
    if (list != nullptr) fprintf(list, "\n%s_%s %s =", d, t, label);
  }
  if (list != nullptr) fclose(list);
}

}  // namespace NS3A
