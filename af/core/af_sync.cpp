// Autofocus core: dual-camera synchronisation and the follower's short search.

#include <string.h>

#include "af_algo_core.h"
#include "qvn_platform_log.h"

#define AF_TAG "AfAlgo"

namespace NS3A {

namespace {

// Sentinel that _LensFollowPos returns when either range is unusable; _SetSyncInfo uses it to
// decide between moving the lens and storing the block.
constexpr int32_t kNoPos = AF_UNSET_CALIB_POS;

}  // namespace

// Logs selected words of the shared sync block. Each caller passes its own point number and gates
// the call on a particular debug level. Nothing is printed when debugging is off.
void AfAlgo::_PrintSyncLog(int32_t point, const AF_SyncInfo_T& s) {
  if (m_i4DbgEnable == 0) return;
  const int32_t* w = s.i4Word;
  // Words 8/9 and 12/13 each hold one 64-bit value, low word first. Casting the low word to uint32
  // keeps a negative low half from sign-extending over the high half. For example, w[9]=1 and
  // w[8]=5 give 4294967301.
  const int64_t fvA = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(w[9])) << 32) | static_cast<uint32_t>(w[8]));
  const int64_t fvB = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(w[13])) << 32) | static_cast<uint32_t>(w[12]));
  platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                     "GetSyncIO%d, %d %d, %d %d %d %d %d %d %d %lld %d %lld %d %d [%d %d] %d [%d %d] %d %d", point,
                     w[0], w[78], w[1], w[2], w[3], w[4], w[5], w[6], w[7], static_cast<long long>(fvA), w[10],
                     static_cast<long long>(fvB), w[14], w[16], w[17], w[18], w[77], w[79], w[80], w[82], w[83]);
}

// Maps pos linearly from this camera's [low, high] onto the peer's [peerLow, peerHigh]. Example:
// pos 300 in 100..500 onto 200..600 gives 200 + 400*200/400 = 400.
int32_t AfAlgo::_LensFollowPos(int32_t pos, int32_t low, int32_t high, int32_t peerLow, int32_t peerHigh) {
  auto inRange = [](int32_t v) { return v >= 0 && v <= 1023; };
  // Both ranges must be strictly increasing and lie inside 0..1023. low < high also keeps the
  // divisor below nonzero.
  if (!(peerLow < peerHigh && low < high && inRange(low) && inRange(high) && inRange(peerLow) && inRange(peerHigh))) {
    return kNoPos;
  }
  // The product is computed in 64 bits so it cannot overflow. A pos outside [low, high]
  // extrapolates past the peer range, which is why the result is clipped to 0..1023.
  const int64_t v = peerLow + static_cast<int64_t>(peerHigh - peerLow) * (static_cast<int64_t>(pos) - low) / (high - low);
  return clipValue(SaturatingCast<int32_t>(v), 0, 1023);
}

// Publishes this camera's range, temperature, last peer target, follow FVs, hold, mode, lens
// target and AF state into the block. It then clears the pending follow/search/once requests and
// the mode, so each request is sent only once.
int32_t AfAlgo::_MotorRange(AF_SyncInfo_T& s) {
  if (m_i4DbgEnable == 55) _PrintSyncLog(1, s);
  int32_t* w = s.i4Word;
  const int32_t low = m_i4SyncRange[0], high = m_i4SyncRange[1], mid = m_i4SyncRange[2];
  w[3] = low;
  // The upper end is mid when mid lies strictly inside (low, high), otherwise high. _CalSyncPos
  // and _GetSyncInfo repeat this rule so all three agree on the range.
  w[4] = (mid > low && mid < high) ? mid : high;
  w[6] = m_i4SyncTemp;
  w[10] = m_i4SyncPeerTarget;
  w[12] = m_i4SyncFvFollow[0];
  w[13] = m_i4SyncFvFollow[1];
  w[14] = m_i4SyncHold;
  w[0] = m_i4SyncMode;
  w[77] = m_sAFOutput.i4LensTarget;
  w[80] = m_i4AFState;
  m_i4SyncReqFollow = 0;
  m_i4SyncReqSearch = 0;
  m_i4SyncReqOnce = 0;
  m_i4SyncMode = 0;
  if (m_i4DbgEnable == 55) _PrintSyncLog(2, s);
  return 0;
}

// Maps this camera's position w[7] onto the peer range w[3]..w[4], then keeps the peer's own
// target w[77] when it lies within a tolerance band around the mapped value. Example: w[3]=200,
// w[4]=600 and tolerance 5 give t=20; with m=400, w[77]=410 is kept, while 430 yields 400. A
// nonzero m_i4PLOn always yields m.
int32_t AfAlgo::_CalSyncPos(AF_SyncInfo_T& s) {
  int32_t* w = s.i4Word;
  const int32_t low = m_i4SyncRange[0], high = m_i4SyncRange[1], mid = m_i4SyncRange[2];
  const int32_t highP = (mid > low && mid < high) ? mid : high;
  const int32_t m = _LensFollowPos(w[7], low, highP, w[3], w[4]);
  const int64_t t = static_cast<int64_t>(w[4] - static_cast<int64_t>(w[3])) * m_i4SyncTolerance / 100;
  const int32_t res = (m - t <= w[77] && w[77] <= m + t && m_i4PLOn == 0) ? w[77] : m;
  AFDebug(103, static_cast<uint32_t>(w[77]), 0);
  AFDebug(103, static_cast<uint32_t>(m), 1);
  AFDebug(103, static_cast<uint32_t>(w[7]), 1);
  AFDebug(103, static_cast<uint32_t>(res), 1);
  AFDebug(103, static_cast<uint32_t>(low), 0);
  AFDebug(103, static_cast<uint32_t>(highP), 1);
  AFDebug(103, static_cast<uint32_t>(w[3]), 1);
  AFDebug(103, static_cast<uint32_t>(w[4]), 1);
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "GetSyncInf %d %d ", w[77], w[7]);
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "GetSyncInfin %d %d %d %d", low, highP, w[3], w[4]);
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "GetSyncInf %d %d %d %d", w[77], m, w[7], res);
  }
  return res;
}

// Copies the peer's fields from the block, advances the sync state machine, then writes the state
// and this camera's statistics back. Returns w[77] unless a follow or calibrated position was
// computed. States 4 and 1 are handled before 2 and 3 because they can move into state 2 within
// the same call.
int32_t AfAlgo::_GetSyncInfo(AF_SyncInfo_T& s) {
  if (m_i4DbgEnable == 55) _PrintSyncLog(3, s);
  int32_t* w = s.i4Word;
  m_i4SyncPeerTemp = w[6];
  m_i4SyncPeerFv[0] = w[12];
  m_i4SyncPeerFv[1] = w[13];
  m_i4SyncPeerTarget = w[10];
  m_i4SyncTakenHold = w[14];
  m_i4SyncPeerState = w[80];
  m_i4SyncPeerMode = w[0];
  // A positive state in the block overrides the local one; a zero there is overwritten by the
  // local state instead of resetting it.
  if (w[78] > 0) m_i4SyncState = w[78];
  else w[78] = m_i4SyncState;
  m_i4SyncCurPos = getCurPos();
  w[7] = m_i4SyncCurPos;
  const int32_t low = m_i4SyncRange[0], high = m_i4SyncRange[1], mid = m_i4SyncRange[2];
  const int32_t highP = (mid > low && mid < high) ? mid : high;
  int32_t target = w[77];
  bool computed = false;
  // From idle, later checks win. For example, follow and search requested together give 3, and
  // peer mode 1 forces 4.
  if (m_i4SyncState == 0) {
    if (m_i4SyncReqFollow != 0) m_i4SyncState = 4;
    if (m_i4SyncReqSearch != 0) m_i4SyncState = 3;
    if (m_i4SyncReqOnce != 0) m_i4SyncState = 1;
    if (m_i4SyncPeerMode == 1) m_i4SyncState = 4;
  }
  // State 4 recomputes the follow position each call while follow is requested or the peer is in
  // mode 1. Otherwise it drops to 2, 3 or 0 in that priority.
  if (m_i4SyncState == 4) {
    if (m_i4SyncReqFollow != 0 || m_i4SyncPeerMode == 1) {
      w[10] = _LensFollowPos(m_i4SyncCurPos, low, highP, w[3], w[4]);
      target = w[10];
      computed = true;
    } else if (m_i4SyncReqShort != 0) {
      m_i4SyncState = 2;
    } else if (m_i4SyncReqSearch != 0) {
      m_i4SyncState = 3;
    } else {
      m_i4SyncState = 0;
    }
  } else if (m_i4SyncState == 1) {
    // State 1 computes the follow position once and moves to state 2 with short-after set. The
    // computed flag keeps the state-2 branch from running in this same call.
    w[10] = _LensFollowPos(m_i4SyncCurPos, low, highP, w[3], w[4]);
    target = w[10];
    computed = true;
    m_i4SyncReqShortAfter = 1;
    m_i4SyncState = 2;
  }
  if (m_i4SyncState == 2 && !computed) {
    // w[16] values 2 and 3 ask the other side to start its short search (see _GetMain2CalibPos).
    // With no request and no hold, the calibrated position is taken and the state returns to 0.
    if (m_i4SyncReqShort != 0) {
      w[16] = 2;
    } else if (m_i4SyncReqShortAfter != 0) {
      w[16] = 3;
    } else if (w[14] == 0) {
      w[10] = _CalSyncPos(s);
      target = w[10];
      m_i4SyncState = 0;
    }
  } else if (m_i4SyncState == 3) {
    if (m_i4SyncReqSearch != 0) {
      w[16] = 1;
    } else if (w[14] == 0 && m_i4SyncTakenHold == 0) {
      w[10] = _CalSyncPos(s);
      target = w[10];
      m_i4SyncState = 0;
    }
    // AF state 10 turns search into follow, overriding a return to 0 set just above in the same
    // call.
    if (m_i4AFState == 10) {
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[syncAF]change contrast to LensFollow");
      m_i4SyncReqFollow = 1;
      m_i4SyncReqSearch = 0;
      m_i4SyncState = 4;
    }
  }
  w[78] = m_i4SyncState;
  // Fills w[19..46]. Together with w[17] and w[18] below, these are the 30 words that
  // _GetMain2CalibPos copies from w[17].
  memcpy(&w[19], &m_sInArea, sizeof(int32_t) * 28);
  w[17] = m_i4StatW;
  w[18] = m_i4StatH;
  w[1] = low;
  w[2] = highP;
  w[5] = m_i4Tmpv;
  w[8] = m_i4SyncFvMain[0];
  w[9] = m_i4SyncFvMain[1];
  w[79] = m_i4AFState;
  w[82] = m_i4SyncStable;
  w[83] = m_i4SyncPairWord;
  w[81] = m_i4SyncDir;
  // The counter climbs to 3 while block[0] is at least 1 and falls to 0 otherwise. The block is
  // copied only at 0 or 3, so after block[0] changes, w[47..] keeps its old contents until the
  // counter has reached the other end.
  if (m_i4SyncBlock[0] >= 1) {
    if (m_i4SyncBlockCnt < 3) ++m_i4SyncBlockCnt;
  } else if (m_i4SyncBlockCnt > 0) {
    --m_i4SyncBlockCnt;
  }
  if (m_i4SyncBlockCnt == 0 || m_i4SyncBlockCnt == 3) memcpy(&w[47], m_i4SyncBlock, sizeof(m_i4SyncBlock));
  if (m_i4DbgEnable == 55) _PrintSyncLog(4, s);
  return target;
}

// Moves the lens to pos. When pos is kNoPos, it keeps a copy of the block in m_sSyncLast instead.
int32_t AfAlgo::_SetSyncInfo(int32_t pos, AF_SyncInfo_T& s) {
  if (pos != kNoPos) setAFPos(pos);
  else m_sSyncLast = s;
  return 0;
}

// Reads the peer's area, stable flag, pair word, direction, target and state. It then acts on that
// state: in state 2, w[16] >= 1 starts the short search as follower; state 4 clears the hold and
// idles AF; in state 3, w[16] == 1 restarts AF as non-follower. Zeroing w[16] consumes the
// request.
int32_t AfAlgo::_GetMain2CalibPos(AF_SyncInfo_T& s) {
  if (m_i4DbgEnable == 55) _PrintSyncLog(5, s);
  int32_t* w = s.i4Word;
  memcpy(m_i4SyncPeerArea, &w[17], sizeof(int32_t) * 30);
  m_i4SyncPeerStable = w[82];
  m_i4SyncPairWord = w[83];
  m_i4SyncPeerDir = w[81];
  m_i4SyncPeerTarget = w[10];
  m_i4SyncState = w[78];
  if (m_i4SyncState == 2 && w[16] >= 1) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "GetSync-- trig MiniAF");
    m_i4AFState = AF_STATE_INIT;
    m_i4SyncFollower = 1;
    w[16] = 0;
  } else if (m_i4SyncState == 4) {
    m_i4SyncDbg[15] = 0;
    m_i4SyncHold = 0;
    m_i4AFState = AF_STATE_IDLE;
    m_i4HbRunWord[0] = 0;
  } else if (m_i4SyncState == 3 && w[16] == 1) {
    m_i4SyncFollower = 0;
    m_i4AFState = AF_STATE_INIT;
    w[16] = 0;
  }
  if (m_i4DbgEnable == 55) _PrintSyncLog(6, s);
  return 0;
}

// Snapshots 14 block words into m_i4SyncDbg[0..13] in idx order; _exif_addDualSyncTag depends on
// this order.
void AfAlgo::_UpdateCamInfoToExif(AF_SyncInfo_T& s) {
  const int32_t* w = s.i4Word;
  const int idx[14] = {78, 0, 1, 2, 3, 4, 7, 10, 14, 16, 79, 80, 82, 83};
  for (int i = 0; i < 14; ++i) m_i4SyncDbg[i] = w[idx[i]];
}

int32_t AfAlgo::_CalibAFPos(AF_SyncInfo_T& s) {
  if (m_i4DbgEnable == 55) _PrintSyncLog(7, s);
  int32_t* w = s.i4Word;
  m_i4SyncState = w[78];
  _UpdateCamInfoToExif(s);
  // Once w[16] reads 0 (the request was consumed), the matching pending search or short requests
  // are cleared.
  if (m_i4SyncState == 3 && w[16] == 0) m_i4SyncReqSearch = 0;
  if (m_i4SyncState == 2 && w[16] == 0) {
    m_i4SyncReqShort = 0;
    m_i4SyncReqShortAfter = 0;
  }
  if (m_eAFMode != 6 && m_i4SyncMode == 1) m_i4SyncRole = 0;
  if (m_i4DbgEnable == 1) _PrintSyncLog(8, s);
  return 0;
}

// The role defaults to 2. Mode 0 takes the NV word, and an unknown mode leaves m_i4SyncMode
// unchanged. A mode different from the previous call's clears the hold.
int32_t AfAlgo::_SetSyncMode(int32_t mode) {
  m_i4SyncRole = 2;
  switch (mode) {
    case 0:
      m_i4SyncMode = m_i4SyncNvWord;
      if (m_i4SyncNvWord == 1) m_eAFMode = 6;
      break;
    case 1:
      m_eAFMode = 6;
      m_i4SyncMode = 1;
      break;
    case 2:
      m_i4SyncMode = 2;
      break;
    case 3:
      m_i4SyncMode = 3;
      m_i4SyncRole = 3;
      break;
    case 255:
      m_i4SyncRole = 0;
      m_i4SyncMode = 0;
      m_i4SyncCntReset = 1;
      break;
    case 254:
      m_i4SyncRole = 3;
      m_i4SyncMode = 0;
      m_i4SyncCntReset = 1;
      break;
    default:
      break;
  }
  // 255 and 254 unpair the cameras; any other mode pairs them.
  m_i4SyncPairWait = (mode == 255 || mode == 254) ? 0 : 1;
  if (mode != m_i4SyncPrevModeArg) m_i4SyncHold = 0;
  m_i4SyncPrevModeArg = mode;
  return 0;
}

// Builds n positions one step apart around the peer target and parks the lens at one end of the
// sweep. It sets the table index so that _MiniAFSeek walks the sweep in the peer's direction.
void AfAlgo::_PrepareMiniAF() {
  m_sFvMain.i4StepNum = 0;
  m_i4MiniBest = 0;
  m_i4MiniIdx = 0;
  const int32_t cnt = clipValue(m_sAF_Coef.sTABLE.i4NormalNum, 1, 30);
  int32_t n = 5;
  // The default step is twice the last normal-table position over the count. Example: count 10
  // with last position 500 gives 100. Steps under 5 become 20.
  int32_t step = SaturatingCast<int32_t>(2 * static_cast<int64_t>(m_sAF_Coef.sTABLE.i4Pos[cnt - 1]) / cnt);
  if (step < 5) step = 20;
  if (m_sNVRAM.i4FollowStepNum != 0) n = clipValue(m_sNVRAM.i4FollowStepNum, 0, kMiniMax);
  if (m_sNVRAM.i4FollowStepSize != 0) step = clipValue(m_sNVRAM.i4FollowStepSize, 0, 512);
  // hiStart keeps start + n*step within 1023. Example: n=5 and step=100 give hiStart 523; a peer
  // target of 400 gives start 400 - 2*100 = 200.
  const int32_t hiStart = SaturatingCast<int32_t>(1023 - static_cast<int64_t>(n) * step);
  auto clipStart = [&](int64_t v) {
    return SaturatingCast<int32_t>(v < 0 ? 0 : (v > hiStart ? hiStart : v));
  };
  int32_t start = clipStart(static_cast<int64_t>(m_i4SyncPeerTarget) - static_cast<int64_t>(n / 2) * step);
  if (m_sNVRAM.i4FollowStartShift != 0) {
    start = clipStart(static_cast<int64_t>(start) + static_cast<int64_t>(m_sNVRAM.i4FollowStartShift) * step);
  }
  m_i4MiniNum = n;
  m_i4MiniStep = step;
  int64_t first;  // start and step are any 32-bit words
  // With start 200 and step 100: direction 1 parks at 200 and the table is 300..700, walked up
  // from index 0. Otherwise the lens parks at 700 and the table is 100..500, walked down from
  // index 4.
  if (m_i4SyncPeerDir == 1) {
    m_i4MiniDir = 1;
    m_i4TblIdx = -1;
    m_i4MiniPrepare = start;
    first = static_cast<int64_t>(start) + step;
  } else {
    m_i4MiniDir = -1;
    m_i4TblIdx = n;
    m_i4MiniPrepare = SaturatingCast<int32_t>(static_cast<int64_t>(start) + static_cast<int64_t>(n) * step);
    first = static_cast<int64_t>(start) - step;
  }
  setAFPos(m_i4MiniPrepare);
  for (int32_t i = 0; i < n; ++i) {
    m_i4MiniTbl[i] = clipValue(SaturatingCast<int32_t>(first + static_cast<int64_t>(i) * step), 0, 1023);
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "MiniAF%d[ShortStep]%d\n", m_i4SyncRole, m_i4MiniTbl[i]);
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[Prepare]AFing%d[CurrPos]%d [PreparePos]%d %d %d\n", m_i4SyncRole,
                       getCurPos(), m_i4MiniPrepare, m_i4TblIdx, m_i4SyncPeerTarget);
  }
}

// Called once per frame during the short search. Each call records the current position and FV in
// slot k, updates the best slot and moves the lens to the next table entry. After the last slot it
// settles the final position and switches to move-to-best.
void AfAlgo::_MiniAFSeek() {
  const int32_t n = m_i4MiniNum;
  int32_t k = m_i4MiniIdx;
  if (n < 1) {
    m_i4AFState = AF_STATE_MOVETOBEST;
    m_i4MiniFinal = getCurPos();
    return;
  }
  if (k < 0) k = 0;
  if (k > n - 1) k = n - 1;
  m_i4MiniPos[k] = getCurPos();
  m_i8MiniFv[k] = m_i8SyncCurFv;
  // k == 0 resets the best to slot 0 so a best index from an earlier sweep is dropped.
  if (m_i8MiniFv[k] > m_i8MiniFv[m_i4MiniBest] || k == 0) m_i4MiniBest = k;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "MiniAFing%d[Idx]%2d:[Pos]%4d [H]%lld [Mx]%2d \n", m_i4SyncRole, k,
                       m_i4MiniPos[k], static_cast<long long>(m_i8MiniFv[k]), m_i4MiniBest);
  }
  if (k >= n - 1) {
    const int32_t b = m_i4MiniBest;
    // A best at either end has no neighbour on one side, so its own position is used. Otherwise
    // the best and its two neighbours go to oneDpolyFit.
    if (b == 0 || b == n - 1) {
      m_i4MiniFinal = m_i4MiniPos[b];
    } else {
      double x[3] = {static_cast<double>(m_i4MiniPos[b - 1]), static_cast<double>(m_i4MiniPos[b]),
                     static_cast<double>(m_i4MiniPos[b + 1])};
      double y[3] = {static_cast<double>(m_i8MiniFv[b - 1]), static_cast<double>(m_i8MiniFv[b]),
                     static_cast<double>(m_i8MiniFv[b + 1])};
      m_i4MiniFinal = oneDpolyFit(3, x, y);
    }
    m_i4AFState = AF_STATE_MOVETOBEST;
  }
  // The index is clipped to 0..n-1, so on the final call the lens is sent to the end entry again.
  m_i4TblIdx = clipValue(m_i4TblIdx + (m_i4MiniDir == 1 ? 1 : -1), 0, n - 1);
  setAFPos(m_i4MiniTbl[m_i4TblIdx]);
  m_i4MiniIdx = k + 1;
}

void AfAlgo::_exif_addDualSyncTag() {
  const int32_t* d = m_i4SyncDbg;
  // d: state, word 0..4, 7, 10, 14, 16, 79, 80, 82, 83
  const uint32_t tags[15] = {293, 294, 295, 297, 298, 299, 300, 301, 302, 303, 306, 307, 308, 309, 310};
  // Values are ordered to match the tags, swapping the first two snapshot words and placing d[15],
  // which _GetMain2CalibPos zeroes in state 4, between d[9] and d[10].
  const int32_t vals[15] = {d[1], d[0], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[15], d[10], d[11], d[12], d[13]};
  for (int i = 0; i < 15; ++i) AFDebug(tags[i], static_cast<uint32_t>(vals[i]), 0);
}

}  // namespace NS3A
