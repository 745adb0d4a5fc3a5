// Autofocus object: face windows, face history and face-driven triggers.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

// Capacity of the face history in m_sLastFaceArea. checkFDWin shifts entries within this many
// slots, and isFaceChg and isFaceStb clamp their count to it.
constexpr int32_t kHist = 30;

// The detector's angle may be any 32-bit value.
int32_t Orientation(int32_t rip) {
  // Buckets the angle to the nearest of 0, -90 or 90, and anything else to -180. The bounds are
  // strict, so 30 maps to 0, -100 to -90, and 135 (exactly 45 from 90) to -180.
  if (AbsDiff(rip, 0) < 45) return 0;
  if (AbsDiff(rip, -90) < 45) return -90;
  if (AbsDiff(rip, 90) < 45) return 90;
  return -180;
}

// Length of the intersection of [a, a+aw) and [b, b+bw). Ends are summed in 64 bits so they cannot
// wrap. Disjoint or touching spans give 0; for example, a=10, aw=20 against b=25, bw=10 gives
// lo=25, hi=30, result 5.
int64_t Overlap(int32_t a, int32_t aw, int32_t b, int32_t bw) {
  const int64_t lo = a > b ? a : b;
  const int64_t hi = static_cast<int64_t>(a) + aw < static_cast<int64_t>(b) + bw ? static_cast<int64_t>(a) + aw
                                                                                   : static_cast<int64_t>(b) + bw;
  return hi > lo ? hi - lo : 0;
}

// Overlap and areas of a face against a history entry, scaled for the
// percentage tests. Sizes come from the caller and pct from tuning, so the
// products are formed in 128 bits.
struct FaceAreas {
  // I100 is overlap times 100, fa100 and ra100 are the history-entry and reference areas times
  // 100, and faP and raP are those areas times pct. Comparing I100 with faP tests "overlap below
  // pct percent of the area" without any division.
  __int128 I100, fa100, ra100, faP, raP;
};

// Here e is the history entry and ref is the face being compared against it.
FaceAreas ScaledAreas(const AREA_t& ref, const AREA_t& e, int32_t pct) {
  const __int128 I = static_cast<__int128>(Overlap(ref.i4X, ref.i4W, e.i4X, e.i4W)) *
                     Overlap(ref.i4Y, ref.i4H, e.i4Y, e.i4H);
  const __int128 fa = static_cast<__int128>(e.i4W) * e.i4H;
  const __int128 ra = static_cast<__int128>(ref.i4W) * ref.i4H;
  return {I * 100, fa * 100, ra * 100, fa * pct, ra * pct};
}

}  // namespace

// The input is ignored and the call always returns 0; it only logs when debugging is on.
int32_t AfcAlgo::setFDWin(AF_AREA_T area) {
  (void)area;
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FDAF] ERROR: setFDWin not used anymore.\n");
  return 0;
}

int32_t AfcAlgo::extendFDWin(AF_AREA_T& faces) {
  // A nonzero m_i4DbgEnable also turns on logging everywhere in this file. Values 300 to 399 skip
  // frames: with 305, only frames 0, 5, 10 and so on are processed. A skipped frame returns before
  // anything is saved, so m_sFdSaved and m_i4FdNewCnt stay unchanged. With exactly 300, only frame
  // 0 is used.
  const int32_t v = m_i4DbgEnable;
  if (v >= 300 && v <= 399) {
    const int32_t div = v - 300;
    const bool use = div == 0 ? m_i4FrameCount == 0 : m_i4FrameCount % div == 0;
    if (!use) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FDAF][IN] dbg skip\n");
      return 0;
    }
  } else if (v >= 400 && v <= 499) {
    // Values 400 to 499 instead zero the whole face input on the chosen frames, so the rest of the
    // method sees no face.
    const int32_t div = v - 400;
    if (div == 0 ? m_i4FrameCount == 0 : m_i4FrameCount % div == 0) memset(&faces, 0, sizeof(faces));
  }
  const AF_FD_EXT_PARAM_T& ep = m_sFdExtParam;
  bool restored = false;
  // Face persistence runs only when both the word and the tuned timeout are positive. A frame with
  // faces resets the keep counter. An empty frame may reuse the previous faces, either when
  // word[1] is 1 or when the two scores, scaled by 1000, differ by less than 3 with r1 positive.
  if (faces.i4FaceWord[0] > 0 && ep.portTimeout > 0) {
    const AREA_t& r = faces.sRect;
    if (faces.i4Count > 0) {
      m_i4FdKeepCnt = 0;
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FDAF][IN][FD-p] get %d %d %d %d\n", r.i4X, r.i4Y, r.i4W, r.i4H);
      }
    } else {
      const int32_t r1 = SaturatingTruncate<int32_t>(faces.f4Score[1] * 1000.0f);
      const int32_t r0 = SaturatingTruncate<int32_t>(faces.f4Score[0] * 1000.0f);
      // r1 is widened before adding 3 so the sum cannot overflow when r1 saturates.
      if (faces.i4FaceWord[1] == 1 || (r1 > 0 && r0 < static_cast<int64_t>(r1) + 3)) {
        if (m_i4FdKeepCnt < ep.portTimeout) {
          ++m_i4FdKeepCnt;
          // m_sFdSaved is rewritten below on every processed call, so a restored face is saved
          // again. With portTimeout 3, three empty frames in a row are filled in and the fourth is
          // dropped.
          faces = m_sFdSaved;
          restored = true;
          if (m_i4DbgEnable) {
            platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FDAF][IN][FD-p]%d/%d keep %d %d %d %d\n", m_i4FdKeepCnt,
                               ep.portTimeout, faces.sRect.i4X, faces.sRect.i4Y, faces.sRect.i4W, faces.sRect.i4H);
          }
        } else {
          // The counter is pinned at the timeout, so later empty frames keep dropping until a real
          // face resets it.
          m_i4FdKeepCnt = ep.portTimeout;
          if (m_i4DbgEnable) {
            platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FDAF][IN][FD-p]%d/%d drop %d %d %d\n", m_i4FdKeepCnt,
                               ep.portTimeout, faces.i4FaceWord[1], r0, r1);
          }
        }
      } else if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FDAF][IN][FD-p] none %d %d %d %d\n", faces.i4FaceWord[0],
                           faces.i4FaceWord[1], r0, r1);
      }
    }
  }
  if (faces.i4Count >= 1) {
    // A face restored from the saved list keeps its count running towards the timeout.
    if (!restored) m_i4FdKeepCnt = 0;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FDAF][IN] [%d] %d %d %d %d, %d ; Pt %d %d %.3f %.3f\n", 0,
                         faces.sRect.i4X, faces.sRect.i4Y, faces.sRect.i4W, faces.sRect.i4H, faces.sRect.i4Info,
                         faces.i4FaceWord[0], faces.i4FaceWord[1], static_cast<double>(faces.f4Score[0]),
                         static_cast<double>(faces.f4Score[1]));
    }
  }
  // Saved before the window is widened, so m_sFdSaved keeps the detector's raw rectangle.
  // isFDChange reads this copy as its current face.
  m_sFdSaved = faces;
  m_sFdSyncCopy = faces;
  // Capped at 2 and decremented by isFDChange, so a nonzero value means a new face input has
  // arrived since the last check.
  if (m_i4FdNewCnt < 2) ++m_i4FdNewCnt;
  // By default the window is the raw face rectangle; it is widened only when bit 1 of extMode is
  // set.
  m_sFdWin = faces.sRect;
  if (faces.i4Count >= 1 && (ep.extMode & 2) != 0) {
    // The window grows away from the head according to orientation. For upright faces it is twice
    // the width, centred, and three heights downward from the top. For -90 it is three widths to
    // the right, for 90 three widths to the left, and otherwise three heights upward. Example:
    // x=100, y=100, w=40, h=40, upright gives x0=80, ww=80, y0=100, hh=120.
    const int64_t x = faces.sRect.i4X, y = faces.sRect.i4Y, w = faces.sRect.i4W, h = faces.sRect.i4H;
    const int32_t dir = Orientation(faces.i4Rip);
    int64_t x0, y0, ww, hh;
    if (dir == 0) {
      x0 = x - w / 2, ww = 2 * w, y0 = y, hh = 3 * h;
    } else if (dir == -90) {
      x0 = x, ww = 3 * w, y0 = y - h / 2, hh = 2 * h;
    } else if (dir == 90) {
      x0 = x - 2 * w, ww = 3 * w, y0 = y - h / 2, hh = 2 * h;
    } else {
      x0 = x - w / 2, ww = 2 * w, y0 = y - 2 * h, hh = 3 * h;
    }
    const int64_t imgW = m_i4StatW, imgH = m_i4StatH;
    auto clip = [](int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
    // The inclusive corners are kept 32 pixels inside the statistics image, and width and height
    // come from corner minus corner plus 1. With imgW 640, the example above gives l=80, r=159, so
    // the width is 80. A window wholly outside clips to one edge with a size of 1.
    const int64_t l = clip(x0, 32, imgW - 32), r = clip(x0 + ww - 1, 32, imgW - 32);
    const int64_t t = clip(y0, 32, imgH - 32), b = clip(y0 + hh - 1, 32, imgH - 32);
    m_sFdWin.i4X = SaturatingCast<int32_t>(l);
    m_sFdWin.i4Y = SaturatingCast<int32_t>(t);
    m_sFdWin.i4W = SaturatingCast<int32_t>(r - l + 1);
    m_sFdWin.i4H = SaturatingCast<int32_t>(b - t + 1);
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "[FDAF][IN] [LMEXT] %d %d %d %d dir %d <- %d %d %d %d , le(%d %d, %d %d) re(%d %d, %d %d) "
                         "mouth(%d %d, %d %d) cv %d rop %d rip %d\n",
                         m_sFdWin.i4X, m_sFdWin.i4Y, m_sFdWin.i4W, m_sFdWin.i4H, dir, faces.sRect.i4X, faces.sRect.i4Y,
                         faces.sRect.i4W, faces.sRect.i4H, faces.i4LeftEye[0], faces.i4LeftEye[1], faces.i4LeftEye[2],
                         faces.i4LeftEye[3], faces.i4RightEye[0], faces.i4RightEye[1], faces.i4RightEye[2],
                         faces.i4RightEye[3], faces.i4Mouth[0], faces.i4Mouth[1], faces.i4Mouth[2], faces.i4Mouth[3],
                         faces.i4Cv, faces.i4Rop, faces.i4Rip);
    }
  }
  // The caller receives the extended window in faces.sRect, while the saved copies keep the raw
  // rectangle.
  faces.sRect = m_sFdWin;
  return 0;
}

// Pushes the current face onto the front of the history. It is pushed m_i4FdWeight times when a
// face is present and i4Extra is 0, otherwise once. A weight of zero or less leaves the history
// untouched.
int32_t AfcAlgo::checkFDWin() {
  const AF_AREA_T& c = m_sFdCur;
  int32_t n = 1;
  if (c.i4Count > 0 && c.i4Extra == 0) n = m_i4FdWeight;
  if (n <= 0) return 0;
  if (n <= kHist - 1) {
    // Example n=3: entries 0 to 26 move to 3 to 29 and the oldest three are dropped. When n
    // reaches kHist, nothing is kept and every slot is refilled.
    memmove(&m_sLastFaceArea[n], &m_sLastFaceArea[0], sizeof(AREA_t) * static_cast<size_t>(kHist - n));
  }
  const int32_t fill = n > kHist ? kHist : n;
  for (int32_t i = 0; i < fill; ++i) {
    m_sLastFaceArea[i] = c.sRect;
    // Marks the slot as filled. The comparisons stop at the first slot whose i4Info is 0. The
    // rectangle is pushed even when the count shows no face.
    m_sLastFaceArea[i].i4Info = 1;
  }
  return 0;
}

// Counts entries among the first count history slots whose overlap with ref is below pct percent
// of either area. It returns 1 once that count reaches minimum.
int32_t AfcAlgo::isFaceChg(AREA_t ref, const AREA_t* hist, int32_t count, int32_t minimum, int32_t pct, int32_t mode) {
  if (hist == nullptr) return 0;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FDAF-sub][isFaceChg] %d %d %d %d: ", ref.i4X, ref.i4Y, ref.i4W, ref.i4H);
  }
  // An empty or unfilled history counts as "no change" unless minimum is zero or less.
  if (count < 1) return 0 >= minimum ? 1 : 0;
  if (count > kHist) count = kHist;
  int32_t counted = 0;
  for (int32_t i = 0; i < count; ++i) {
    const AREA_t& e = hist[i];
    if (e.i4Info == 0) return 0 >= minimum ? 1 : 0;
    // Example: ref 100x100 against an entry shifted 50 in x gives I=5000. With pct 70, 500000 <
    // 700000, so the entry counts as changed.
    const int64_t I = Overlap(ref.i4X, ref.i4W, e.i4X, e.i4W) * Overlap(ref.i4Y, ref.i4H, e.i4Y, e.i4H);
    const int64_t fa = static_cast<int64_t>(e.i4W) * e.i4H;
    const FaceAreas s = ScaledAreas(ref, e, pct);
    bool chg = s.I100 < s.faP || s.I100 < s.raP;
    // Mode 0 also requires one area to be under pct percent of the other, so a pure shift of an
    // equal-size face does not count.
    if (mode == 0) chg = chg && (s.ra100 < s.faP || s.fa100 < s.raP);
    if (chg) ++counted;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, " (%d/%d) %d %d %d=%dx%d.\n", i, count, chg ? 1 : 0,
                         static_cast<int32_t>(fa), static_cast<int32_t>(I),
                         static_cast<int32_t>(Overlap(ref.i4X, ref.i4W, e.i4X, e.i4W)),
                         static_cast<int32_t>(Overlap(ref.i4Y, ref.i4H, e.i4Y, e.i4H)));
    }
  }
  return counted >= minimum ? 1 : 0;
}

// Counts entries whose overlap is at least pct percent of both areas; mode plays no part.
int32_t AfcAlgo::isFaceStb(AREA_t ref, const AREA_t* hist, int32_t count, int32_t minimum, int32_t pct, int32_t mode) {
  (void)mode;
  if (hist == nullptr) return 0;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FDAF-sub][isFaceStb] %d %d %d %d: ", ref.i4X, ref.i4Y, ref.i4W, ref.i4H);
  }
  if (count < 1) return 0 >= minimum ? 1 : 0;
  if (count > kHist) count = kHist;
  int32_t counted = 0;
  for (int32_t i = 0; i < count; ++i) {
    const AREA_t& e = hist[i];
    // Unlike isFaceChg, reaching an unfilled slot returns 1 at once, so a history that is still
    // short counts as stable.
    if (e.i4Info == 0) return 1;
    const int64_t I = Overlap(ref.i4X, ref.i4W, e.i4X, e.i4W) * Overlap(ref.i4Y, ref.i4H, e.i4Y, e.i4H);
    const int64_t fa = static_cast<int64_t>(e.i4W) * e.i4H;
    const FaceAreas s = ScaledAreas(ref, e, pct);
    const bool stb = s.I100 >= s.faP && s.I100 >= s.raP;
    if (stb) ++counted;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, " (%d/%d) %d %d %d=%dx%d.\n", i, count, stb ? 1 : 0,
                         static_cast<int32_t>(fa), static_cast<int32_t>(I),
                         static_cast<int32_t>(Overlap(ref.i4X, ref.i4W, e.i4X, e.i4W)),
                         static_cast<int32_t>(Overlap(ref.i4Y, ref.i4H, e.i4Y, e.i4H)));
    }
  }
  return counted >= minimum ? 1 : 0;
}

// Runs once per decision. It takes the latest saved face, consumes the new-input marker and
// updates the keep, no-face and face counters before the trigger state machine.
int32_t AfcAlgo::isFDChange(int32_t trigger) {
  m_sFdCur = m_sFdSaved;
  const int32_t fresh = m_i4FdNewCnt;
  if (m_i4FdNewCnt == 1 || m_i4FdNewCnt == 2) --m_i4FdNewCnt;
  m_sFaceRect = m_sFdWin;
  m_i4FaceOrient = Orientation(m_sFdCur.i4Rip);
  const bool face = m_sFdCur.i4Count > 0;
  int32_t result = 0;
  // No new input arrived since the last call. Once m_i4FdKCnt reaches its limit with valid
  // statistics, a face-driven status is cleared. That clears the reference and history and returns
  // 1, forcing one more trigger.
  if (fresh == 0) {
    if (m_i4FdKCnt < m_i4FdKLimit) ++m_i4FdKCnt;
    if (m_i4FdKCnt >= m_i4FdKLimit) {
      m_i4FdKCnt = m_i4FdKLimit;
      if (m_i4StatValid == 1) {
        if (m_i4FDStatus == 1) {
          memset(&m_sFdRef, 0, sizeof(m_sFdRef));
          memset(m_sLastFaceArea, 0, sizeof(m_sLastFaceArea));
          m_i4FdTrigState = 0;
          result = 1;
        }
        m_i4FDStatus = 0;
      }
    }
  } else if (!face) {
    m_i4FdKCnt = 0;
    m_i4FdDCnt = 0;
    m_i4FdNCnt = m_i4FdNCnt + 1 < m_i4FdNLimit ? m_i4FdNCnt + 1 : m_i4FdNLimit;
  } else {
    m_i4FdKCnt = 0;
    m_i4FdNCnt = 0;
    // A face adds its weight, or 1 when i4Extra is set, saturating at the limit.
    const int64_t inc = m_sFdCur.i4Extra != 0 ? 1 : m_i4FdWeight;
    m_i4FdDCnt = SaturatingCast<int32_t>(m_i4FdDCnt + inc < m_i4FdDLimit ? m_i4FdDCnt + inc : m_i4FdDLimit);
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FDAF][isFD] FDStatus %d dCnt %d nCnt %d kCnt %d, face %d %d, size %d %d\n",
                       m_i4FDStatus, m_i4FdDCnt, m_i4FdNCnt, m_i4FdKCnt, m_sFdCur.i4Count, m_sFdCur.i4Extra,
                       m_sFdCur.sRect.i4W, m_sFdCur.sRect.i4H);
  }
  // Without new input, the history is not updated and the state machine does not run.
  if (fresh == 0) return result;
  checkFDWin();
  // A command-driven trigger makes the current face the reference, so change is measured from
  // here.
  if (m_i4FdTrigByCmd != 0) {
    m_sFdRef = m_sFdCur;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FDAF][isFD] isTrigByCmd, Ref %d %d, %d %d %d %d\n",
                         m_sFdRef.i4Count, m_sFdRef.i4Extra, m_sFdRef.sRect.i4X, m_sFdRef.sRect.i4Y,
                         m_sFdRef.sRect.i4W, m_sFdRef.sRect.i4H);
    }
  }
  // Set 0 serves faces whose i4Kind is 0; every other kind uses set 1.
  const AF_FACE_SET_T& ps = m_sFdSet[m_sFdCur.i4Kind == 0 ? 0 : 1];
  const int32_t chg = isFaceChg(m_sFdRef.sRect, m_sLastFaceArea, ps.i4ChgCnt, ps.i4ChgMin, ps.i4ChgPct, ps.i4ChgMode);
  // Entry 0 is compared with itself as well as with the older entries. stb2 repeats the test with
  // the second stability percentage.
  const int32_t stb = isFaceStb(m_sLastFaceArea[0], m_sLastFaceArea, ps.i4StbCnt, ps.i4StbMin, ps.i4StbPct, ps.i4StbMode);
  const int32_t stb2 = isFaceStb(m_sLastFaceArea[0], m_sLastFaceArea, ps.i4StbCnt, ps.i4StbMin, ps.i4StbPct2, ps.i4StbMode);
  if (m_i4FdTracking != 0) {
    // While tracking, a shorter check needs all of StbCnt-3 entries to be stable, clamped to at
    // least 1. For example, StbCnt 5 gives n=2.
    const int32_t n = clipValue(SaturatingSub(ps.i4StbCnt, 3), 1, ps.i4StbCnt);
    m_i4FdShortStb = isFaceStb(m_sLastFaceArea[0], m_sLastFaceArea, n, n, ps.i4StbPct, ps.i4StbMode);
  }
  // Once the wait in state 2 has lasted BrkCnt frames, brk forces the wait to end.
  const int32_t brk = m_i4FdState2Cnt >= ps.i4BrkCnt ? 1 : 0;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FDAF][isFD] chg %d, stb %d, brk %d %d/%d\n", chg, stb, brk,
                       m_i4FdState2Cnt, ps.i4BrkCnt);
  }
  const int32_t from = m_i4FdTrigState;
  // Commits the current face as the reference and returns 1 when it is stable, the wait is broken
  // or tracking is on. One of these must also hold: StbMode is 1, statistics are valid, or a face
  // is present. Otherwise it stays waiting in state 2.
  auto state2 = [&]() {
    if ((stb != 0 || brk != 0 || m_i4FdTracking != 0) && (ps.i4StbMode == 1 || m_i4StatValid == 1 || face)) {
      m_i4FDStatus = face ? 1 : 0;
      m_sFdRef = m_sFdCur;
      m_i4FdTrigState = 1;
      result = 1;
    } else {
      m_i4FdTrigState = 2;
      result = 0;
    }
  };
  // Trigger 0 resets the machine. The empty history then makes isFaceChg report no change until it
  // refills, unless minimum is zero or less.
  if (trigger == 0) {
    m_i4FdState2Cnt = 0;
    m_sFdRef = m_sFdCur;
    memset(m_sLastFaceArea, 0, sizeof(m_sLastFaceArea));
    m_i4FdTrigState = 0;
    result = 0;
  } else {
    switch (m_i4FdTrigState) {
      case 0:
      case 1:
        m_i4FdTrigState = 1;
        m_i4FdState2Cnt = 0;
        // The state stays monitoring while there is no change and either stb2 holds or the AF
        // state is not 3 or 11. Otherwise it enters the wait with a count of 1 and evaluates it in
        // the same call.
        if (chg == 0 && (stb2 != 0 || (m_i4AFState != 3 && m_i4AFState != 11))) {
          result = 0;
        } else {
          m_i4FdTrigState = 2;
          m_i4FdState2Cnt = 1;
          state2();
        }
        break;
      case 2:
        if (m_i4FdState2Cnt < INT32_MAX) ++m_i4FdState2Cnt;
        state2();
        break;
      case 3:
        // State 3 commits the current face at once and returns to monitoring.
        m_sFdRef = m_sFdCur;
        m_i4FdTrigState = 1;
        result = 1;
        break;
      default:
        result = 0;
        break;
    }
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[FDAF][isFD] isFDtrig %d, state %d -> %d, ischg %d isstb %d isbrk %d istrk %d, ref %d %d %d %d "
                       "cur %d %d %d %d\n",
                       result, from, m_i4FdTrigState, chg, stb, brk, m_i4FdTracking, m_sFdRef.sRect.i4X,
                       m_sFdRef.sRect.i4Y, m_sFdRef.sRect.i4W, m_sFdRef.sRect.i4H, m_sFdCur.sRect.i4X,
                       m_sFdCur.sRect.i4Y, m_sFdCur.sRect.i4W, m_sFdCur.sRect.i4H);
  }
  // Stored only on calls with new input, since the other path returns earlier.
  m_i4FaceChg[0] = stb;
  m_i4FaceChg[1] = chg;
  return result;
}

void AfcAlgo::dumpFdafData(uint32_t phase) {
  // Dumping needs the property to be nonzero and ROI selection 3. Phase 0 opens a new file, phase
  // 1 writes one frame and phase 2 closes the file.
  if (my_proporty_get_int32("debug.dumpfdaf.enable", 0) == 0 || m_sAFOutput.i4ROISel != 3) return;
  if (phase == 0) {
    const time_t now = time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    char date[32];
    char tod[32];
    // Date as YYYYMMDD and time as HHMMSS, both used in the file name.
    snprintf(date, sizeof(date), "%d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday);
    snprintf(tod, sizeof(tod), "%02d%02d%02d", lt.tm_hour, lt.tm_min, lt.tm_sec);
    char device[128];
    snprintf(device, sizeof(device), "sdcard/DCIM/Camera/IMG_%s_%s_FDAF.txt", date, tod);
    // Any file left open from an earlier phase 0 is closed first so it is not leaked.
    if (m_pFaceDump != nullptr) {
      fclose(m_pFaceDump);
      m_pFaceDump = nullptr;
    }
    char path[512];
    // The file is opened only when the platform path lookup returns 0.
    if (platform_storage_path(device, path, sizeof(path)) == 0) m_pFaceDump = fopen(path, "w");
    if (m_pFaceDump == nullptr) {
      logCtrlErr(__LINE__, "FDAFLog : Fail to open %s\n", device);
    } else if (m_i4LogEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "FDAFLog : Starting log %s\n", device);
    } else {
      fprintf(m_pFaceDump, "=== %s_%s ===\n\n", date, tod);
    }
  } else if (phase == 1) {
    // Frames are written only in AF states 3 and 11.
    if (m_i4AFState != 3 && m_i4AFState != 11) return;
    if (m_pFaceDump == nullptr) {
      logCtrlErr(__LINE__, "FDAFLog : Fail to log\n");
      return;
    }
    if (m_i4LogEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "FDAFLog: Start %2d x %2d, pos %3d, win %d %d %d %d\n",
                         m_i4StatXNum, m_i4StatYNum, getCurPos(), m_i4AFWinX, m_i4AFWinY, m_i4AFWinW, m_i4AFWinH);
      return;
    }
    FILE* f = m_pFaceDump;
    fprintf(f, "POS %3d WB %2d HB %2d WIN %4d %4d %4d %4d\n", getCurPos(), m_i4StatXNum, m_i4StatYNum, m_i4AFWinX,
            m_i4AFWinY, m_i4AFWinW, m_i4AFWinH);
    const int32_t cols = m_i4StatXNum;
    const int32_t rows = m_i4StatYNum;
    for (int32_t r = 0; r < rows; ++r) {
      fprintf(f, "%3d, ", r);
      for (int32_t c = 0; c < cols; ++c) {
        const int32_t k = r * cols + c;
        // The row stops at the block array's size, so a grid larger than AF_STAT_MAX_BLOCKS is cut
        // short.
        if (k >= AF_STAT_MAX_BLOCKS) break;
        const AF_BLOCK_STAT_T& b = m_sStatBlk[k];
        // Each block prints u4Fv2 plus u4Fv0 times the NVRAM gain, computed in unsigned arithmetic
        // and printed as a signed value.
        fprintf(f, "%6d ", static_cast<int32_t>(b.u4Fv2 + b.u4Fv0 * static_cast<uint32_t>(m_sNVRAM.i4StatGain)));
      }
      fprintf(f, "\n");
    }
    fprintf(f, "END\n");
    const AF_AREA_T& c = m_sFdCur;
    // With debugging off, the face line goes to the file; with it on, the line goes to the log.
    if (!m_i4DbgEnable) {
      fprintf(f,
              "FD %d %d %d %d EXTFD %d %d %d %d LMLE %d %d %d %d LMRE %d %d %d %d LMMO %d %d %d %d CV %d ROP %d RIP "
              "%d\n",
              c.sRect.i4X, c.sRect.i4Y, c.sRect.i4W, c.sRect.i4H, m_sFdWin.i4X, m_sFdWin.i4Y, m_sFdWin.i4W,
              m_sFdWin.i4H, c.i4LeftEye[0], c.i4LeftEye[1], c.i4LeftEye[2], c.i4LeftEye[3], c.i4RightEye[0],
              c.i4RightEye[1], c.i4RightEye[2], c.i4RightEye[3], c.i4Mouth[0], c.i4Mouth[1], c.i4Mouth[2],
              c.i4Mouth[3], c.i4Cv, c.i4Rop, c.i4Rip);
    } else {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "FDAFLog: [FD] %d %d %d %d -> %d %d %d %d [LM] le(%d %d, %d %d) re(%d %d, %d %d) mouth(%d "
                         "%d, %d %d) cv %d rop %d rip %d\n",
                         c.sRect.i4X, c.sRect.i4Y, c.sRect.i4W, c.sRect.i4H, m_sFdWin.i4X, m_sFdWin.i4Y, m_sFdWin.i4W,
                         m_sFdWin.i4H, c.i4LeftEye[0], c.i4LeftEye[1], c.i4LeftEye[2], c.i4LeftEye[3],
                         c.i4RightEye[0], c.i4RightEye[1], c.i4RightEye[2], c.i4RightEye[3], c.i4Mouth[0],
                         c.i4Mouth[1], c.i4Mouth[2], c.i4Mouth[3], c.i4Cv, c.i4Rop, c.i4Rip);
    }
  } else if (phase == 2) {
    if (m_pFaceDump != nullptr) {
      fclose(m_pFaceDump);
      m_pFaceDump = nullptr;
    }
  }
}

}  // namespace NS3A
