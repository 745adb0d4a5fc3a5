// Convergence of the published curves toward their targets, local-contrast
// smoothing speeds and the target lock.
#include <string.h>

#include "lce_core.h"
#include "lce_tables.h"
#include "lce_util.h"

using lce_util::StepToward;

namespace {

int32_t ClampSpeed(int32_t s) { return s < 0 ? 0 : (s > 100 ? 100 : s); }

int64_t Min3(int64_t a, int64_t b, int64_t c) {
  const int64_t m = a < b ? a : b;
  return m < c ? m : c;
}

// Speed, in percent, that covers `amount` of a move of size `move` per frame.
int32_t SpeedFor(int64_t amount, int64_t move) {
  // The result is a rounded percentage. For example, amount 30 of move 120 gives (3000 + 60)/120 =
  // 25. Each caller reaches this only with a nonzero move.
  return lce_util::SaturatingCast<int32_t>((amount * 100 + move / 2) / move);
}

}  // namespace

// For 0/1 flags this returns 1 exactly when the two differ.
int check_face_in_n_out(int a, int b) { return a ^ b; }

// Moves the published DCE curve toward its target. m_bLittleDetail leaves it as it is, speed 100
// copies the target, a zero m_i4DeltaEV (as smoothLCE last set it) holds it, and otherwise each
// point steps at the clamped speed.
void LceCore::smoothDCE(int speed) {
  static const char kFn[] = "smoothDCE";
  QVN_LCE_RESULT_INFO_STRUCT& r = m_rResultInfo;
  const QVN_LCE_RESULT_INFO_STRUCT& t = m_rTargetInfo;
  if (m_bLittleDetail) {
    LCE_DBG("[%s]LCSO incorrect = %d\n", kFn, m_bLittleDetail);
  } else if (speed == 100) {
    for (int k = 0; k < LCE_CURVE_POINTS; ++k) {
      r.DCE_TC_P[k] = t.DCE_TC_P[k];
      r.DCE_TC_O[k] = t.DCE_TC_O[k];
    }
    LCE_DBG("[%s] DCE_One_Step\n", kFn);
  } else if (m_i4DeltaEV == 0) {
    LCE_DBG("[%s] Lock_DCE_Smooth\n", kFn);
  } else {
    const int32_t s = ClampSpeed(speed);
    for (int k = 0; k < LCE_CURVE_POINTS; ++k) {
      r.DCE_TC_P[k] = StepToward(r.DCE_TC_P[k], t.DCE_TC_P[k], s);
      r.DCE_TC_O[k] = StepToward(r.DCE_TC_O[k], t.DCE_TC_O[k], s);
    }
    LCE_DBG("[%s] speed = %d\n", kFn, speed);
  }
  // This is applied after the smoothing step, so a disabled DCE curve is published as identity
  // whichever branch ran above.
  if (m_i4DceCurveEnable == 0) {
    for (int k = 0; k < LCE_CURVE_POINTS; ++k) {
      r.DCE_TC_P[k] = lce_util::kIdentityCurve[k];
      r.DCE_TC_O[k] = lce_util::kIdentityCurve[k];
    }
  }
  LCE_DBG("[%s] DCE Curve Enable: %d\n", kFn, m_i4DceCurveEnable);
  const int32_t* p = r.DCE_TC_P;
  const int32_t* o = r.DCE_TC_O;
  LCE_DBG("[%s] DCE ResultInfo TC_P0: %d, TC_P1: %d, TC_P50: %d, TC_P250: %d, TC_P500: %d, TC_P750: %d, TC_P950: %d, "
          "TC_P999: %d,               TC_O0: %d, TC_O1: %d, TC_O50: %d, TC_O250: %d, TC_O500: %d, TC_O750: %d, "
          "TC_O950: %d, TC_O999: %d\n",
          kFn, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]);
}

// type comes from smoothLCE. Types 0 and 5 jump to the target, type 1 uses upSpeed, type 2 uses
// downSpeed, type 3 picks by the sign of each point's remaining change, and any other value keeps
// point 0 at 100 and the rest at downSpeed.
void LceCore::interpolateLCE(int upSpeed, int downSpeed, int type, const int* deltaEV) {
  int32_t speed[LCE_CURVE_POINTS];
  for (int k = 0; k < LCE_CURVE_POINTS; ++k) {
    switch (type) {
      case 0:
      case 5:
        speed[k] = 100;
        break;
      case 1:
        speed[k] = upSpeed;
        break;
      case 2:
        speed[k] = downSpeed;
        break;
      case 3:
        speed[k] = deltaEV[k] > 0 ? upSpeed : downSpeed;
        break;
      default:
        speed[k] = k == 0 ? 100 : downSpeed;
        break;
    }
  }
  QVN_LCE_RESULT_INFO_STRUCT& r = m_rResultInfo;
  const QVN_LCE_RESULT_INFO_STRUCT& t = m_rTargetInfo;
  for (int k = 0; k < LCE_CURVE_POINTS; ++k) {
    r.TC_P[k] = StepToward(r.TC_P[k], t.TC_P[k], ClampSpeed(speed[k]));
    r.TC_O[k] = StepToward(r.TC_O[k], t.TC_O[k], ClampSpeed(speed[k]));
  }
  // Both slope limits step at the larger of the two speeds.
  const int32_t slopeSpeed = ClampSpeed(upSpeed > downSpeed ? upSpeed : downSpeed);
  r.CenSlopeMax = StepToward(r.CenSlopeMax, t.CenSlopeMax, slopeSpeed);
  r.CenSlopeMin = StepToward(r.CenSlopeMin, t.CenSlopeMin, slopeSpeed);
  LCE_DBG("[%s] i4Speed[0]: %d, i4Speed[1]: %d, i4Speed[2]: %d, i4Speed[3]: %d, i4Speed[4]: %d, i4Speed[5]: %d, "
          "i4Speed[6]: %d, i4Speed[7]: %d\n",
          "interpolateLCE", speed[0], speed[1], speed[2], speed[3], speed[4], speed[5], speed[6], speed[7]);
}

// Sets lock to 1 to freeze the target and 0 to let it follow. An AE touch locks first; a face-flag
// change with a stable max index unlocks. Otherwise, for stability 0 or 1, the lock holds exactly
// when m_i4DeltaEV is zero. A tuning change overrides all of these and unlocks.
void LceCore::getLCELockInfo(int& lock) {
  static const char kFn[] = "getLCELockInfo";
  const LCE_AE_INFO_T& ae = m_rProcInfo.rAEInfo;
  // i4StableSrc chooses which AE field counts as stable, and the choice is kept in
  // m_i4AEStableInfo for later use.
  if (ae.i4StableSrc != 0) {
    m_i4AEStableInfo = ae.bIsMaxIndexStable;
    LCE_DBG("[%s] bIsMaxIndexStable: %d\n", kFn, m_i4AEStableInfo);
  } else {
    m_i4AEStableInfo = ae.i4AEStable;
    LCE_DBG("[%s] i4AEStable: %d\n", kFn, m_i4AEStableInfo);
  }
  if (ae.bAETouch == 1) {
    lock = 1;
    LCE_DBG("[%s] Lock LCETarget-AETouch: %d\n", kFn, lock);
  } else if (ae.bIsMaxIndexStable == 1 && check_face_in_n_out(m_bFaceFlag, m_bPrevFaceFlag) == 1) {
    lock = 0;
    LCE_DBG("[%s] noface -> face Lock LCETarget-AEStable: %d\n", kFn, lock);
  } else if (m_i4AEStableInfo == 0) {
    lock = m_i4DeltaEV == 0 ? 1 : 0;
    if (lock) {
      LCE_DBG("[%s] Lock LCETarget-DeltaEV0: %d\n", kFn, lock);
    } else {
      LCE_DBG("[%s] Lock LCETarget: %d\n", kFn, lock);
    }
  } else if (m_i4AEStableInfo == 1 && m_i4DeltaEV == 0) {
    lock = 1;
    LCE_DBG("[%s] Lock LCETarget-AEStable: %d\n", kFn, lock);
  } else {
    lock = 0;
    LCE_DBG("[%s] Lock LCETarget: %d\n", kFn, lock);
  }
  if (m_bEnvInfoChanged != 0) {
    lock = 0;
    LCE_DBG("[%s] LCE tuning parameters Change\n", kFn);
  }
}

// Sets the exposure step, measures each output point's remaining change, classifies the move,
// derives the up and down speeds from the tuning, steps the result through interpolateLCE, and
// copies the result curves to smoothP and smoothO.
void LceCore::smoothLCE(LCE_AE_INFO_T ae, int* smoothP, int* smoothO) {
  static const char kFn[] = "smoothLCE";
  const QVN_AUTO_LCE_TUNING_T& t = m_rEnvInfo.rLCETuning;
  const int64_t ps = t.i4LCEPosSpeed;
  const int64_t ns = t.i4LCENegSpeed;
  const int32_t ss = t.i4LCESpeed4AEStable;
  LCE_DBG("[%s] NVRAM Param Check: i4LCEPosSpeed: %d, i4LCENegSpeed: %d, i4LCESpeed4AEStable: %d\n", kFn,
          t.i4LCEPosSpeed, t.i4LCENegSpeed, ss);

  // Dividing by 8 after scaling by 100 gives, for example, i4DeltaIdx 4 → 50. smoothDCE,
  // getLCELockInfo and holdCurveCycle read this value later.
  m_i4DeltaEV = lce_util::SaturatingCast<int32_t>(static_cast<int64_t>(ae.i4DeltaIdx) * 100 / 8);
  LCE_DBG("[%s] DeltaEV: %d, DeltaIdx: %d, EVIdxBase: %d\n", kFn, m_i4DeltaEV, ae.i4DeltaIdx, ae.i4EVIdxBase);

  // Remaining output change of each point in thousandths of a stop.
  int d[LCE_CURVE_POINTS];
  // Per the table's definition, entry 10 is round(1000·log2 10). Multiplying by it and dividing by
  // 1024 turns a change in log units into thousandths of a stop.
  const int64_t stop = lce_tbl::LumLog2x1000[10];
  for (int k = 0; k < LCE_CURVE_POINTS; ++k) {
    d[k] = lce_util::SaturatingCast<int32_t>(
        (static_cast<int64_t>(m_rTargetInfo.TC_O[k]) - m_rResultInfo.TC_O[k]) * stop / 1024);
  }
  LCE_DBG("[%s] i4DeltaEV_TC[0]: %d, i4DeltaEV_TC[1]: %d, i4DeltaEV_TC[2]: %d, i4DeltaEV_TC[3]: %d, "
          "i4DeltaEV_TC[4]: %d, i4DeltaEV_TC[5]: %d, i4DeltaEV_TC[6]: %d, i4DeltaEV_TC[7]: %d\n",
          kFn, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
  // up holds the largest rise and dn the largest fall. Both start at 0, so a curve moving only one
  // way leaves the other at 0.
  int64_t up = 0;
  int64_t dn = 0;
  for (int v : d) {
    if (v > up) up = v;
    if (v < dn) dn = v;
  }
  const int64_t down = -dn;

  int type;
  // Type 0 means both directions are within 19 thousandths and the curve is treated as converged.
  // Type 1 means only rises remain, type 2 only falls, and type 3 both.
  if (up <= 19 && down <= 19) {
    type = 0;
  } else if (dn == 0 && up != 0) {
    type = 1;
  } else if (dn != 0 && up == 0) {
    type = 2;
  } else if (dn != 0 && up != 0) {
    type = 3;
  } else {
    type = 4;
  }
  // All three tuning speeds at 100 force type 5, which jumps to the target in one step like type
  // 0.
  if (t.i4LCEPosSpeed == 100 && t.i4LCENegSpeed == 100 && ss == 100) type = 5;

  const int64_t e = m_i4DeltaEV;
  const int32_t stable = ae.i4AEStable;
  int64_t upMax = 0, dnMax = 0, upAmt = 0, dnAmt = 0;
  int32_t upSpeed = 0, dnSpeed = 0;
  // A move in the same direction as the exposure step uses i4LCEPosSpeed with a cap of 100; a move
  // against it uses i4LCENegSpeed with a cap of 50. For example, type 1 with e = 30, up = 120, ps
  // = 100 gives upMax 30, upAmt 30, upSpeed 25.
  switch (type) {
    case 0:
    case 5:
      upSpeed = dnSpeed = 100;
      break;
    case 1:
      if (e > 0) {
        upMax = Min3(e, up, 100);
        upAmt = upMax * ps / 100;
        upSpeed = SpeedFor(upAmt, up);
      } else if (e < 0) {
        upMax = Min3(-e, up, 50);
        upAmt = upMax * ns / 100;
        upSpeed = SpeedFor(upAmt, up);
      } else {
        // With no exposure step the speed is simply the AE-stable speed. upMax and upAmt only feed
        // the log here.
        upMax = stable == 1 ? up : 0;
        upAmt = upMax * ss / 100;
        upSpeed = ss;
      }
      break;
    case 2:
      if (e < 0) {
        dnMax = Min3(-e, down, 100);
        dnAmt = dnMax * ps / 100;
        dnSpeed = SpeedFor(dnAmt, down);
      } else if (e > 0) {
        dnMax = Min3(e, down, 50);
        dnAmt = dnMax * ns / 100;
        dnSpeed = SpeedFor(dnAmt, down);
      } else {
        dnSpeed = ss;
      }
      break;
    case 3:
      if (e > 0) {
        upMax = Min3(e, up, 100);
        upAmt = upMax * ps / 100;
        dnMax = Min3(e, down, 50);
        dnAmt = dnMax * ns / 100;
        upSpeed = SpeedFor(upAmt, up);
        dnSpeed = SpeedFor(dnAmt, down);
      } else if (e < 0) {
        upMax = Min3(-e, up, 50);
        upAmt = upMax * ns / 100;
        dnMax = Min3(-e, down, 100);
        dnAmt = dnMax * ps / 100;
        upSpeed = SpeedFor(upAmt, up);
        dnSpeed = SpeedFor(dnAmt, down);
      } else {
        // When both directions remain and there is no exposure step, the curve moves at the stable
        // speed only when AE is stable; otherwise it is held.
        upSpeed = dnSpeed = stable == 1 ? ss : 0;
      }
      break;
    default:
      break;
  }
  if (type != 4) interpolateLCE(upSpeed, dnSpeed, type, d);

  // The outputs receive the result after the step, each LCE_CURVE_POINTS values long.
  for (int k = 0; k < LCE_CURVE_POINTS; ++k) {
    smoothP[k] = m_rResultInfo.TC_P[k];
    smoothO[k] = m_rResultInfo.TC_O[k];
  }
  LCE_DBG("[%s] LCESmoothType: %d, isAEStable: %d, LCEStable: %d, EVDiff: %d, LCE_TC_Max: %d, LCE_TC_Min: %d, "
          "LCE_U_Max: %d, LCE_D_Max: %d, LCE_U: %d, LCE_D: %d, PosSpeed: %d, NegSpeed: %d\n",
          kFn, type, stable, (type == 0 || type == 5) ? 1 : 0, m_i4DeltaEV, static_cast<int>(up),
          static_cast<int>(down), static_cast<int>(upMax), static_cast<int>(dnMax), static_cast<int>(upAmt),
          static_cast<int>(dnAmt), upSpeed, dnSpeed);
}

// While a cycle is held, the result curve is restored from w.live, where the step itself would be.
// Smoothing therefore continues from the running position, not from the held curve.
void LceCore::resumeCurveCycle() {
  const CurveCycleWatch& w = m_rCycleWatch;
  if (w.hold == 0) return;
  memcpy(m_rResultInfo.TC_P, w.live, sizeof(m_rResultInfo.TC_P));
  memcpy(m_rResultInfo.TC_O, w.live + LCE_CURVE_POINTS, sizeof(m_rResultInfo.TC_O));
}

// Looks for the smoothed curve returning to an earlier value while the target, flags and tuning
// are unchanged, and from then on publishes one fixed curve. prev must hold 2·LCE_CURVE_POINTS
// values.
void LceCore::holdCurveCycle(const int32_t* prev) {
  CurveCycleWatch& w = m_rCycleWatch;
  // Without an exposure step, the next curve depends only on the last one,
  // the target, these flags and the tuning (a tuning change unlocks the
  // target, and the first frame after it starts a new watch).
  if (m_i4DeltaEV != 0 || m_i4LceCurveEnable != 1 || m_bEnvInfoChanged != 0) {
    w = CurveCycleWatch{};
    return;
  }
  // map is the watch key: the target P and O points followed by five flags. Any difference starts
  // a new watch.
  int32_t map[sizeof(w.map) / sizeof(w.map[0])];
  memcpy(map, m_rTargetInfo.TC_P, sizeof(m_rTargetInfo.TC_P));
  memcpy(map + LCE_CURVE_POINTS, m_rTargetInfo.TC_O, sizeof(m_rTargetInfo.TC_O));
  const int32_t flags[5] = {m_rProcInfo.rAEInfo.i4AEStable, m_bFaceFlag, m_bAfterFaceEnhance,
                            m_i4ctrlPoint_f0, m_i4ctrlPoint_f1};
  memcpy(map + 2 * LCE_CURVE_POINTS, flags, sizeof(flags));
  // A new watch starts with span 1 and takes prev as the first snapshot.
  if (w.active == 0 || memcmp(map, w.map, sizeof(map)) != 0) {
    w = CurveCycleWatch{};
    w.active = 1;
    w.span = 1;
    memcpy(w.map, map, sizeof(map));
    memcpy(w.seen, prev, sizeof(w.seen));
  }
  int32_t now[2 * LCE_CURVE_POINTS];
  memcpy(now, m_i4Smooth_P, sizeof(m_i4Smooth_P));
  memcpy(now + LCE_CURVE_POINTS, m_i4Smooth_O, sizeof(m_i4Smooth_O));
  if (w.hold != 0) {
    // The step goes on round the cycle; the published curve stays.
    memcpy(w.live, now, sizeof(now));
    memcpy(m_i4Smooth_P, w.held, sizeof(m_i4Smooth_P));
    memcpy(m_i4Smooth_O, w.held + LCE_CURVE_POINTS, sizeof(m_i4Smooth_O));
    return;
  }
  // seen is retaken every span steps and span doubles each time, so a cycle of any length is
  // eventually matched. Requiring a difference from prev excludes a curve that has simply stopped
  // at a fixed point.
  if (memcmp(now, w.seen, sizeof(now)) == 0 && memcmp(now, prev, sizeof(now)) != 0) {
    w.hold = 1;
    memcpy(w.held, now, sizeof(now));
    memcpy(w.live, now, sizeof(now));
    LCE_DBG("[%s] curve cycles under an unchanged target: held\n", "holdCurveCycle");
  } else if (++w.steps >= w.span) {
    memcpy(w.seen, now, sizeof(now));
    // The cap keeps the doubling from overflowing.
    if (w.span < (1 << 30)) w.span *= 2;
    w.steps = 0;
  }
}
