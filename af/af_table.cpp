// Autofocus object: focus table, search start and module calibration data.

#include <string.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

// Builds the working focus table (m_i4TblPos, m_i4TblNum) that a contrast search steps through,
// and picks the entry and direction the search starts with. prepareSearchTable fills the table
// from a fixed test pattern or from tuning positions plus offsets. It may resample the table by
// frame time through regenAfTable, then sets m_i4LBound and m_i4RBound from its two ends.
// getStartIdx and getSeekDir read that table and those bounds, so they follow it. calAFtable and
// updateAFtableBoundary rewrite the tuning table from calibration codes, which the next
// fillTuningTable then uses.
#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

// Clamps into 0..max: −3 gives 0, and 45 with max 30 gives 30.
int32_t ClampCount(int32_t n, int32_t max) { return n < 0 ? 0 : (n > max ? max : n); }

}  // namespace

// Writes thirty entries two codes apart, from centre − 30 to centre + 28, each clipped to 0..1023.
// Centre 500 gives 470, 472 … 528; centre 10 makes the first eleven entries 0.
void AfcAlgo::fillScanTable(int32_t centre) {
  m_i4TblNum = 30;
  for (int32_t i = 0; i < 30; ++i) {
    m_i4TblPos[i] = clipValue(SaturatingCast<int32_t>(static_cast<int64_t>(centre) - 30 + 2 * i), 0, 1023);
  }
}

// Fills the table with base plus each tuning position and returns base. Base is the tuning offset,
// plus the posture offset while m_i4PostureComp is set: offset 200, posture 15 and positions 0, 20
// give 215, 235. A negative tuning count yields an empty table.
int64_t AfcAlgo::fillTuningTable() {
  const NVRAM_AF_COEF& c = m_sAF_Coef;
  // The tuning table holds at most 30 entries.
  const int32_t n = ClampCount(c.sTABLE.i4NormalNum, 30);
  m_i4TblNum = n;
  const int64_t base = static_cast<int64_t>(c.i4Offset) + (m_i4PostureComp != 0 ? m_i4PostureOffset : 0);
  for (int32_t i = 0; i < n; ++i) m_i4TblPos[i] = SaturatingCast<int32_t>(base + c.sTABLE.i4Pos[i]);
  return base;
}

void AfcAlgo::boundsFromTable() {
  // The search range is the span of the working table.
  if (m_i4TblNum > 0) {
    m_i4LBound = m_i4TblPos[0];
    m_i4RBound = m_i4TblPos[m_i4TblNum - 1];
  }
}

void AfcAlgo::appendTableDebug(bool logEach) {
  const int32_t n = m_i4TblNum < 0 ? 0 : (m_i4TblNum > AF_CURVE_MAX ? AF_CURVE_MAX : m_i4TblNum);
  for (int32_t i = 0; i < n; ++i) {
    AFDebug(90, static_cast<uint32_t>(m_i4TblPos[i]), 1);
    if (logEach && m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%d ", m_i4TblPos[i]);
  }
}

// The value left in code tells which case built the table; runVideoAFC_Prepare records it in the
// search-start tag.
void AfcAlgo::prepareSearchTable(int32_t& code) {
  if (m_i4DbgScanProp == 1) {
    // The fixed test table around the last target.
    fillScanTable(m_i4TargetPos);
    code = 77777;
    boundsFromTable();
    return;
  }
  // Recomputed only with calibration on and a stored infinity code; otherwise the earlier value
  // stays, unless calibration is off and the branch below zeroes it.
  if (m_i4ThermalCaliOn != 0 && m_i4ThermalOtpInf > 0) m_i4ThermalOffset = ThermalCalibPos();
  const int64_t base = fillTuningTable();
  if (m_i4ThermalCaliOn != 0) {
    // The thermal offset is not added to the table here. It is only limited so that base plus the
    // offset stays at or above 0: base 40 with −60 becomes −40.
    if (base + m_i4ThermalOffset < 0) m_i4ThermalOffset = SaturatingCast<int32_t>(-base);
  } else {
    m_i4ThermalOffset = 0;
  }
  // code is 99999 without posture compensation and 88888 when m_u4AcceScale is 0. Otherwise it is
  // the posture offset, with a negative one stored as 10000 minus it so its sign survives: −25
  // gives 10025.
  if (m_i4PostureComp == 0) {
    code = 99999;
  } else if (m_u4AcceScale == 0) {
    code = 88888;
  } else {
    code = m_i4PostureOffset < 0 ? SaturatingSub(10000, m_i4PostureOffset) : m_i4PostureOffset;
  }
  // Remapping comes before the bounds are set, so the bounds span the shortened table.
  if (m_i4FpsRemap != 0) regenAfTable(m_i4FrameTime);
  boundsFromTable();
}

// Resamples the table into fewer, evenly spread entries. Set 0 applies when i4FpsThres[0] ×
// frameTime ≥ 1000, otherwise set 1 under the same test. Its i4TableRemapPt is the percentage of
// entries kept, with at least 4 kept, so 50 of 30 keeps 15. Its i4TableClipPt is the number of
// entries dropped from the end. Any failed check keeps the table as it is.
void AfcAlgo::regenAfTable(int32_t frameTime) {
  const int32_t n = m_i4TblNum;
  int32_t remapN = n;
  int32_t clip = 0;
  int32_t set = -1;
  const int64_t ft = frameTime;
  if (static_cast<int64_t>(m_sNVRAM.i4FpsThres[0]) * ft >= 1000) {
    set = 0;
  } else if (static_cast<int64_t>(m_sNVRAM.i4FpsThres[1]) * ft >= 1000) {
    set = 1;
  }
  if (set >= 0 && static_cast<int64_t>(m_sNVRAM.i4TableRemapPt[set]) * n >= 400) {
    remapN = SaturatingCast<int32_t>(static_cast<int64_t>(m_sNVRAM.i4TableRemapPt[set]) * n / 100);
    clip = m_sNVRAM.i4TableClipPt[set];
  }
  // A clip below 0 or a remap above the table would index outside it.
  if (remapN < 3 || clip < 0 || static_cast<int64_t>(n) - clip < remapN || (remapN == n && clip == 0)) {
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "[Speed] remapN %d clipN %d frameT %d Num %d. AF table remap failed ; Use org table.", remapN,
                         clip, frameTime, n);
    }
    return;
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Speed] org table size %d\n", n);
    for (int32_t i = 0; i < n; ++i) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Speed] tbl[%d] %d\n", i, m_i4TblPos[i]);
  }
  // The copy is needed because new entries overwrite positions whose original values later
  // intervals still read.
  int32_t org[AF_CURVE_MAX];
  memcpy(org, m_i4TblPos, sizeof(org));
  // Gives one new interval in thousandths of an original one, since the new table spans original
  // indices 0..n−1−clip in remapN−1 parts. For n 30, clip 2 and remapN 15 this is 27000 / 14 =
  // 1928. Because remapN ≤ n − clip, step is at least 1000, so an original interval holds at most
  // one new entry.
  const int64_t step = static_cast<int64_t>(n - 1 - clip) * 1000 / (remapN - 1);
  int64_t p = 0;
  int64_t a = 0;
  int32_t k = 1;
  // p is the thousandths of the current new interval covered so far, and a is the distance they
  // add. An original interval that does not complete the new one adds all of d. One that does
  // places the next entry at the previous entry plus a plus the missing fraction of d, and its
  // rest opens the next interval. With step 1928, entry 1 = entry 0 + d1 + d2 × 928 / 1000,
  // leaving p at 72. Entry 0 keeps its value.
  for (int32_t j = 1; j < n && k < remapN; ++j) {
    const int64_t d = static_cast<int64_t>(org[j]) - org[j - 1];
    if (p + 1000 < step) {
      a += d;
      p += 1000;
    } else {
      m_i4TblPos[k] = SaturatingCast<int32_t>(m_i4TblPos[k - 1] + a + d * (step - p) / 1000);
      ++k;
      p = 1000 - (step - p);
      a = d * p / 1000;
    }
  }
  // Pinning the end to the last kept original entry stops rounding from drifting it.
  m_i4TblPos[remapN - 1] = org[n - 1 - clip];
  m_i4TblNum = remapN;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Speed] remap table size %d (clip %d frameTime %d)\n", remapN,
                       clip, frameTime);
    for (int32_t i = 0; i < remapN; ++i) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Speed] tbl[%d] %d\n", i, m_i4TblPos[i]);
    }
  }
}

// Without m_i4StartBound, the index comes from the interval [entry i, entry i+1) that holds
// m_i4StepPos: i for direction 1, otherwise i + 1, and the last matching interval wins. A position
// on the last entry gives the last index, and no match keeps idx. The result is clamped into the
// table, or 0 when it is empty. Entries 100, 120, 140 with position 125 give 1 or 2.
// runVideoAFC_Prepare then moves one entry along the direction, so the first step goes to 140 for
// direction 1 and to 120 for −1.
int32_t AfcAlgo::getStartIdx(int32_t idx, int32_t n) {
  if (m_i4StartBound != 0) return getStartIdxCus(idx, n);
  const int32_t cnt = m_i4TblNum;
  int32_t r = idx;
  bool found = false;
  for (int32_t i = 0; i + 1 < cnt; ++i) {
    if (m_i4TblPos[i] <= m_i4StepPos && m_i4StepPos < m_i4TblPos[i + 1]) {
      r = m_i4AFDir == 1 ? i : i + 1;
      found = true;
    }
  }
  if (!found && cnt > 0 && m_i4StepPos == m_i4TblPos[cnt - 1]) r = cnt - 1;
  if (r > cnt - 1) r = cnt - 1;
  if (r < 0) r = 0;
  return r;
}

// Takes the range from i4StartCamTAF when m_eAFMode is 1, else from i4StartCamCAF. Range −1 starts
// below the first entry. A positive range starts beyond the end the search heads for when idx lies
// within range entries of it. m_eAFMode 4 starts beyond the last entry. Starting beyond an end
// turns the direction back into the table, sets the index one past that end, and puts the step
// position one interval out, kept in the lens range: entries 100, 120 give 80. This overrides the
// caller's direction and step position.
int32_t AfcAlgo::getStartIdxCus(int32_t idx, int32_t n) {
  const int32_t range = m_eAFMode == 1 ? m_sNVRAM.i4StartCamTAF : m_sNVRAM.i4StartCamCAF;
  n = ClampCount(n, m_i4TblNum);
  int32_t start = idx;
  int32_t jump = 0;  // -1 to the first entry, +1 to the last
  if (range == -1) {
    start = 0;
    jump = -1;
  } else if (range >= 1) {
    if (idx > n - 1 - range && m_i4AFDir == 1) {
      start = n - 1;
      jump = 1;
    } else if (idx < range && m_i4AFDir == -1) {
      start = 0;
      jump = -1;
    }
  }
  if (m_eAFMode == 4) {
    start = n - 1;
    jump = 1;
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Speed] startIdx %d startDir %d, orgIdx %d/%d range %d\n", start,
                       m_i4AFDir, idx, n, range);
  }
  // Extrapolating a step outside the table needs two entries.
  if (jump == -1 && n >= 2) {
    m_i4TblIdx = -1;
    m_i4AFDir = 1;
    const int32_t p = SaturatingCast<int32_t>(2 * static_cast<int64_t>(m_i4TblPos[0]) - m_i4TblPos[1]);
    m_i4StepPos = p > m_i4LensLower ? p : m_i4LensLower;
  } else if (jump == 1 && n >= 2) {
    m_i4AFDir = -1;
    m_i4TblIdx = m_i4TblNum;
    const int32_t p =
        SaturatingCast<int32_t>(2 * static_cast<int64_t>(m_i4TblPos[n - 1]) - m_i4TblPos[n - 2]);
    m_i4StepPos = p < m_i4LensUpper ? p : m_i4LensUpper;
  } else {
    m_i4TblIdx = start < 0 ? 0 : start;
  }
  return m_i4TblIdx;
}

// Default rule: at a bound the search moves away from it, and elsewhere it turns opposite to dir.
// Values of dir other than ±1 pass through unchanged. Hybrid mode instead points at the hybrid
// target, giving −1 when the target equals pos.
int32_t AfcAlgo::getSeekDir(int32_t pos, int32_t dir) {
  if (m_i4DirSelect != 0) return getSeekDirCus(pos, dir);
  int32_t r = dir;
  if (dir == -1) r = pos == m_i4RBound ? -1 : 1;
  else if (dir == 1) r = pos == m_i4LBound ? 1 : -1;
  if (m_i4HbMode >= 1) {
    r = m_sHbTarget.i4Pos > pos ? 1 : -1;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Prepare] direction by hybrid. %d -> %d, dir %d, conf %d", pos,
                         m_sHbTarget.i4Pos, r, m_sHbTarget.i4Conf);
    }
  }
  return r;
}

// Takes the index of the nearest entry, with ties going to the lower one; a pos in no interval,
// the last entry included, gives 0. That index as a percentage of the count (15 of 30 gives 50)
// selects i4InfDir up to i4RatioInf, i4MidDir below i4RatioMac, and i4MacDir otherwise. A type of
// 1 or −1 is the result itself, 2 applies getSeekDir's bound rule, and any other type keeps dir.
int32_t AfcAlgo::getSeekDirCus(int32_t pos, int32_t dir) {
  const int32_t cnt = m_i4TblNum;
  int32_t idx = 0;
  for (int32_t i = 0; i + 1 < cnt; ++i) {
    if (m_i4TblPos[i] <= pos && pos < m_i4TblPos[i + 1]) {
      idx = (static_cast<int64_t>(m_i4TblPos[i + 1]) - pos < static_cast<int64_t>(pos) - m_i4TblPos[i])
                ? i + 1
                : i;
      break;
    }
  }
  const int32_t p = cnt > 0 ? idx * 100 / cnt : 0;
  int32_t type;
  if (p <= m_sNVRAM.i4RatioInf) type = m_sNVRAM.i4InfDir;
  else if (p < m_sNVRAM.i4RatioMac) type = m_sNVRAM.i4MidDir;
  else type = m_sNVRAM.i4MacDir;
  int32_t r = dir;
  if (type == 1) {
    r = 1;
  } else if (type == -1) {
    r = -1;
  } else if (type == 2) {
    if (dir == -1) r = pos == m_i4RBound ? -1 : 1;
    else if (dir == 1) r = pos == m_i4LBound ? 1 : -1;
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Speed] StartPos %d curDir %d curIdx %d P %d DIRTYPE %d desDir %d\n",
                       pos, dir, idx, p, type, r);
  }
  return r;
}

// Rescales the tuning table so the entry at i4InfIdx lands on inf and the entry at n−1−i4MacroTail
// lands on mac. Every gap is scaled by (mac − inf) / anchor span with rounding, then the first
// entry is kept as i4Offset and the rest relative to it. Positions 0, 10, 20, 30, 40 with anchors
// 1 and 3, inf 100 and mac 140 give 80 … 160, stored as offset 80 and positions 0, 20 … 80. Bad
// anchors or a zero span change nothing, m_i4LensCalPos included.
void AfcAlgo::calAFtable(int32_t inf, int32_t mac, NVRAM_AF_COEF& coef) {
  AF_TABLE_T& t = coef.sTABLE;
  const int32_t n = ClampCount(t.i4NormalNum, 30);
  if (m_i4DbgEnable) {
    char line[512];
    int len = snprintf(line, sizeof(line), "[calAFtable]OTP inf %d mac %d  ori table[i4NormalNum]%d [i4Offset]%d [i4Pos]",
                       inf, mac, t.i4NormalNum, coef.i4Offset);
    for (int32_t i = 0; i < n && len > 0 && len < static_cast<int>(sizeof(line)); ++i) {
      len += snprintf(line + len, sizeof(line) - len, "%d ", t.i4Pos[i]);
    }
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%s", line);
  }
  if (n == 0) {
    logCtrlErr(__LINE__, "[calAFtable] Sample num is zero!! \n");
    return;
  }
  const int32_t a = t.i4InfIdx;
  const int32_t m = SaturatingCast<int32_t>(static_cast<int64_t>(n) - 1 - t.i4MacroTail);
  // Anchor indices from tuning must name entries of the table, infinity first.
  if (a < 0 || a >= n || m < 0 || m >= n || a > m) {
    logCtrlErr(__LINE__, "[calAFtable] anchor index inf %d mac %d outside %d entries\n", a, m, n);
    return;
  }
  const int64_t pInf = t.i4Pos[a];
  const int64_t pMac = t.i4Pos[m];
  const int64_t span = pMac - pInf;
  if (span == 0) return;
  const int64_t d = static_cast<int64_t>(mac) - inf;
  const int64_t half = span / 2;
  int64_t w[30];
  for (int32_t i = 0; i < n; ++i) w[i] = t.i4Pos[i];
  w[a] = inf;
  m_i4LensCalPos[0] = inf;
  m_i4LensCalPos[1] = mac;
  // s is the scaled distance from entry 0 to infinity. Gaps below infinity are scaled only if s <
  // inf (20 < 100 in the example), and a step that would go below 0 repeats the entry above
  // instead. Above macro, gaps are scaled only while the scaled last entry, top, stays at or below
  // 1022, and a step reaching 1024 repeats the entry below.
  const int64_t s = ((pInf - t.i4Pos[0]) * d + half) / span;
  for (int32_t k = a - 1; k >= 0; --k) {
    int64_t step = static_cast<int64_t>(t.i4Pos[k + 1]) - t.i4Pos[k];
    if (s < inf) step = (step * d + half) / span;
    w[k] = w[k + 1] - step < 0 ? w[k + 1] : w[k + 1] - step;
  }
  for (int32_t k = a + 1; k < m; ++k) w[k] = w[k - 1] + ((static_cast<int64_t>(t.i4Pos[k]) - t.i4Pos[k - 1]) * d + half) / span;
  w[m] = mac;
  const int64_t top = mac + ((static_cast<int64_t>(t.i4Pos[n - 1]) - pMac) * d + half) / span;
  for (int32_t k = m + 1; k < n; ++k) {
    int64_t step = static_cast<int64_t>(t.i4Pos[k]) - t.i4Pos[k - 1];
    if (top <= 1022) step = (step * d + half) / span;
    w[k] = w[k - 1] + step >= 1024 ? w[k - 1] : w[k - 1] + step;
  }
  coef.i4Offset = SaturatingCast<int32_t>(w[0]);
  for (int32_t k = 0; k < n; ++k) t.i4Pos[k] = SaturatingCast<int32_t>(w[k] - w[0]);
  if (m_i4DbgEnable) {
    char line[512];
    int len = snprintf(line, sizeof(line), "[calAFtable]new table [i4Offset]%d [i4Pos]", coef.i4Offset);
    for (int32_t i = 0; i < n && len > 0 && len < static_cast<int>(sizeof(line)); ++i) {
      len += snprintf(line + len, sizeof(line) - len, "%d ", t.i4Pos[i]);
    }
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%s", line);
  }
}

// mac packs mid × 10000 + macro, so 3000450 gives mid 300 and macro 450. The middle code is kept
// only when m_i4LdOn ≥ 1 and inf ≤ mid ≤ macro. A mac of 0 skips the rescale, sets only the tuning
// offset to inf, and leaves m_i4SyncMac at 0.
int32_t AfcAlgo::updateAFtableBoundary(int32_t inf, int32_t mac) {
  int32_t macro = 0;
  if (mac != 0) {
    const int32_t mid = mac / 10000;
    macro = mac - mid * 10000;
    m_i4OtpMidPos = 0;
    if (m_i4LdOn >= 1) {
      m_i4OtpMidPos = mid;
      if (!(inf <= mid && mid <= macro)) {
        m_i4OtpMidPos = 0;
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[updateAFtableBoundary]Invalid OTP inf %d mac %d mid %d\n",
                             inf, macro, mid);
        }
      } else if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[updateAFtableBoundary]OTP inf %d mac %d mid %d\n", inf,
                           macro, mid);
      }
    }
    calAFtable(inf, macro, m_sNVRAM.sAF_Coef);
  } else {
    m_sNVRAM.sAF_Coef.i4Offset = inf;
  }
  m_sNVRAM.i4InfPos = inf;
  // A positive inf enables the thermal steps in prepareSearchTable and runVideoAFC_MoveToBest.
  m_i4ThermalOtpInf = inf;
  m_i4SyncInf = inf;
  m_i4SyncMac = macro;
  return 0;
}

int32_t AfcAlgo::updateMiddleAFPos(int32_t middle) {
  if (m_eSensorDev == 1) m_i4SyncMid = middle;
  return 0;
}

// Only version 1 with non-null data is read. It takes six values, so data must hold at least six;
// any other call only logs and returns 0.
int32_t AfcAlgo::setOTPInfo(int32_t* data, int32_t ver) {
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[setOTPInfo] start ver %d\n", ver);
  if (ver == 1 && data != nullptr) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[setOTPInfo] data num %d\n", 6);
    for (int i = 0; i < 6; ++i) m_i4LensCalPos[i] = data[i];
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[setOTPInfo] inf %d mac %d infD %d macD %d infU %d macU %d\n",
                         data[0], data[1], data[2], data[3], data[4], data[5]);
    }
    m_i4LensCalValid = 1;
  }
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[setOTPInfo] end ver %d\n", ver);
  return 0;
}

// A non-null record must hold at least 11 bytes.
void AfcAlgo::updateAFOTPInfo(const uint8_t* otpRecord) {
  if (otpRecord == nullptr) return;
  m_i4OtpFlag = static_cast<int32_t>(otpRecord[10]);
}

// closeSearch stores this in hybrid mode: 100 when the second curve found a peak, else 0.
int32_t AfcAlgo::getFvConfidence() { return m_sFvSecond.i4PeakFound == 1 ? 100 : 0; }

int32_t AfcAlgo::getMaxNumFocusAreas() { return 1; }

}  // namespace NS3A
