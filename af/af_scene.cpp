// Autofocus object: scene-change monitor.

#include <stdlib.h>
#include <string.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

// Absolute value of a 64-bit difference; every threshold comparison in this file goes through it.
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Indices into m_i4Votes: a stable vote and a change vote for each of the gyro, accelerometer,
// green histogram, colour sums and focus values, plus kFvLong, the long-run focus-value stability
// flag (eleven slots, 0 to 10).
enum { kGyroStb, kGyroChg, kAcceStb, kAcceChg, kHistStb, kHistChg, kGsStb, kGsChg, kFvStb, kFvChg, kFvLong };

}  // namespace

// Decodes a frame count from a tuning word that packs counts in pairs of decimal digits. Mode 2
// takes the lowest pair. Mode 3 picks a pair by frame time: below 45 the lowest, below 90 the
// middle, otherwise the third, so value 80604 with frameTime 60 gives (80604/100)%100 = 6. Any
// other mode rescales the lowest pair by refTime/frameTime with rounding: p 10, refTime 33,
// frameTime 66 gives (330+33)/66 = 5.
int32_t AfcAlgo::upDateCafCount(int32_t value, int32_t mode, int32_t frameTime, int32_t refTime) {
  const int32_t p = value % 100;
  if (mode == 2) return p;
  if (mode == 3) {
    if (frameTime < 45) return p;
    if (frameTime < 90) return (value / 100) % 100;
    return (value / 10000) % 100;
  }
  // A zero frame time returns 0 rather than dividing by zero.
  if (frameTime == 0) return 0;
  return SaturatingCast<int32_t>((static_cast<int64_t>(p) * refTime + frameTime / 2) / frameTime);
}

// Clears every field of a change query. A limit of 0 means isVluChangeQuery resets the query again
// and answers 0 until a caller sets a limit.
int32_t AfcAlgo::resetVluChangeQuery(AF_SCENECHANGE_T& q) {
  q.i4Limit = 0;
  q.i8Thr = 0;
  q.i8Ref = 0;
  q.i8Cur = 0;
  q.i4Cnt = 0;
  q.i4Result = 0;
  return 0;
}

int32_t AfcAlgo::resetVluStableQuery(AF_SCENESTABLE_T& q) {
  memset(&q, 0, sizeof(q));
  return 0;
}

// Debounced change test. A frame counts when |i8Cur - i8Ref| exceeds i8Thr, and the result turns 1
// once i4Limit frames in a row have counted. Once latched it stays 1 through later in-threshold
// frames until the query is reset. With limit 3, thr 10 and ref 100, samples 120, 125 and 130 give
// 0, 0, 1, and a following 105 still gives 1.
int32_t AfcAlgo::isVluChangeQuery(AF_SCENECHANGE_T& q) {
  if (q.i4Limit <= 0) {
    resetVluChangeQuery(q);
    return 0;
  }
  // A limit of 1 is raised to 2, so a single outlying frame never reports a change.
  if (q.i4Limit == 1) q.i4Limit = 2;
  if (Abs64(q.i8Cur - q.i8Ref) <= q.i8Thr) {
    // Only an unlatched run is broken by an in-threshold frame; a reached limit survives it.
    if (q.i4Cnt < q.i4Limit) {
      q.i4Cnt = 0;
      q.i4Result = 0;
    }
  } else {
    if (q.i4Cnt < INT32_MAX) ++q.i4Cnt;
    q.i4Result = q.i4Cnt >= q.i4Limit ? 1 : 0;
  }
  return q.i4Result;
}

// Sliding-window stability test over the 50-entry i8Hist, newest first. It reports 1 when at least
// i4Min of the previous i4Win samples lie strictly within i8Thr of the current one. It also leaves
// their mean in i8Mean, which callers later take as a new reference. A window of 0 or less resets
// the query and reports stable.
int32_t AfcAlgo::isVluStableQuery(AF_SCENESTABLE_T& q) {
  if (q.i4Win <= 0) {
    resetVluStableQuery(q);
    return 1;
  }
  // The window is clamped to 3..49, so index i4Win stays inside the 50-entry history.
  if (q.i4Win < 3) q.i4Win = 3;
  if (q.i4Win > 49) q.i4Win = 49;
  if (q.i4Min > q.i4Win) q.i4Min = q.i4Win;
  // Shifts the history one place to make room; the oldest entry drops off.
  memmove(&q.i8Hist[1], &q.i8Hist[0], sizeof(q.i8Hist) - sizeof(q.i8Hist[0]));
  q.i8Hist[0] = q.i8Cur;
  const int32_t before = q.i4Samples;
  if (q.i4Samples < 1000) ++q.i4Samples;
  // Until i4Win earlier samples exist the answer is 0; the sample counter saturates at 1000 so it
  // cannot overflow.
  if (before < q.i4Win) {
    q.i8Mean = 0;
    q.i4Result = 0;
    return 0;
  }
  int32_t m = 0;
  // A 128-bit sum cannot overflow when adding up to 49 values of 64 bits.
  __int128 sum = 0;
  for (int32_t i = 1; i <= q.i4Win; ++i) {
    if (Abs64(q.i8Cur - q.i8Hist[i]) < q.i8Thr) {
      ++m;
      sum += q.i8Hist[i];
    }
  }
  q.i4Matches = m;
  // A match count of zero is never stable, even with i4Min at 0 or below. Example: Win 3, Min 3,
  // Thr 5, history 100, 102, 98 and current 101 give m 3, mean 100, result 1.
  if (m >= 1 && m >= q.i4Min) {
    q.i8Mean = static_cast<int64_t>(sum / m);
    q.i4Result = 1;
  } else {
    q.i8Mean = 0;
    q.i4Result = 0;
  }
  return q.i4Result;
}

// Unpacks one scene-monitor record for a monitor level. Level 0 selects the third column and
// levels 1..3 the first to third; any other level, or a zero first word, zeroes the whole output.
// The first field is set to 1 and the rest come from fixed word positions, with per-level columns
// at 3..5, 6..8, 11..13 and 14..16. Level 2, for instance, reads words 7, 4, 15 and 12 for those
// slots.
int32_t AfcAlgo::parseSceneParas(AF_SCENEPARAMETERS_T& out, SCENE_MONITOR_T in, int32_t level) {
  // The index is formed in 64 bits, so even the most negative level gives an out-of-range index
  // instead of overflowing.
  const int64_t idx = level == 0 ? 2 : static_cast<int64_t>(level) - 1;
  const int32_t* w = in.i4Word;
  if (idx >= 0 && idx <= 2 && w[0] != 0) {
    out = {1, w[1], w[6 + idx], w[3 + idx], w[2], w[9], w[14 + idx], w[11 + idx], w[10]};
  } else {
    memset(&out, 0, sizeof(out));
  }
  return 0;
}

int32_t AfcAlgo::updateSceneChangeParam() {
  // A stored level of 0 becomes 1 here, so parseSceneParas sees level 0 only when it is called
  // from elsewhere.
  m_i4SceneLevel = m_sNVRAM.i4SceneMonitorLevel == 0 ? 1 : m_sNVRAM.i4SceneMonitorLevel;
  SCENE_MONITOR_T rec;
  // Each NVRAM record is copied into a SCENE_MONITOR_T because parseSceneParas takes the record by
  // value.
  memcpy(rec.i4Word, m_sNVRAM.i4SceneMonGyro, sizeof(rec.i4Word));
  parseSceneParas(m_sSceneGyro, rec, m_i4SceneLevel);
  memcpy(rec.i4Word, m_sNVRAM.i4SceneMonAcce, sizeof(rec.i4Word));
  parseSceneParas(m_sSceneAcce, rec, m_i4SceneLevel);
  memcpy(rec.i4Word, m_sNVRAM.i4SceneMon3, sizeof(rec.i4Word));
  parseSceneParas(m_sScene3, rec, m_i4SceneLevel);
  const int32_t* d = m_sNVRAM.i4SceneDet;
  // In low light each count is read from the word right after its normal-light word.
  const int32_t low = m_i4LowLight != 0 ? 1 : 0;
  AF_SCENE_THR_T& t = m_sSceneThr;
  t.i8Reliable = d[AF_SCENE_WORD_RELIABLE];
  m_i4SceneWord4076 = d[AF_SCENE_WORD_4076];
  // This word packs the colour-sum change percentage in its low four decimal digits and the
  // exposure-normalisation switch as any value of 10000 or more. For example, 10015 gives 15% with
  // normalisation on.
  t.i4GsChgPct = d[AF_SCENE_WORD_GS_CHG] % 10000;
  t.i4ExpNorm = d[AF_SCENE_WORD_GS_CHG] >= 10000 ? 1 : 0;
  t.i4GsChgCnt = d[AF_SCENE_WORD_GS_CHG_CNT + low];
  t.i4GsStbPct = d[AF_SCENE_WORD_GS_STB_PCT];
  t.i4GsStbCnt = d[AF_SCENE_WORD_GS_STB_CNT + low];
  t.i4FvChgLow = d[AF_SCENE_WORD_FV_CHG_LOW];
  t.i4FvChgHigh = d[AF_SCENE_WORD_FV_CHG_HIGH];
  t.i4FvChgCnt = d[AF_SCENE_WORD_FV_CHG_CNT + low];
  t.i4FvStbPct = d[AF_SCENE_WORD_FV_STB_PCT];
  t.i4FvStbCnt = d[AF_SCENE_WORD_FV_STB_CNT + low];
  t.i4HistChgThr = d[AF_SCENE_WORD_HIST_CHG_THR] % 10000;
  t.i4HistChgCnt = d[AF_SCENE_WORD_HIST_CHG_CNT + low];
  t.i4HistStbThr = d[AF_SCENE_WORD_HIST_STB_THR] % 10000;
  t.i4HistStbCnt = d[AF_SCENE_WORD_HIST_STB_CNT + low];
  // Values of 10000 and up also carry the flat deviation in their upper digits: 50950 gives a
  // histogram threshold of 950 and a deviation of 5. Below 10000 the deviation defaults to 3.
  t.i4FlatDev = d[AF_SCENE_WORD_HIST_STB_THR] < 10000 ? 3 : d[AF_SCENE_WORD_HIST_STB_THR] / 10000;
  AfFlatLevels(d[AF_SCENE_WORD_FLAT_LEVELS], t.i4Flat);
  t.i4FvSum = d[AF_SCENE_WORD_FV_SUM];
  t.i4ExpDet = m_sNVRAM.i4ExpDetSwitch;
  if (m_i4DbgEnable) {
    const AF_SCENEPARAMETERS_T& g = m_sSceneGyro;
    const AF_SCENEPARAMETERS_T& a = m_sSceneAcce;
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[AFParam]SCD_P: isLowLight(%d) monitor level(%d) [enable/chgT/chgN/stbT/stbN]: GYRO_PARA[%d %d "
                       "%d %d %d] ACCE_PARA[%d %d %d %d %d] ",
                       m_i4LowLight, m_i4SceneLevel, g.i4Enable, g.i4ChgThr, g.i4ChgCnt, g.i4StbThr, g.i4StbCnt,
                       a.i4Enable, a.i4ChgThr, a.i4ChgCnt, a.i4StbThr, a.i4StbCnt);
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[AFParam]SCD_P: ADV reliableTH(%lld) %d %d [chgT/chgN/stbT/stbN]: M_GSUM[%d %d %d %d] "
                       "G_HIST[%d %d %d %d f %d %d %d %d] M_FV[%d/%d %d %d %d] sum %d, ae %d",
                       static_cast<long long>(t.i8Reliable), m_i4SceneWord4076, d[2], t.i4GsChgPct, t.i4GsChgCnt,
                       t.i4GsStbPct, t.i4GsStbCnt, t.i4HistChgThr, t.i4HistChgCnt, t.i4HistStbThr, t.i4HistStbCnt,
                       t.i4FlatDev, t.i4Flat[0], t.i4Flat[1], t.i4Flat[2], t.i4FvChgLow, t.i4FvChgHigh, t.i4FvChgCnt,
                       t.i4FvStbPct, t.i4FvStbCnt, t.i4FvSum, t.i4ExpDet);
  }
  return 0;
}

// Takes the current per-window G, R, B and focus-value sums as the change references (rows 0 to 3
// of m_i8WinRef). It then clears the colour-sum and focus-value counters and the PD change query,
// and restarts exposure tracking from the current BV. isSceneChange calls it on a BV reset or on
// entry to the monitor state.
int32_t AfcAlgo::updateScenceChangeReference() {
  // The window count is clamped to 0..AF_SCEWIN_MAX so every array index below stays in range; the
  // same clamp recurs in each window loop.
  const int32_t n = m_i4SceWinNum < 0 ? 0 : (m_i4SceWinNum > AF_SCEWIN_MAX ? AF_SCEWIN_MAX : m_i4SceWinNum);
  for (int32_t w = 0; w < n; ++w) {
    const int64_t cur[4] = {static_cast<int64_t>(m_sSceWin.u8GSum[w]), static_cast<int64_t>(m_sSceWin.u8RSum[w]),
                            static_cast<int64_t>(m_sSceWin.u8BSum[w]), static_cast<int64_t>(m_sSceWin.u8Fv1[w])};
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "SCD_D: [%d] GS Converge %d  Cur %d RS Converge %d  Cur %d BS Converge %d  Cur %d FV Converge "
                         "%d  Cur %d\n",
                         w, static_cast<int32_t>(m_i8WinRef[0][w]), static_cast<int32_t>(cur[0]),
                         static_cast<int32_t>(m_i8WinRef[1][w]), static_cast<int32_t>(cur[1]),
                         static_cast<int32_t>(m_i8WinRef[2][w]), static_cast<int32_t>(cur[2]),
                         static_cast<int32_t>(m_i8WinRef[3][w]), static_cast<int32_t>(cur[3]));
    }
    for (int k = 0; k < 4; ++k) m_i8WinRef[k][w] = cur[k];
  }
  m_i4GsStbCnt = 0;
  m_i4GsChgCnt = 0;
  m_i4FvStbCnt = 0;
  m_i4FvChgCnt = 0;
  resetVluChangeQuery(m_sPdChg);
  m_i4ExpDiffSum = 0;
  m_i4SceneWordNeg = 0;
  m_i4SceneRefWord = 0;
  // With the exposure reference at the current BV, the next normalisation starts from a difference
  // of 0.
  m_i4ExpRef = m_i4CurBV;
  // A change the hybrid hold-off still holds was measured against the old
  // references: the lens travel of the search that just ended would start
  // the next search once the hold-off ran out, and so on for ever.
  m_i4HbScStableCnt = 0;
  return 0;
}

// A window is left out of the change counts only when multi-zone is on, word 3 equals 1, the index
// is inside the zone-mark table and that window is marked 1.
bool AfcAlgo::windowSkipped(int32_t w) const {
  return m_i4MultiZoneEnable != 0 && m_i4MZWord3 == 1 && w < AF_MULWIN_MAX && m_i4MZZoneMark[w] == 1;
}

// Counts windows whose focus value moved away from its reference and advances m_i4FvChgCnt on a
// qualifying frame. This counter never falls here; only a reference refresh or a reset clears it.
// The return is 1 once the counter is strictly above the tuned count.
int32_t AfcAlgo::isMZFVChg() {
  const int32_t n = m_i4SceWinNum < 0 ? 0 : (m_i4SceWinNum > AF_SCEWIN_MAX ? AF_SCEWIN_MAX : m_i4SceWinNum);
  const AF_SCENE_THR_T& t = m_sSceneThr;
  int32_t changed = 0;
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_D: FVChg (conv,cur)");
  for (int32_t w = 0; w < n; ++w) {
    if (windowSkipped(w)) continue;
    const int64_t r = m_i8WinRef[3][w];
    const int64_t c = static_cast<int64_t>(m_sSceWin.u8Fv1[w]);
    // A focus value equal to its reference is never a change, whatever the
    // percentages (a low one of 100 or less, a high one of 100 or more).
    bool chg;
    if (r == c) {
      chg = false;
    } else if (!(t.i8Reliable < r && t.i8Reliable < c) && (t.i8Reliable >= r || t.i8Reliable >= c)) {
      chg = Abs64(r - c) > t.i8Reliable;
    } else if (r >= c) {
      chg = static_cast<__int128>(c) * t.i4FvChgLow / 100 < r;
    } else {
      chg = r < static_cast<__int128>(c) * t.i4FvChgHigh / 100;
    }
    if (chg) ++changed;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[%d] (%lld,%lld) chg(%d) ", w, static_cast<long long>(r),
                         static_cast<long long>(c), chg ? 1 : 0);
    }
  }
  // With multi-zone on, one changed window is enough; otherwise more than half of the n windows
  // must change (3 of 5, 3 of 4).
  const bool bump = m_i4MultiZoneEnable != 0 ? changed > 0 : changed * 2 > n;
  if (bump && m_i4FvChgCnt < INT32_MAX) ++m_i4FvChgCnt;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "Change Counter:%d TH:%d\n", m_i4FvChgCnt, t.i4FvChgCnt);
  }
  return m_i4FvChgCnt > t.i4FvChgCnt ? 1 : 0;
}

// Counts frames in a row on which every window's focus value stayed close to the previous frame's
// value. The return is 1 once that run is strictly longer than n. With the sum switch on, all
// windows collapse into one value, the total over all windows, before the comparison.
int32_t AfcAlgo::isMZFVStable(int32_t n) {
  int32_t wn = m_i4SceWinNum < 0 ? 0 : (m_i4SceWinNum > AF_SCEWIN_MAX ? AF_SCEWIN_MAX : m_i4SceWinNum);
  const AF_SCENE_THR_T& t = m_sSceneThr;
  // With no windows the loop below does nothing, so the frame counts as stable.
  int64_t cur0 = wn > 0 ? static_cast<int64_t>(m_sSceWin.u8Fv1[0]) : 0;
  if (t.i4FvSum != 0) {
    cur0 = 0;
    for (int32_t w = 0; w < wn; ++w) cur0 += static_cast<int64_t>(m_sSceWin.u8Fv1[w]);
    if (wn > 1) wn = 1;
  }
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_D: FVStb (last,cur)");
  bool all = true;
  for (int32_t w = 0; w < wn; ++w) {
    // With the sum switch the single window compares this frame's sum with
    // the last frame's sum.
    const int64_t l = (t.i4FvSum != 0 && w == 0) ? m_i8FvSumLast : m_i8WinLast[3][w];
    const int64_t c = w == 0 ? cur0 : static_cast<int64_t>(m_sSceWin.u8Fv1[w]);
    // A window is unstable only when both values exceed the reliability level and differ by more
    // than i4FvStbPct% of the last value. Example: last 1000, 20% and current 1250 gives 250 >
    // 200, so it is unstable.
    const bool stable =
        !(l > t.i8Reliable && c > t.i8Reliable && Abs64(l - c) > static_cast<__int128>(l) * t.i4FvStbPct / 100);
    if (!stable) all = false;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[%d] (%lld,%lld) ret:%d, ", w, static_cast<long long>(l),
                         static_cast<long long>(c), stable ? 1 : 0);
    }
  }
  // The sum is stored only after the comparison, so the next frame compares against this one.
  if (t.i4FvSum != 0) m_i8FvSumLast = cur0;
  if (all) {
    if (m_i4FvStbCnt < INT32_MAX) ++m_i4FvStbCnt;
  } else {
    // Any unstable window restarts the run from zero.
    m_i4FvStbCnt = 0;
  }
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "TH:%d, Cnt:%d(%d)\n", t.i4FvStbPct, m_i4FvStbCnt, n);
  return m_i4FvStbCnt > n ? 1 : 0;
}

// Counts windows whose green sum, and in extended statistics mode also the red or blue sum,
// differs from its reference by more than the tuned percentage of that reference. Example: ref
// 1000, 10% and current 1150 gives 150 > 100, a change. It uses the same bump rule as the focus
// values, but returns 1 when the counter reaches the threshold rather than exceeds it.
int32_t AfcAlgo::isMZRGBSumChg() {
  const int32_t n = m_i4SceWinNum < 0 ? 0 : (m_i4SceWinNum > AF_SCEWIN_MAX ? AF_SCEWIN_MAX : m_i4SceWinNum);
  const __int128 p = m_sSceneThr.i4GsChgPct;  // any tuning word: 128-bit products
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_D: GSumChg TH:%d (conv,cur),chg ", static_cast<int32_t>(p));
  int32_t changed = 0;
  for (int32_t w = 0; w < n; ++w) {
    if (windowSkipped(w)) continue;
    const int64_t g = static_cast<int64_t>(m_sSceWin.u8GSum[w]);
    const int64_t r = static_cast<int64_t>(m_sSceWin.u8RSum[w]);
    const int64_t b = static_cast<int64_t>(m_sSceWin.u8BSum[w]);
    bool chg = Abs64(m_i8WinRef[0][w] - g) > m_i8WinRef[0][w] * p / 100;
    if (m_i4StatExtMode != 0) {
      chg = chg || Abs64(m_i8WinRef[1][w] - r) > m_i8WinRef[1][w] * p / 100 ||
            Abs64(m_i8WinRef[2][w] - b) > m_i8WinRef[2][w] * p / 100;
    }
    if (chg) ++changed;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[%d] G(%lld,%lld) R(%lld,%lld) B(%lld,%lld),%d ", w,
                         static_cast<long long>(m_i8WinRef[0][w]), static_cast<long long>(g),
                         static_cast<long long>(m_i8WinRef[1][w]), static_cast<long long>(r),
                         static_cast<long long>(m_i8WinRef[2][w]), static_cast<long long>(b), chg ? 1 : 0);
    }
  }
  const bool bump = m_i4MultiZoneEnable != 0 ? changed > 0 : changed * 2 > n;
  if (bump && m_i4GsChgCnt < INT32_MAX) ++m_i4GsChgCnt;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "Cnt:%d(%d)\n", m_i4GsChgCnt, m_sSceneThr.i4GsChgCnt);
  }
  return m_i4GsChgCnt >= m_sSceneThr.i4GsChgCnt ? 1 : 0;
}

// Counts frames in a row on which every window's sums stayed within p% of the previous frame's
// values, held in m_i8WinLast. Skipped zones take part here. The return is 1 when the run reaches
// n. Example: last 1000, 5% and current 1040 gives 40 < 50, which is stable.
int32_t AfcAlgo::isMZRGBSumStable(int32_t n) {
  const int32_t wn = m_i4SceWinNum < 0 ? 0 : (m_i4SceWinNum > AF_SCEWIN_MAX ? AF_SCEWIN_MAX : m_i4SceWinNum);
  const __int128 p = m_sSceneThr.i4GsStbPct;  // any tuning word: 128-bit products
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_D: GSumStb TH:%d (last,cur),ret ", static_cast<int32_t>(p));
  bool all = true;
  for (int32_t w = 0; w < wn; ++w) {
    const int64_t g = static_cast<int64_t>(m_sSceWin.u8GSum[w]);
    const int64_t r = static_cast<int64_t>(m_sSceWin.u8RSum[w]);
    const int64_t b = static_cast<int64_t>(m_sSceWin.u8BSum[w]);
    // A sum equal to its last value is stable whatever the percentage (one
    // of 0 or below would leave an unchanged scene unstable for ever).
    auto same = [p](int64_t last, int64_t cur) { return last == cur || Abs64(last - cur) < last * p / 100; };
    bool stable = same(m_i8WinLast[0][w], g);
    if (m_i4StatExtMode != 0) stable = stable && same(m_i8WinLast[1][w], r) && same(m_i8WinLast[2][w], b);
    if (!stable) all = false;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[%d] G(%lld,%lld) R(%lld,%lld) B(%lld,%lld),%d ", w,
                         static_cast<long long>(m_i8WinLast[0][w]), static_cast<long long>(g),
                         static_cast<long long>(m_i8WinLast[1][w]), static_cast<long long>(r),
                         static_cast<long long>(m_i8WinLast[2][w]), static_cast<long long>(b), stable ? 1 : 0);
    }
  }
  if (all) {
    if (m_i4GsStbCnt < INT32_MAX) ++m_i4GsStbCnt;
  } else {
    m_i4GsStbCnt = 0;
  }
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "Cnt:%d(%d)\n", m_i4GsStbCnt, n);
  return m_i4GsStbCnt >= n ? 1 : 0;
}

// Phase-detect source. The change query measures how far the PD target is from the current lens
// position; the stable query watches the target alone. Each is gated by its own confidence word
// and skipped when both target and lens sit past the same lens limit. When PD is off, hybrid bit 2
// is clear or FD status is 1, it reports no change and stable.
int32_t AfcAlgo::isPDChange(int32_t target, int32_t conf, int32_t valid, int32_t& chg, int32_t& stb) {
  if (m_sScenePD.i4Enable == 0 || (m_i4HbMode & 2) == 0 || m_i4FDStatus == 1) {
    chg = 0;
    stb = 1;
    return 100;
  }
  const int32_t infCal = m_i4LensCalPos[0];
  const int32_t macCal = m_i4LensCalPos[1];
  // Lens limits are the calibrated positions shifted by the posture offset and clipped to 0..1023;
  // an unset calibration falls back to the left or right bound.
  const int32_t infL = clipValue(
      infCal == AF_UNSET_CALIB_POS ? m_i4LBound : SaturatingAdd(m_i4PostureOffset, infCal), 0, 1023);
  const int32_t macL = clipValue(
      macCal == AF_UNSET_CALIB_POS ? m_i4RBound : SaturatingAdd(m_i4PostureOffset, macCal), 0, 1023);
  const int32_t cur = getCurPos();
  const bool out = (target <= infL && cur <= infL) || (target >= macL && cur >= macL);
  // Without a valid update or a PD reference, chg and stb are left as the caller had them, so the
  // previous frame's flags carry over.
  if (valid == 1 && m_i4PdRefPos != AF_MISSING_REF) {
    if (!out && conf > m_i4SrcSceneWord[0][0]) {
      m_sPdChg.i8Ref = cur;
      m_sPdChg.i8Cur = target;
      m_sPdChg.i8Thr = m_sScenePD.i4ChgThr;
      m_sPdChg.i4Limit = decodeCount(m_sScenePD.i4ChgCnt, m_sScenePD.i4ChgCntMode);
      chg = isVluChangeQuery(m_sPdChg);
    } else {
      resetVluChangeQuery(m_sPdChg);
      chg = 0;
    }
    if (!out && conf > m_i4SrcSceneWord[0][1]) {
      m_sPdStb.i8Cur = target;
      m_sPdStb.i8Thr = m_sScenePD.i4StbThr;
      m_sPdStb.i4Win = decodeCount(m_sScenePD.i4StbCnt, m_sScenePD.i4StbCntMode);
      m_sPdStb.i4Min = m_sPdStb.i4Win;
      stb = isVluStableQuery(m_sPdStb);
    } else {
      resetVluStableQuery(m_sPdStb);
      stb = 0;
    }
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "SCD_D: PD %d %d %d %d conf %d(%d) otp(%d,%d)out %d. PD stb %d %d %d %d conf %d(%d)\n", chg,
                       target, cur, m_sScenePD.i4ChgThr, conf, m_i4SrcSceneWord[0][0], infL, macL, out ? 1 : 0, stb,
                       target, m_sScenePD.i4StbThr, m_sPdStb.i4Win, conf, m_i4SrcSceneWord[0][1]);
  }
  return 100;
}

// Laser-distance source. It reports a change when the target has drifted from the stored LD
// reference target, or when the confidence class has flipped between 80 and 20. The stable query
// on the target runs every frame, even outside the lens limits.
int32_t AfcAlgo::isLDChange(int32_t target, int32_t& chg, int32_t& stb) {
  if (m_sSceneLD.i4Enable == 0 || (m_i4HbMode & 4) == 0 || m_i4LdRefTarget == AF_MISSING_REF) {
    chg = 0;
    stb = 1;
    return 100;
  }
  // Unlike the PD path, these limits are neither clipped nor replaced when calibration is unset.
  const int32_t infL = SaturatingAdd(m_i4PostureOffset, m_i4LensCalPos[0]);
  const int32_t macL = SaturatingAdd(m_i4PostureOffset, m_i4LensCalPos[1]);
  const int32_t cur = getCurPos();
  const bool out = (target <= infL && cur <= infL) || (target >= macL && cur >= macL);
  int32_t tchg = 0;
  if (out || m_i4HbLdConf <= m_i4SrcSceneWord[1][0]) {
    resetVluChangeQuery(m_sLdChg);
  } else {
    m_sLdChg.i8Ref = m_i4LdRefTarget;
    m_sLdChg.i8Cur = target;
    m_sLdChg.i8Thr = m_sSceneLD.i4ChgThr;
    m_sLdChg.i4Limit = decodeCount(m_sSceneLD.i4ChgCnt, m_sSceneLD.i4ChgCntMode);
    tchg = isVluChangeQuery(m_sLdChg);
  }
  int32_t cchg = 0;
  // Confidence is bucketed as 80 or 20 and compared with the reference class using a threshold of
  // 30. The bucket gap of 60 counts and equal classes never do. Twice the change count is needed.
  // A confident reading beyond the range limit skips the test.
  if (out || (m_i4HbLdConf == 80 && m_i4HbLdDist > 0 && m_i4HbLdDist > m_i4LdRangeLimit)) {
    resetVluChangeQuery(m_sLdConfChg);
  } else {
    m_sLdConfChg.i8Ref = m_i4LdRefConf;
    m_sLdConfChg.i8Cur = m_i4HbLdConf == 80 ? 80 : 20;
    m_sLdConfChg.i8Thr = 30;
    m_sLdConfChg.i4Limit = SaturatingCast<int32_t>(
        2 * static_cast<int64_t>(decodeCount(m_sSceneLD.i4ChgCnt, m_sSceneLD.i4ChgCntMode)));
    const int32_t r = isVluChangeQuery(m_sLdConfChg);
    // With no reference class the query still advances, but its result is ignored.
    if (m_i4LdRefConf != AF_MISSING_REF) cchg = r;
  }
  m_sLdStb.i8Cur = target;
  m_sLdStb.i8Thr = m_sSceneLD.i4StbThr;
  m_sLdStb.i4Win = decodeCount(m_sSceneLD.i4StbCnt, m_sSceneLD.i4StbCntMode);
  m_sLdStb.i4Min = m_sLdStb.i4Win;
  stb = isVluStableQuery(m_sLdStb);
  chg = (tchg != 0 || cchg != 0) ? 1 : 0;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_D: LD %d %d %d %d %d %lld conf %d LDconf %lld %d %d %d %d %d\n",
                       chg, tchg, cchg, target, m_i4LdRefTarget, static_cast<long long>(m_sLdChg.i8Thr), m_i4HbLdConf,
                       static_cast<long long>(m_sLdConfChg.i8Ref), stb, m_sLdStb.i4Win, infL, macL, out ? 1 : 0);
  }
  return 100;
}

// Third distance source. Like PD, it measures the target against the current lens position, but it
// is gated by the PD confidence word at row 2. A status of all ones, or no reference, leaves chg
// as it was.
int32_t AfcAlgo::isSDChange(int32_t target, uint32_t status, int32_t& chg) {
  if (m_sSceneSD.i4Enable == 0 || (m_i4HbMode & 1) == 0) {
    chg = 0;
    // chg and m_i4HbSdChg are the same object when called from isSceneChange; both are cleared
    // here.
    m_i4HbSdChg = 0;
    return 100;
  }
  if (status != 0xFFFFFFFFu && m_i4SdRefPos != AF_MISSING_REF) {
    const int32_t infL = SaturatingAdd(m_i4PostureOffset, m_i4LensCalPos[0]);
    const int32_t macL = SaturatingAdd(m_i4PostureOffset, m_i4LensCalPos[1]);
    const int32_t cur = getCurPos();
    const bool out = (target <= infL && cur <= infL) || (target >= macL && cur >= macL);
    if (!out && m_i4HbPdConf > m_i4SrcSceneWord[2][0]) {
      m_sSdChg.i8Ref = cur;
      m_sSdChg.i8Cur = target;
      m_sSdChg.i8Thr = m_sSceneSD.i4ChgThr;
      m_sSdChg.i4Limit = decodeCount(m_sSceneSD.i4ChgCnt, m_sSceneSD.i4ChgCntMode);
      chg = isVluChangeQuery(m_sSdChg);
    } else {
      resetVluChangeQuery(m_sSdChg);
      chg = 0;
    }
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_D: SD %d %d %d %d %d %d conf %d\n", chg, target, cur, infL,
                         macL, out ? 1 : 0, m_i4HbPdConf);
    }
  }
  return 100;
}

// Long fixed-window stability of the motion sensors: 30 samples, all of which must match, with
// threshold 5 for the gyro magnitude and 10 for the accelerometer magnitude. When both sensors
// run, both must be stable. When neither runs the result is -1.
int32_t AfcAlgo::isSceneCus1Stable() {
  int32_t g = -1;
  int32_t a = -1;
  if (m_sSceneGyro.i4Enable != 0 && m_u4GyroScale != 0) {
    m_sCusGyroStb.i4Win = 30;
    m_sCusGyroStb.i4Min = 30;
    m_sCusGyroStb.i8Thr = 5;
    m_sCusGyroStb.i8Cur = static_cast<int64_t>(m_u8GyroMag);
    g = isVluStableQuery(m_sCusGyroStb);
  }
  if (m_sSceneAcce.i4Enable != 0 || m_u4AcceScale != 0) {
    m_sCusAcceStb.i4Win = 30;
    m_sCusAcceStb.i4Min = 30;
    m_sCusAcceStb.i8Thr = 10;
    m_sCusAcceStb.i8Cur = static_cast<int64_t>(m_u8AcceMag);
    a = isVluStableQuery(m_sCusAcceStb);
  }
  if (g >= 0 && a >= 0) return (g != 0 && a != 0) ? 1 : 0;
  if (g >= 0) return g;
  if (a >= 0) return a;
  return -1;
}

int32_t AfcAlgo::isSceneChangeCustom() {
  m_i4SceneCus1Stb = isSceneCus1Stable();
  return 100;
}

// Generic stability test on its own 50-entry history m_i8VluHist. It needs n earlier samples (n
// capped at 49) and then counts how many lie within getThreshold's threshold of value. The return
// is 1 when that count reaches min(m, n). An n below 1 clears the history and reports stable.
int32_t AfcAlgo::isVluStable(int32_t n, int32_t m, int64_t value, int64_t pct, int64_t reserved, int64_t minTh) {
  (void)reserved;
  if (n >= 50) n = 49;
  if (n < 1) {
    memset(m_i8VluHist, 0, sizeof(m_i8VluHist));
    m_i4VluCnt = 0;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "isVluStable reset");
    return 1;
  }
  memmove(&m_i8VluHist[1], &m_i8VluHist[0], sizeof(m_i8VluHist) - sizeof(m_i8VluHist[0]));
  m_i8VluHist[0] = value;
  const int32_t before = m_i4VluCnt;
  if (m_i4VluCnt < 1000) ++m_i4VluCnt;
  const long long* h = reinterpret_cast<const long long*>(m_i8VluHist);
  if (before < n) {
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[cnt]%d [6]%lld [5]%lld [4]%lld [3]%lld [2]%lld [1]%lld [0]%lld",
                         m_i4VluCnt, h[6], h[5], h[4], h[3], h[2], h[1], h[0]);
    }
    return 0;
  }
  const int64_t th = getThreshold(value, pct, 0, minTh);
  int32_t cnt = 0;
  // While AE is not stable no sample matches, so the result is 1 only when m is 0 or less.
  if (m_i4IsAEStable != 0) {
    for (int32_t i = 1; i <= n; ++i) {
      if (Abs64(value - m_i8VluHist[i]) < th) ++cnt;
    }
  }
  const int32_t need = m < n ? m : n;
  const int32_t ret = cnt >= need ? 1 : 0;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[ret]%d [cnt]%d [6]%lld [5]%lld [4]%lld [3]%lld [2]%lld [1]%lld[0]%lld [TH]%lld [StableCnt]%d\n",
                       ret, m_i4VluCnt, h[6], h[5], h[4], h[3], h[2], h[1], h[0], static_cast<long long>(th), cnt);
  }
  return ret;
}

// Per-frame scene-change decision. It collects a stable vote and a change vote from each source,
// packs them into the two masks, and publishes the overall stable and change flags. It returns 1
// on the stable frame at which a change is confirmed and references are re-captured. run == 0
// instead resets every query, counter and reference and returns 0.
int32_t AfcAlgo::isSceneChange(int32_t run) {
  AF_OUTPUT_T& o = m_sAFOutput;
  if (run == 0) {
    // The gyro reference is 0 rather than missing, so gyro change is measured against zero
    // magnitude from the first frame.
    m_i8GyroRef = 0;
    resetVluChangeQuery(m_sGyroChg);
    resetVluStableQuery(m_sGyroStb);
    for (int a = 0; a < 3; ++a) {
      resetVluChangeQuery(m_sAcceChg[a]);
      resetVluStableQuery(m_sAcceStb[a]);
      // Accelerometer change stays off until the first reference capture fills these.
      m_i8AcceRef[a] = AF_MISSING_REF;
    }
    m_i4ExpDiffSum = 0;
    memset(m_i8WinRef, 0, sizeof(m_i8WinRef));
    m_i4ExpRef = m_i4CurBV;
    m_i4GsStbCnt = 0;
    m_i4GsChgCnt = 0;
    m_i4FvStbCnt = 0;
    m_i4FvChgCnt = 0;
    memset(m_u4PrevProfile, 0, sizeof(m_u4PrevProfile));
    m_i4HistChgCnt = 0;
    m_i4HistStbCnt = 0;
    m_i4PdRefPos = AF_MISSING_REF;
    resetVluChangeQuery(m_sPdChg);
    m_i4LdRefTarget = m_i4HbLdDac;
    // The LD confidence class is 80 for a confident reading inside the range limit, missing beyond
    // the limit, and 20 otherwise.
    if (m_i4HbLdConf == 80 && m_i4HbLdDist > 0 && m_i4HbLdDist < m_i4LdRangeLimit) m_i4LdRefConf = 80;
    else if (m_i4HbLdDist > m_i4LdRangeLimit) m_i4LdRefConf = AF_MISSING_REF;
    else m_i4LdRefConf = 20;
    resetVluChangeQuery(m_sLdChg);
    resetVluChangeQuery(m_sLdConfChg);
    resetVluStableQuery(m_sLdStb);
    m_i4SdRefPos = AF_MISSING_REF;
    resetVluChangeQuery(m_sSdChg);
    // Pending forces a reference capture on the first stable frame even when nothing changed.
    m_i4SceneRefPending = 1;
    // All 24 low bits are set in the stable mask and none in the change mask.
    m_u4SceneStbMask = 16777215u;
    m_u4SceneChgMask = 0;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_R: return %d , [reset]", 0);
    return 0;
  }
  // References are refreshed on a BV reset or on the frame the state machine enters monitor.
  if (m_i4BvReset != 0 || (m_i4AFState == AF_STATE_MONITOR && m_i4PrevVafcState != AF_STATE_MONITOR)) {
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_D: IsResetBv %d, Status %d->%d\n", m_i4BvReset,
                         m_i4PrevVafcState, m_i4AFState);
    }
    updateScenceChangeReference();
  }
  const int32_t wn = m_i4SceWinNum < 0 ? 0 : (m_i4SceWinNum > AF_SCEWIN_MAX ? AF_SCEWIN_MAX : m_i4SceWinNum);
  const AF_SCENE_THR_T& t = m_sSceneThr;
  // Exposure normalisation rescales this frame's window sums in place. Every later comparison, and
  // the m_i8WinLast values stored at the end, therefore use the rescaled sums. The unit is clamped
  // to 1..100 so the division is defined; a difference of 20 with unit 10 gives getTwoHat an
  // argument of -20.
  if (t.i4ExpNorm != 0) {
    m_i4ExpDiffSum = m_i4CurBV - m_i4ExpRef;
    m_i4ExpUnit = clipValue(m_i4ExpUnit, 1, 100);
    const float ratio = getTwoHat((-10 * m_i4ExpDiffSum) / m_i4ExpUnit, 100);
    for (int32_t w = 0; w < wn; ++w) {
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_D: nGSdbg oGRB= ( %lld, %lld, %lld )",
                           static_cast<long long>(m_sSceWin.u8GSum[w]), static_cast<long long>(m_sSceWin.u8RSum[w]),
                           static_cast<long long>(m_sSceWin.u8BSum[w]));
      }
      // A large ratio on a large sum leaves the 64-bit range: it saturates.
      auto scale = [ratio](auto& sum) {
        sum = static_cast<uint64_t>(
            SaturatingTruncate<int64_t>(ratio * static_cast<float>(static_cast<int64_t>(sum))));
      };
      scale(m_sSceWin.u8GSum[w]);
      scale(m_sSceWin.u8RSum[w]);
      scale(m_sSceWin.u8BSum[w]);
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "-> accuDBV= %d(%d-%d), ratio= %.3f, nGRB= ( %lld, %lld, %lld )\n",
                           m_i4ExpDiffSum, m_i4CurBV, m_i4ExpRef, static_cast<double>(ratio),
                           static_cast<long long>(m_sSceWin.u8GSum[w]), static_cast<long long>(m_sSceWin.u8RSum[w]),
                           static_cast<long long>(m_sSceWin.u8BSum[w]));
      }
    }
  }
  int32_t* v = m_i4Votes;
  // During hybrid tracking (states 10 and 11), the stable run lengths come from
  // m_sHbParam.i4StbCnt: index 4 gyro, 3 accelerometer, 2 histogram, 1 colour sums, 0 focus
  // values.
  const bool hbTrack = m_i4HbMode > 0 && (m_i4AFState == 10 || m_i4AFState == 11);
  // Gyro and accelerometer stable queries advance only in monitor state or hybrid mode; otherwise
  // an enabled sensor votes unstable.
  const bool stbRun = m_i4AFState == AF_STATE_MONITOR || m_i4HbMode > 0;
  // Gyro.
  v[kGyroStb] = 1;
  v[kGyroChg] = 0;
  const AF_SCENEPARAMETERS_T& gp = m_sSceneGyro;
  if (gp.i4Enable != 0 && m_u4GyroScale != 0) {
    const int64_t mag = static_cast<int64_t>(m_u8GyroMag);
    if (m_i8GyroRef != AF_MISSING_REF) {
      m_sGyroChg.i8Ref = m_i8GyroRef;
      m_sGyroChg.i8Cur = mag;
      m_sGyroChg.i8Thr = gp.i4ChgThr;
      m_sGyroChg.i4Limit = decodeCount(gp.i4ChgCnt, gp.i4ChgCntMode);
      v[kGyroChg] = isVluChangeQuery(m_sGyroChg);
    }
    v[kGyroStb] = 0;
    if (stbRun) {
      // Past samples are rewritten to 0 below the stable threshold and to 5000 otherwise. With the
      // minimum equal to the window, the gyro is stable only when every past sample was below the
      // threshold and the current magnitude is within it of 0. Example: threshold 20, history 15
      // and 30 becomes 0 and 5000, so one entry fails.
      for (int i = 0; i < 50; ++i) m_sGyroStb.i8Hist[i] = m_sGyroStb.i8Hist[i] < gp.i4StbThr ? 0 : 5000;
      m_sGyroStb.i8Cur = mag;
      m_sGyroStb.i8Thr = gp.i4StbThr;
      m_sGyroStb.i4Win = hbTrack ? m_sHbParam.i4StbCnt[4] : decodeCount(gp.i4StbCnt, gp.i4StbCntMode);
      m_sGyroStb.i4Min = m_sGyroStb.i4Win;
      v[kGyroStb] = isVluStableQuery(m_sGyroStb);
    }
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_D: GYRO (ref,cur,stb) (%lld,%lld,%lld) TH[%d/%d] Cnt[%d(%d)/%d(%d)] ",
                         static_cast<long long>(m_i8GyroRef), static_cast<long long>(mag),
                         static_cast<long long>(m_sGyroStb.i8Mean), gp.i4ChgThr, gp.i4StbThr, m_sGyroChg.i4Cnt,
                         m_sGyroChg.i4Limit, m_sGyroStb.i4Matches, m_sGyroStb.i4Win);
    }
  }
  // Accelerometer.
  v[kAcceStb] = 1;
  v[kAcceChg] = 0;
  const AF_SCENEPARAMETERS_T& ap = m_sSceneAcce;
  // Each axis runs its own queries; any axis change sets the change vote, and every axis must be
  // stable for the stable vote.
  if (ap.i4Enable != 0 && m_u4AcceScale != 0) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "ACCE (ref,cur,stb) ");
    const int32_t axis[3] = {m_i4AcceX, m_i4AcceY, m_i4AcceZ};
    int32_t anyChg = 0;
    int32_t allStb = 1;
    for (int a = 0; a < 3; ++a) {
      if (m_i8AcceRef[a] != AF_MISSING_REF) {
        m_sAcceChg[a].i8Ref = m_i8AcceRef[a];
        m_sAcceChg[a].i8Cur = axis[a];
        m_sAcceChg[a].i8Thr = ap.i4ChgThr;
        m_sAcceChg[a].i4Limit = decodeCount(ap.i4ChgCnt, ap.i4ChgCntMode);
        if (isVluChangeQuery(m_sAcceChg[a]) != 0) anyChg = 1;
      }
      int32_t s = 0;
      if (stbRun) {
        m_sAcceStb[a].i8Cur = axis[a];
        m_sAcceStb[a].i8Thr = ap.i4StbThr;
        m_sAcceStb[a].i4Win = hbTrack ? m_sHbParam.i4StbCnt[3] : decodeCount(ap.i4StbCnt, ap.i4StbCntMode);
        m_sAcceStb[a].i4Min = m_sAcceStb[a].i4Win;
        s = isVluStableQuery(m_sAcceStb[a]);
      }
      if (s == 0) allStb = 0;
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[%d] (%lld,%lld,%lld)[%d(%d)/%d(%d)] ", a,
                           static_cast<long long>(m_i8AcceRef[a]), static_cast<long long>(axis[a]),
                           static_cast<long long>(m_sAcceStb[a].i8Mean), m_sAcceChg[a].i4Cnt, m_sAcceChg[a].i4Limit,
                           m_sAcceStb[a].i4Matches, m_sAcceStb[a].i4Win);
      }
    }
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "TH[%d/%d] ", ap.i4ChgThr, ap.i4StbThr);
    v[kAcceChg] = anyChg;
    v[kAcceStb] = allStb;
  }
  // Green histogram.
  v[kHistStb] = 1;
  v[kHistChg] = 0;
  // The profile correlation is taken in thousandths. A low value advances the change run and
  // breaks the stable run; a high value advances the stable run and clears an unlatched change
  // run. Both runs saturate at their counts. Example: correlation 0.912 gives r 912; with
  // thresholds 900 and 950 the stable run resets and the change run is untouched.
  if (t.i4HistChgCnt >= 1 && t.i4HistStbCnt >= 1) {
    const int32_t stbCnt = hbTrack ? m_sHbParam.i4StbCnt[2] : t.i4HistStbCnt;
    const int32_t r = static_cast<int32_t>(m_fProfileCorr * 1000.0f);
    if (r < t.i4HistChgThr) {
      m_i4HistChgCnt = m_i4HistChgCnt + 1 < t.i4HistChgCnt ? m_i4HistChgCnt + 1 : t.i4HistChgCnt;
      m_i4HistStbCnt = 0;
    }
    v[kHistChg] = m_i4HistChgCnt >= t.i4HistChgCnt ? 1 : 0;
    if (r > t.i4HistStbThr) {
      m_i4HistStbCnt = m_i4HistStbCnt + 1 < stbCnt ? m_i4HistStbCnt + 1 : stbCnt;
      // A change run that reached its count stays latched until references are captured.
      if (m_i4HistChgCnt < t.i4HistChgCnt) m_i4HistChgCnt = 0;
    } else {
      m_i4HistStbCnt = 0;
    }
    v[kHistStb] = m_i4HistStbCnt >= stbCnt ? 1 : 0;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_D: GHIST r:%4d TH[%d/%d] Cnt[%d(%d)/%d(%d)]\n", r,
                         t.i4HistChgThr, t.i4HistStbThr, m_i4HistChgCnt, t.i4HistChgCnt, m_i4HistStbCnt, stbCnt);
    }
  }
  // Exposure.
  int32_t aeStb = 1;
  int32_t aeChg = 0;
  // Exposure votes only when exposure detection is on: stable exactly when AE reports 1, changed
  // otherwise.
  if (t.i4ExpDet != 0) {
    aeStb = m_i4IsAEStable == 1 ? 1 : 0;
    aeChg = aeStb ? 0 : 1;
  }
  // Distance sources.
  int32_t pdTarget = 0;
  int32_t pdConf = 0;
  // Out-of-range PD sub-windows feed target 0 and confidence 0.
  if (m_i4HbPdSubWin >= 0 && m_i4HbPdSubWin < AF_PD_WIN_MAX) {
    pdTarget = m_i4HbPdDac;
    pdConf = m_i4HbPdConf;
  }
  // Each distance source writes its flags straight into the hybrid members that feed the masks
  // below.
  isPDChange(pdTarget, pdConf, m_i4HbIsUpdate, m_i4HbPdChg, m_i4HbPdStb);
  isLDChange(m_i4HbLdDac, m_i4HbLdChg, m_i4HbLdStb);
  isSDChange(m_i4HbSdDac, static_cast<uint32_t>(m_i4SdStatus), m_i4HbSdChg);
  // Focus values.
  v[kFvStb] = 1;
  v[kFvChg] = 0;
  v[kFvLong] = 1;
  if (t.i4FvChgCnt >= 1 && t.i4FvStbCnt >= 1) {
    v[kFvChg] = isMZFVChg();
    v[kFvStb] = isMZFVStable(hbTrack ? m_sHbParam.i4StbCnt[0] : t.i4FvStbCnt);
    // The long-stable flag is set once the focus-value stable run has reached i4SStable frames.
    v[kFvLong] = m_sHbParam.i4SStable <= m_i4FvStbCnt ? 1 : 0;
  }
  // Colour sums.
  v[kGsStb] = 1;
  v[kGsChg] = 0;
  if (t.i4GsChgCnt >= 1 && t.i4GsStbCnt >= 1) {
    v[kGsChg] = isMZRGBSumChg();
    v[kGsStb] = isMZRGBSumStable(hbTrack ? m_sHbParam.i4StbCnt[1] : t.i4GsStbCnt);
  }
  const int32_t cur = getCurPos();
  // When LD assist is configured, the lens within the LD change threshold of the LD target, or a
  // low-confidence stable LD, clears the image-based change votes.
  if (m_sSceneLD.i4Enable != 0 && m_sSceneLD.i4ChgWord != 0) {
    const bool bypass = llabs(static_cast<int64_t>(cur) - m_i4HbLdDac) < m_sSceneLD.i4ChgThr ||
                        (m_i4HbLdConf < 80 && m_i4HbLdStb != 0);
    if (bypass) {
      v[kGsChg] = 0;
      v[kHistChg] = 0;
      v[kFvChg] = 0;
    }
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_D: HBAssist LD bypass %d (%d -> %d) GS %d, GHist %d, FV %d\n",
                         bypass ? 1 : 0, cur, m_i4HbLdDac, v[kGsChg], v[kHistChg], v[kFvChg]);
    }
  }
  // A stable PD target within the PD stable threshold of the lens also clears the gyro and
  // accelerometer change votes.
  if (m_sScenePD.i4Enable != 0 && m_sScenePD.i4ChgWord != 0 && m_i4HbPdStb != 0) {
    const bool bypass = llabs(static_cast<int64_t>(cur) - pdTarget) < m_sScenePD.i4StbThr;
    if (bypass) {
      v[kGsChg] = 0;
      v[kHistChg] = 0;
      v[kFvChg] = 0;
      v[kGyroChg] = 0;
      v[kAcceChg] = 0;
    }
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "SCD_D: HBAssist PD bypass %d (%d -> %d) GS %d, GHist %d, FV %d, Gyro %d, Acce %d\n",
                         bypass ? 1 : 0, cur, pdTarget, v[kGsChg], v[kHistChg], v[kFvChg], v[kGyroChg], v[kAcceChg]);
    }
  }
  // Bits from 8 down to 0 are AE, PD, LD, SD, gyro, accelerometer, histogram, colour sums and
  // focus values. A change in focus values alone gives mask 1; one in AE alone gives 256.
  const int32_t chgBits[9] = {aeChg, m_i4HbPdChg, m_i4HbLdChg, m_i4HbSdChg, v[kGyroChg], v[kAcceChg], v[kHistChg], v[kGsChg], v[kFvChg]};
  const int32_t stbBits[9] = {aeStb, m_i4HbPdStb, m_i4HbLdStb, m_i4HbSdStb, v[kGyroStb], v[kAcceStb], v[kHistStb], v[kGsStb], v[kFvStb]};
  m_u4SceneChgMask = 0;
  m_u4SceneStbMask = 0;
  for (int b = 0; b < 9; ++b) {
    m_u4SceneChgMask |= static_cast<uint32_t>(chgBits[b] != 0) << (8 - b);
    m_u4SceneStbMask |= static_cast<uint32_t>(stbBits[b] != 0) << (8 - b);
  }
  // Overall stability ignores the PD, LD and SD stable flags, and overall change ignores the AE
  // change flag; both flags still appear in the masks.
  const int32_t stable = (aeStb && v[kFvStb] && v[kGyroStb] && v[kAcceStb] && v[kHistStb] && v[kGsStb]) ? 1 : 0;
  const int32_t change = (v[kFvChg] || v[kGsChg] || v[kHistChg] || v[kAcceChg] || v[kGyroChg] || m_i4HbPdChg ||
                          m_i4HbLdChg || m_i4HbSdChg)
                             ? 1
                             : 0;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "SCD_D: chg/stb[%d/%d], GYRO[%d/%d] ACCE[%d/%d] HIST[%d/%d] GSum[%d/%d] FV[%d/%d] AE[%d/%d] "
                       "PD[%d/%d] LD[%d/%d] GSCounter[%d(%d)/%d(%d)] FVCounter[%d(%d)/%d(%d)]hb chg(%d %d%d%d%d "
                       "%d%d%d%d) stb(%d %d%d%d%d %d%d%d%d)\n",
                       change, stable, v[kGyroChg], v[kGyroStb], v[kAcceChg], v[kAcceStb], v[kHistChg], v[kHistStb],
                       v[kGsChg], v[kGsStb], v[kFvChg], v[kFvStb], aeChg, aeStb, m_i4HbPdChg, m_i4HbPdStb, m_i4HbLdChg,
                       m_i4HbLdStb, m_i4GsChgCnt, t.i4GsChgCnt, m_i4GsStbCnt, t.i4GsStbCnt, m_i4FvChgCnt,
                       t.i4FvChgCnt, m_i4FvStbCnt, t.i4FvStbCnt, chgBits[0], chgBits[1], chgBits[2], chgBits[3],
                       chgBits[4], chgBits[5], chgBits[6], chgBits[7], chgBits[8], stbBits[0], stbBits[1], stbBits[2],
                       stbBits[3], stbBits[4], stbBits[5], stbBits[6], stbBits[7], stbBits[8]);
  }
  // The last-frame values are stored after all votes, so the next frame's stable tests compare
  // against this frame.
  for (int32_t w = 0; w < wn; ++w) {
    m_i8WinLast[0][w] = static_cast<int64_t>(m_sSceWin.u8GSum[w]);
    m_i8WinLast[1][w] = static_cast<int64_t>(m_sSceWin.u8RSum[w]);
    m_i8WinLast[2][w] = static_cast<int64_t>(m_sSceWin.u8BSum[w]);
    m_i8WinLast[3][w] = static_cast<int64_t>(m_sSceWin.u8Fv1[w]);
  }
  // The output's flag field receives the stable vote and its result field the change vote.
  o.i4SceneChgFlag = stable;
  o.i4SceneChgResult = change;
  // A laser change that has settled moves the LD reference to the mean of the stable history,
  // reclassifies its confidence by the reset rule, and restarts both LD change queries.
  if (m_i4HbLdChg != 0 && m_i4HbLdStb != 0) {
    m_i4LdRefTarget = SaturatingCast<int32_t>(m_sLdStb.i8Mean);
    if (m_i4HbLdConf == 80 && m_i4HbLdDist > 0 && m_i4HbLdDist < m_i4LdRangeLimit) m_i4LdRefConf = 80;
    else if (m_i4HbLdDist > m_i4LdRangeLimit) m_i4LdRefConf = AF_MISSING_REF;
    else m_i4LdRefConf = 20;
    resetVluChangeQuery(m_sLdChg);
    resetVluChangeQuery(m_sLdConfChg);
  }
  int32_t ret = 0;
  // References are captured on a stable frame that has a change or has a capture pending. A
  // changed frame keeps pending set, so the next stable frame captures again; a change-free
  // capture clears it.
  if (stable != 0 && (change != 0 || m_i4SceneRefPending != 0)) {
    m_i8GyroRef = 0;
    m_i4PdRefPos = cur;
    m_i4SdRefPos = cur;
    const int32_t axis[3] = {m_i4AcceX, m_i4AcceY, m_i4AcceZ};
    for (int a = 0; a < 3; ++a) {
      // An axis takes its stable mean as reference when its last stable query succeeded, and its
      // raw reading otherwise.
      m_i8AcceRef[a] = m_sAcceStb[a].i4Result != 0 ? m_sAcceStb[a].i8Mean : axis[a];
      resetVluChangeQuery(m_sAcceChg[a]);
    }
    resetVluChangeQuery(m_sGyroChg);
    resetVluChangeQuery(m_sPdChg);
    resetVluChangeQuery(m_sSdChg);
    m_i4HistChgCnt = 0;
    m_i4SceneRefPending = change != 0 ? 1 : 0;
    ret = change != 0 ? 1 : 0;
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_R: return %d , %d %d %d , hb %d\n", ret, change, stable,
                       m_i4SceneRefPending, 0);
  }
  return ret;
}

}  // namespace NS3A
