// Ambient and pre-flash statistics frames of a flash sequence.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "flash_alg_m.h"
#include "flash_log.h"

namespace NS3A {

namespace {

// Phase of the statistics steps, shared by every flash object.
int32_t s_aeState = 0;
// Phase the next ambient frame enters. AddAEStaData10 copies it into s_aeState at the start of the
// following call, so a transition chosen for frame k takes effect at frame k+1.
int32_t s_aeNextState = 0;
// Index of the ambient frame at which the increase phase was entered. The phase continues only
// while k <= this index, so it allows one more step. For example, entered at frame 3, frame 3 may
// still step +2.5 and frame 4 stops.
int32_t s_aeIncFrame = 0;
int32_t s_aeDecFrame = 0;
uint8_t s_aeWantIncrease = 0;
// Mean of each stored ambient frame. Every slot is set to -1 when the first ambient frame arrives,
// so -1 marks a slot no frame has filled.
int32_t s_aeMean[FlashAlgM::kMaxFrames];
// Action picked for the latest pre-flash frame. The next call copies it into s_pureState before
// deciding again.
int32_t s_pureAction = 0;
int32_t s_pureState = 0;
// Set only in the kPureNone step, when enough dark backlit blocks exist. It lets a later decrease
// step switch to raising from the first pre-flash exposure.
uint8_t s_pureWantIncrease = 0;

// These values are written as decimal digits into m_frameActionCode, so each must stay a single
// digit.
enum { kAeStart = 0, kAeDecrease = 1, kAeIncrease = 2 };
enum { kPureNone = 0, kPureDown = 1, kPureDown5 = 2, kPureUp = 3, kPureUpAfter5 = 4 };

// Tolerance given to isValueClose. The check stops a step when the exposure level already sits at
// a pre-flash range limit.
constexpr double kCloseTol = 0.1;

// Block counts of a frame record: main grid N and extra area X.
void BlockCounts(const FlashAlgStaData* sta, int64_t* n, int64_t* x) {
  *n = static_cast<int64_t>(sta->blkRows) * sta->blkCols;
  *x = (sta->extRows >= 1 && sta->extCols >= 1) ? static_cast<int64_t>(sta->extRows) * sta->extCols : 0;
}

// Level of an exposure: time times ISO, wide.
double Level(const FlashAlgExpPara& e) { return static_cast<double>(static_cast<int64_t>(e.exp) * e.iso); }
// Same product as Level, but kept as an integer so CalPureCoef can test exact equality of
// exposures.
int64_t Product(const FlashAlgExpPara& e) { return static_cast<int64_t>(e.exp) * e.iso; }

// Caller value on the 10-bit scale, saturated to the stored width.
int16_t Convert(int16_t v, double scale) {
  // Adding 0.5 before truncating rounds non-negative results to nearest. For example, v=255 with
  // scale 4.0 gives 1020.5, which becomes 1020. The clamps keep the result inside int16_t.
  double c = v * scale + 0.5;
  if (c >= 32767.0) return 32767;
  if (c <= -32768.0) return -32768;
  return static_cast<int16_t>(static_cast<int32_t>(c));
}

// Adds digit * 10^position to a 32-bit code, wrapping.
int32_t AddDigit(int32_t code, int32_t digit, int position) {
  // The power of ten is built in unsigned arithmetic, so overflow wraps instead of being
  // undefined. Trace: next states 1, 1, 2 written at positions 0, 1, 2 give 1, then 11, then 211.
  uint32_t p = 1;
  for (int i = 0; i < position; ++i) p *= 10u;
  return static_cast<int32_t>(static_cast<uint32_t>(code) + static_cast<uint32_t>(digit) * p);
}

}  // namespace

// Records the ambient exposure and produces the exposure for the first statistics frame. That
// exposure is the ambient one shifted by 0 EV and marked non-flash. It also rebuilds the debug
// file name when a debug directory is set.
int FlashAlgM::CalFirstEquAEPara(FlashAlgExpPara* ambient, FlashAlgExpPara* first) {
  if (m_flashAELog != 0) {
    platform_log_print('D', FLASH_TAG, "[CalFirstEquAEPara] %d %d %d %d %d ", 7511001, 5462001, 7481001, 7521001,
                       6011001);
  }
  // The check runs before any member changes, so a null argument leaves the object untouched.
  if (ambient == nullptr || first == nullptr) {
    FLASH_LOGE("CalFirstEquAEPara() null exposure");
    return FLASH_ERR_BAD_INPUT;
  }
  // "<dir>/debug/<sub>/flash.dg" must fit the path buffer.
  const size_t needed = strlen(m_debugDir) + strlen(m_debugSubDir) + sizeof("/debug//flash.dg");
  // The sizeof of the literal includes its terminator, so needed counts the NUL. An empty
  // m_debugDir skips both branches and leaves m_debugFileName as it was.
  if (m_debugDir[0] != '\0' && needed > kFlashPathMax) {
    FLASH_LOGE("CalFirstEquAEPara() debug path too long, no debug file");
    Release(m_debugFileName);
  } else if (m_debugDir[0] != '\0') {
    // Each directory level is created before the next name is appended, so the whole tree exists
    // before the file name is added.
    char path[kFlashPathMax];
    strCpyEx(path, m_debugDir, sizeof(path));
    createDir(path);
    DirCat(path, "debug");
    createDir(path);
    DirCat(path, m_debugSubDir);
    createDir(path);
    DirCat(path, "flash.dg");
    Release(m_debugFileName);
    // The buffer is sized to the path length plus one, so the memcpy also copies the terminator.
    m_debugFileName = nwChar(static_cast<int>(strlen(path)) + 1, "m_debugFileName");
    memcpy(m_debugFileName, path, strlen(path) + 1);
  }
  if (m_flashAELog != 0) platform_log_print('D', FLASH_TAG, "%s", m_debugSubDir);
  m_firstAeExp = ambient->exp;
  m_firstAeIso = ambient->iso;
  // Working from a copy lets ambient and first point to the same struct without EVExp reading a
  // half-written input.
  FlashAlgExpPara in = *ambient;
  EVExp(&in, 0, first);
  first->isFlash = 0;
  return 0;
}

// Validates a frame before anything is stored and returns its main and extra block counts. The
// counts are 64-bit, so a large rows*cols product is compared with kMaxBlocks before it could
// wrap. A negative extra dimension simply yields no extra blocks.
bool FlashAlgM::CheckFrame(const FlashAlgStaData* sta, const FlashAlgExpPara* exp, int* blocks, int* extBlocks) {
  int64_t n = 0, x = 0;
  BlockCounts(sta, &n, &x);
  if (sta->blkRows < 0 || sta->blkCols < 0 || n > kMaxBlocks || x > kMaxBlocks) {
    FLASH_LOGE("AddStaData10() grid %d x %d + %d x %d refused", sta->blkRows, sta->blkCols, sta->extRows,
               sta->extCols);
    return false;
  }
  // Data may be null only when both areas are empty. A non-finite scale is refused because Convert
  // would multiply by it.
  if ((n + x > 0 && sta->data == nullptr) || !std::isfinite(sta->bitScale)) {
    FLASH_LOGE("AddStaData10() no data or bad scale");
    return false;
  }
  // Positive exposure and ISO keep every Level above zero, which later ratios such as y / Level
  // divide by.
  if (exp->exp <= 0 || exp->iso <= 0) {
    FLASH_LOGE("AddStaData10() exposure %d us ISO %d refused", exp->exp, exp->iso);
    return false;
  }
  // Every later frame must match the grid of the first ambient frame,
  // which sizes the per-block arrays.
  const bool isFlash = exp->isFlash != 0;
  // The first ambient frame skips this check because its grid defines the size of aeCoef and of
  // the status arrays.
  if (isFlash || m_aeFrameNum > 0) {
    if (m_aeFrameNum == 0 || aeCoef == nullptr) {
      FLASH_LOGE("AddStaData10() pre-flash frame without ambient frames");
      return false;
    }
    int64_t n0 = 0, x0 = 0;
    BlockCounts(&m_aeFrame[0].sta, &n0, &x0);
    if (n != n0 || x != x0) {
      FLASH_LOGE("AddStaData10() grid differs from the first ambient frame");
      return false;
    }
  }
  const int k = isFlash ? m_pureFrameNum : m_aeFrameNum;
  // The repeat frame requested after choosing a closest pre-flash frame is not stored, so the slot
  // limit does not apply to it.
  const bool repeat = isFlash && m_enablePreflashAE == 1 && m_pureFrameFlag == 1;
  if (!repeat && k >= kMaxFrames) {
    FLASH_LOGE("AddStaData10() frame %d beyond the %d stored frames", k, kMaxFrames);
    return false;
  }
  *blocks = static_cast<int>(n);
  *extBlocks = static_cast<int>(x);
  return true;
}

// Frees the slot's old data, converts all main and extra values, and sets the mean from the main
// grid only. Returns false when allocation fails.
bool FlashAlgM::StoreFrame(FlashAlgFrame* frame, const FlashAlgStaData* sta, const FlashAlgExpPara* exp,
                           int blocks, int extBlocks, bool copyExt, const char* label) {
  Release(frame->sta.data);
  const int total = blocks + extBlocks;
  int16_t* data = nwShort(total, label);
  if (data == nullptr) return false;
  int64_t sum = 0;
  for (int i = 0; i < total; ++i) {
    data[i] = Convert(sta->data[i], sta->bitScale);
    if (i < blocks) sum += data[i];
  }
  frame->sta.blkRows = sta->blkRows;
  frame->sta.blkCols = sta->blkCols;
  // Pre-flash frames leave the slot's counts: the coefficient steps size the
  // extra area from the first ambient frame.
  if (copyExt) {
    frame->sta.extRows = sta->extRows;
    frame->sta.extCols = sta->extCols;
  }
  frame->sta.bitScale = sta->bitScale;
  frame->sta.bitDepth = sta->bitDepth;
  frame->sta.data = data;
  frame->exp = *exp;
  // Integer division truncates. An empty main grid gives mean 0 instead of dividing by zero.
  frame->mean = blocks > 0 ? static_cast<int32_t>(sum / blocks) : 0;
  return true;
}

// Times the whole step and stores the times on the most recently counted frame. A repeat pre-flash
// call adds no frame, so its times land on the last stored pre-flash frame.
int FlashAlgM::AddStaData10(FlashAlgStaData* sta, FlashAlgExpPara* exp, int* more, FlashAlgExpPara* next,
                            bool end) {
  RefreshLogSwitch();
  FLASH_LOGD("AddStaData10()");
  const int32_t start = getCurrentTime();
  const int rc = AddStaData10_sub(sta, exp, more, next, end);
  const int32_t finish = getCurrentTime();
  if (rc == 0) {
    // Reading exp here is valid because rc is 0 only after the null checks in AddStaData10_sub
    // have passed.
    const bool isFlash = exp->isFlash != 0;
    const int n = isFlash ? m_pureFrameNum : m_aeFrameNum;
    if (n > 0) {
      FlashAlgFrame& f = isFlash ? m_pureFrame[n - 1] : m_aeFrame[n - 1];
      f.stTime = start;
      f.edTime = finish;
    }
  }
  return rc;
}

int FlashAlgM::AddStaData10_sub(FlashAlgStaData* sta, FlashAlgExpPara* exp, int* more, FlashAlgExpPara* next,
                                bool end) {
  // Both policy fields are recomputed from the preference word on every call, before the inputs
  // are checked.
  const int32_t policy = preferences[kPrefCfgFlashPolicy];
  m_disable5EVStep = policy & 0x11;
  m_preFlashPolicy = (policy >> 2) & 0x11;
  platform_log_print('I', FLASH_TAG, "line=%d: AddStaData10_sub() m_disable5EVStep=%d, m_preFlashPolicy=%d, cfgFlashPolicy=%d",
                     __LINE__, m_disable5EVStep, m_preFlashPolicy, policy);
  if (sta == nullptr || exp == nullptr || more == nullptr || next == nullptr) {
    FLASH_LOGE("AddStaData10() null argument");
    return FLASH_ERR_BAD_INPUT;
  }
  int blocks = 0, extBlocks = 0;
  // Setting *more to 0 tells the caller to end the sequence after a refused frame.
  if (!CheckFrame(sta, exp, &blocks, &extBlocks)) {
    *more = 0;
    return FLASH_ERR_BAD_INPUT;
  }
  return exp->isFlash != 0 ? AddPureStaData10(sta, exp, more, next, end) : AddAEStaData10(sta, exp, more, next, end);
}

// Handles one ambient frame. It classifies blocks, picks the next EV step through the s_ae state
// machine and, once stopping, requests the first pre-flash exposure. The first frame resets the
// shared state and sizes the per-block arrays.
int FlashAlgM::AddAEStaData10(FlashAlgStaData* sta, FlashAlgExpPara* exp, int* more, FlashAlgExpPara* next,
                              bool end) {
  FLASH_LOGD("AddAEStaData10() aeFrames=%d", m_aeFrameNum);
  const int k = m_aeFrameNum;
  int64_t n64 = 0, x64 = 0;
  BlockCounts(sta, &n64, &x64);
  const int n = static_cast<int>(n64), x = static_cast<int>(x64);

  if (k == 0) {
    m_frameActionCode = 0;
    for (int32_t& m : s_aeMean) m = -1;
    s_aeState = s_aeNextState = kAeStart;
    s_aeWantIncrease = 0;
    Release(pBlockYStatus);
    Release(pAeBlockYStatus);
    Release(aeCoef);
    // Status codes per block: 1 is not yet classified, 0 is normal, 2 is saturated and 3 is dark.
    // A block marked 0 is skipped in later frames, so it stays normal.
    pBlockYStatus = reinterpret_cast<uint8_t*>(nwChar(n, "pBlockYStatus"));
    pAeBlockYStatus = reinterpret_cast<uint8_t*>(nwChar(n, "pAeBlockYStatus"));
    memset(pBlockYStatus, 1, static_cast<size_t>(n));
    memset(pAeBlockYStatus, 1, static_cast<size_t>(n));
    aeCoef = nwDouble(n + x, "aeCoef");
    memset(aeCoef, 0, sizeof(double) * static_cast<size_t>(n + x));
  }
  // Applies the transition chosen by the previous frame and records the index at which the new
  // phase started.
  if (s_aeNextState != s_aeState) {
    if (s_aeNextState == kAeIncrease) s_aeIncFrame = k;
    if (s_aeNextState == kAeDecrease) s_aeDecFrame = k;
    s_aeState = s_aeNextState;
  }

  FlashAlgFrame& frame = m_aeFrame[k];
  StoreFrame(&frame, sta, exp, n, x, true, "pAeFrame[aeFrames].sta.data");
  s_aeMean[k] = frame.mean;

  bool dark = false;
  int sat = 0;
  for (int i = 0; i < n; ++i) {
    if (pBlockYStatus[i] == 0) continue;
    const int y = frame.sta.data[i];
    // Thresholds are on the 10-bit scale: a value of 39 or less is dark and above 920 is
    // saturated.
    if (y <= 39) {
      pBlockYStatus[i] = 3;
      dark = true;
    } else if (y > 920) {
      pBlockYStatus[i] = 2;
      ++sat;
    } else {
      pBlockYStatus[i] = 0;
    }
  }
  // Share words are read back raw from dumps: the thresholds saturate.
  const int t = SaturatingTruncate<int32_t>(preferences[kPrefAmbientRefAccuracyRatio] / 256.0 * n);
  // Keeps a running minimum of the saturated-block count across ambient frames.
  m_minOverBlkNum = m_aeMinOverCnt < sat ? m_aeMinOverCnt : sat;
  m_aeMinOverCnt = m_minOverBlkNum;

  double capMin = 0, capMax = 0, pfMin = 0, pfMax = 0;
  getCapExpLevelRange(&capMin, &capMax);
  getPfExpLevelRange(&pfMin, &pfMax);
  const double a = Level(frame.exp);
  // LOG2(a/capMax) <= -0.5 means the level is at least half a stop below the capture maximum,
  // roughly a <= 0.707*capMax. canDown mirrors this against capMin.
  const bool wantUp = dark && frame.mean <= preferences[kPrefMinstameanpass] && LOG2(a / capMax) <= -0.5 &&
                      !isValueClose(a, pfMax, kCloseTol);
  const bool canDown = sat > t && LOG2(a / capMin) >= 0.5 && !isValueClose(a, pfMin, kCloseTol);

  bool stop = false;
  bool fromFirst = false;
  double ev = 0;
  switch (s_aeState) {
    case kAeStart:
      // Policy 1 ends the ambient phase after its first frame.
      if (m_preFlashPolicy == 1) {
        stop = true;
      } else {
        if (wantUp) s_aeWantIncrease = 1;
        // Decreasing takes priority over increasing. A wanted increase is remembered so it can run
        // from frame 0 after the decrease ends.
        if (canDown) {
          s_aeNextState = kAeDecrease;
          ev = -2.5;
        } else if (wantUp) {
          s_aeNextState = kAeIncrease;
          ev = 2.5;
        } else {
          stop = true;
        }
      }
      // Keeps the first frame's classification. Pre-flash steps use it to ignore blocks that were
      // already saturated without flash.
      memcpy(pAeBlockYStatus, pBlockYStatus, static_cast<size_t>(n));
      break;
    case kAeIncrease:
      if (wantUp && k <= s_aeIncFrame) {
        ev = 2.5;
      } else {
        stop = true;
      }
      break;
    default:  // decreasing
      // Trace: frame 0 chooses decrease; frame 1 enters it with s_aeDecFrame=1 and may step again;
      // frame 2 fails k <= 1, so it either rises from frame 0 or stops.
      if (canDown && k <= s_aeDecFrame) {
        ev = -2.5;
      } else if (s_aeWantIncrease) {
        s_aeNextState = kAeIncrease;
        ev = 2.5;
        fromFirst = true;
      } else {
        stop = true;
      }
      break;
  }
  // The digit position is the ambient frame index, so each frame adds one digit.
  m_frameActionCode = AddDigit(m_frameActionCode, s_aeNextState, k);
  m_aeFrameNum = k + 1;
  // Frames 0 to 4 are the most that can be taken, so at most five ambient frames exist.
  if (k > 3) stop = true;

  if (!stop && !end) {
    *more = 1;
    // fromFirst applies the EV step to frame 0's exposure rather than the current one.
    FlashAlgExpPara base = fromFirst ? m_aeFrame[0].exp : frame.exp;
    EVExp(&base, ev, next);
    next->isFlash = 0;
    next->step = -1;
    next->duty = -1;
    return 0;
  }
  FLASH_LOGD("AddAEStaData10() m_preFlashPolicy=%d, ae_state=%d, bStop=%d", m_preFlashPolicy, s_aeState,
             stop ? 1 : 0);
  *more = 1;
  // Picks the frame with the highest mean below 160; ties keep the earlier frame. If none
  // qualifies, frame 0 is used. Example: means 300, 120, 40 pick frame 1.
  int chosen = 0;
  int bestMean = -1;
  for (int i = 0; i < m_aeFrameNum; ++i) {
    if (m_aeFrame[i].mean < 160 && m_aeFrame[i].mean > bestMean) {
      bestMean = m_aeFrame[i].mean;
      chosen = i;
    }
  }
  CalInitPureExp(&m_aeFrame[chosen].exp, next);
  CalAECoef();
  m_pureFrameFlag = 0;
  return 0;
}

void FlashAlgM::CalInitPureExp(const FlashAlgExpPara* from, FlashAlgExpPara* to) {
  FLASH_LOGD("CalInitPureExp()");
  *to = *from;
  to->isFlash = 1;
  // Defaults are used only when both are set. Otherwise the profile's highest duty and step
  // indices are used.
  if (m_defaultPreDuty != -1 && m_defaultPreStep != -1) {
    to->duty = m_defaultPreDuty;
    to->step = m_defaultPreStep;
  } else {
    to->duty = strobeProfile.pf.dutyNum - 1;
    to->step = strobeProfile.pf.stepNum - 1;
  }
}

// Predicts the ambient Y of each main block at the given level from aeCoef. aeTempImg holds only
// main blocks, so extra blocks are not covered.
void FlashAlgM::EstAe(double level) {
  FLASH_LOGD("EstAe()");
  const int n = m_aeFrame[0].sta.blkRows * m_aeFrame[0].sta.blkCols;
  for (int i = 0; i < n; ++i) aeTempImg[i] = aeCoef[i] * level;
}

// Handles one pre-flash frame. It classifies blocks by total Y and by flash gain over predicted
// ambient, steps the EV through the s_pure state machine, and may request one repeat frame before
// computing flash coefficients.
int FlashAlgM::AddPureStaData10(FlashAlgStaData* sta, FlashAlgExpPara* exp, int* more, FlashAlgExpPara* next,
                                bool end) {
  FLASH_LOGD("AddPureStaData10() pureFrames=%d", m_pureFrameNum);
  const int k = m_pureFrameNum;
  int64_t n64 = 0, x64 = 0;
  BlockCounts(sta, &n64, &x64);
  const int n = static_cast<int>(n64), x = static_cast<int>(x64);

  // This is the repeat frame requested at the end of a previous call. Its data is only logged, and
  // the coefficients come from the stored frames.
  if (m_enablePreflashAE == 1 && m_pureFrameFlag == 1) {
    m_pureFrameFlag = 0;
    *more = 0;
    CalPureCoef();
    if (m_flashAELog != 0) {
      int64_t sum = 0;
      for (int i = 0; i < n; ++i) sum += Convert(sta->data[i], sta->bitScale);
      platform_log_print('D', FLASH_TAG, "PreFlash Mean = %d\n", n > 0 ? static_cast<int>(sum / n) / 4 : 0);
    }
    return 0;
  }

  // pBlockYStatus is reallocated with every entry at 1, so classification restarts.
  // pAeBlockYStatus keeps the ambient snapshot.
  if (k == 0) {
    s_pureAction = s_pureState = kPureNone;
    s_pureWantIncrease = 0;
    Release(pBlockYStatus);
    Release(pureCoef);
    Release(m_FB_Coef);
    Release(m_FB_Weight);
    Release(aeTempImg);
    Release(m_foregroundFlag);
    pBlockYStatus = reinterpret_cast<uint8_t*>(nwChar(n, "pBlockYStatus"));
    memset(pBlockYStatus, 1, static_cast<size_t>(n));
    pureCoef = nwDouble(n + x, "pureCoef");
    m_FB_Coef = nwDouble(n + x, "m_FB_Coef");
    m_FB_Weight = nwDouble(n + x, "m_FB_Weight");
    aeTempImg = nwDouble(n, "aeTempImg");
    m_foregroundFlag = reinterpret_cast<uint8_t*>(nwChar(n + x, "m_foregroundFlag"));
    memset(pureCoef, 0, sizeof(double) * static_cast<size_t>(n + x));
    memset(m_FB_Coef, 0, sizeof(double) * static_cast<size_t>(n + x));
    memset(m_FB_Weight, 0, sizeof(double) * static_cast<size_t>(n + x));
    memset(m_foregroundFlag, 0, static_cast<size_t>(n + x));
    m_pureEvSum = 0;
  }
  s_pureState = s_pureAction;

  FlashAlgFrame& frame = m_pureFrame[k];
  StoreFrame(&frame, sta, exp, n, x, false, "pPureFrame[pureFrames].sta.data");
  EstAe(static_cast<double>(Product(frame.exp)));

  const int32_t* pref = preferences;
  bool dark = false;
  int d = 0;
  int sat = 0;
  for (int i = 0; i < n; ++i) {
    if (pBlockYStatus[i] == 0) continue;
    const int y = frame.sta.data[i];
    // f estimates the flash part as measured Y minus predicted ambient Y, clamped at zero.
    double f = y - aeTempImg[i];
    if (f < 0) f = 0;
    if (y <= 59) {
      pBlockYStatus[i] = 3;
      dark = true;
      // Example: with a ratio of 64, a block with y=50 counts toward d only if its flash gain is
      // at most 12.5.
      if (y < pref[kPrefBacklightUnderY] && f <= pref[kPrefBacklightWeakRefRatio] / 256.0 * y) ++d;
    } else if (y > 920) {
      pBlockYStatus[i] = 2;
      // Only blocks that were not already saturated in the first ambient frame count as newly
      // saturated.
      if (pAeBlockYStatus[i] != 2) ++sat;
    } else if (y < 320 && f < 40) {
      pBlockYStatus[i] = 3;
      dark = true;
    } else {
      pBlockYStatus[i] = 0;
    }
  }
  if (sat < m_pureMinOverCnt) m_pureMinOverCnt = sat;

  double capMin = 0, capMax = 0, pfMin = 0, pfMax = 0;
  getCapExpLevelRange(&capMin, &capMax);
  getPfExpLevelRange(&pfMin, &pfMax);
  const double a = Level(frame.exp);
  const int bt = SaturatingTruncate<int32_t>(pref[kPrefBacklightAccuracyRatio] / 256.0 * n);
  const int ft = SaturatingTruncate<int32_t>(pref[kPrefFlashRefAccuracyRatio] / 256.0 * n);
  const bool roomDown = LOG2(a / capMin) >= 0.5 && !isValueClose(a, pfMin, kCloseTol);
  const bool wantUp = dark && LOG2(a / capMax) <= -0.5 && !isValueClose(a, pfMax, kCloseTol);
  const bool canDown = sat > ft && frame.mean >= 81 && roomDown;
  // overX means the whole-frame mean is saturated, which allows a -5 EV step unless disabled.
  const bool overX = frame.mean > 920 && roomDown;
  FLASH_LOGD("AddPureStaData10() pureFrames=%d, bOverX=%d, m_disable5EVStep=%d", k, overX ? 1 : 0, m_disable5EVStep);

  const bool backlit = m_backlitTrigger != 0;
  bool stop = false;
  bool fromFirst = false;
  double ev = 0;
  auto act = [&](int action, double step) {
    s_pureAction = action;
    ev = step;
  };
  switch (s_pureState) {
    case kPureNone:
      if (m_preFlashPolicy == 1) {
        stop = true;
        break;
      }
      if (d >= bt && wantUp && backlit) s_pureWantIncrease = 1;
      if (overX && m_disable5EVStep == 0) {
        act(kPureDown5, -5);
        FLASH_LOGD("AddPureStaData10() MAX_PURE_EVCOMPX");
      } else if (canDown) {
        act(kPureDown, -2.5);
      } else if (wantUp && (frame.mean <= 0.6 * m_pureMeanMax || (d >= bt && backlit))) {
        act(kPureUp, 2.5);
      } else {
        stop = true;
      }
      break;
    case kPureDown:
      if (overX && m_disable5EVStep == 0) {
        act(kPureDown5, -5);
        FLASH_LOGD("AddPureStaData10() MAX_PURE_EVCOMPX");
      } else if (canDown) {
        act(kPureDown, -2.5);
      } else if (s_pureWantIncrease) {
        act(kPureUp, 2.5);
        fromFirst = true;
      } else {
        stop = true;
      }
      break;
    // After a -5 step this state never stops by itself. kPureUpAfter5 reaches the default case
    // next call and stops there.
    case kPureDown5:
      if (overX && m_disable5EVStep == 0) {
        act(kPureDown5, -5);
        FLASH_LOGD("AddPureStaData10() MAX_PURE_EVCOMPX");
      } else if (canDown) {
        act(kPureDown, -2.5);
      } else {
        act(kPureUpAfter5, 2.5);
      }
      break;
    case kPureUp:
      // Once the total offset reaches +2.5, further increases need the backlit condition with d
      // strictly above bt.
      if (m_pureEvSum >= 2.5 ? (d > bt && wantUp && backlit) : wantUp) {
        act(kPureUp, 2.5);
      } else {
        stop = true;
      }
      break;
    default:
      stop = true;
      break;
  }

  m_underDarkSum = d;
  // Pre-flash digits continue after the ambient digits in the same code.
  m_frameActionCode = AddDigit(m_frameActionCode, s_pureAction, m_aeFrameNum + k);
  // Total EV offset from the first pre-flash exposure. A fromFirst step resets it, because its
  // base is frame 0.
  m_pureEvSum = fromFirst ? ev : m_pureEvSum + ev;
  m_pureFrameNum = k + 1;
  // Frames 0 to 4 are the most that can be taken, so at most five pre-flash frames exist.
  if (k >= 4) stop = true;

  if (!stop && !end) {
    *more = 1;
    FlashAlgExpPara base = fromFirst ? m_pureFrame[0].exp : frame.exp;
    EVExp(&base, ev, next);
    next->duty = m_defaultPreDuty;
    next->step = m_defaultPreStep;
    next->isFlash = 1;
    return 0;
  }

  FLASH_LOGD("AddPureStaData10() m_preFlashPolicy=%d, pure_state=%d, Stop=%d", m_preFlashPolicy, s_pureState,
             stop ? 1 : 0);
  // Finds the pre-flash frame whose mean is closest to the first ambient mean. The <= makes later
  // frames win ties. If every difference exceeds 1024, the last frame stays chosen.
  const int last = m_pureFrameNum - 1;
  int closest = last;
  int bound = 1024;
  for (int i = 0; i <= last; ++i) {
    const int diff = abs(m_pureFrame[i].mean - m_aeFrame[0].mean);
    if (diff <= bound) {
      bound = diff;
      closest = i;
    }
  }
  if (m_flashAELog != 0) {
    platform_log_print('D', FLASH_TAG, "Closest Mean = %d at Frame %d\n", m_pureFrame[closest].mean, closest);
  }
  // A repeat is requested only when pre-flash AE is enabled and an earlier frame is closest. The
  // flag routes the next call to the repeat branch.
  if (m_enablePreflashAE != 1 || closest == last) {
    *more = 0;
    CalPureCoef();
    return 0;
  }
  m_pureFrameFlag = 1;
  *more = 1;
  next->exp = m_pureFrame[closest].exp.exp;
  next->iso = m_pureFrame[closest].exp.iso;
  next->duty = m_defaultPreDuty;
  next->step = m_defaultPreStep;
  next->isFlash = 1;
  if (m_flashAELog != 0) platform_log_print('D', FLASH_TAG, "PureFrameFlag = 1\n");
  return 0;
}

// For each block, main and extra, the ambient coefficient is Y per exposure level. It prefers the
// first frame with Y in [80,399], then the largest ratio among frames with Y >= 400, then the
// frame with the highest Y (later frames win ties).
int FlashAlgM::CalAECoef() {
  FLASH_LOGD("CalAECoef()");
  if (aeCoef == nullptr) return 0;
  const FlashAlgStaData& s0 = m_aeFrame[0].sta;
  int64_t n = 0, x = 0;
  BlockCounts(&s0, &n, &x);
  for (int64_t i = 0; i < n + x; ++i) {
    double coef = 0;
    bool found = false;
    bool anyBright = false;
    double bright = 0;
    int maxY = -1;
    double maxYCoef = 0;
    for (int f = 0; f < m_aeFrameNum; ++f) {
      const int y = m_aeFrame[f].sta.data[i];
      const double ratio = y / Level(m_aeFrame[f].exp);
      // Example: y=30 at level 1000 and y=120 at level 4000 give 0.03, taken from the second
      // frame.
      if (!found && y >= 80 && y <= 399) {
        coef = ratio;
        found = true;
      }
      if (y >= 400) {
        bright = anyBright ? (ratio > bright ? ratio : bright) : ratio;
        anyBright = true;
      }
      if (y >= maxY) {
        maxY = y;
        maxYCoef = ratio;
      }
    }
    if (!found) coef = anyBright ? bright : (m_aeFrameNum > 0 ? maxYCoef : 0);
    aeCoef[i] = coef;
  }
  return 0;
}

namespace {

// Flash coefficients of one block, grouped by luminance class.
struct CoefGroup {
  // Number of frames placed in this group.
  int count = 0;
  // For dark and saturated groups, the largest coefficient. For the mid group, the coefficient of
  // the frame with the largest flash part, with later frames winning ties.
  double value = 0;
  double bestJ = 0;

  void AddExtreme(double c) {
    ++count;
    if (c > value) value = c;
  }
  void AddMid(double c, double j) {
    ++count;
    if (j >= bestJ) {
      bestJ = j;
      value = c;
    }
  }
};

}  // namespace

// For each block, the flash coefficient is the flash part of Y divided by level times pre-flash
// energy. Frames are grouped as dark (<80), saturated (>=960) or mid, and split by whether an
// ambient frame with the same exposure measured the ambient Y (m) or aeCoef predicted it (p).
int FlashAlgM::CalPureCoef() {
  FLASH_LOGD("CalPureCoef()");
  if (aeCoef == nullptr || pureCoef == nullptr) return 0;
  const double e = strobeProfile.getPreFlashEng();
  int64_t n = 0, x = 0;
  BlockCounts(&m_aeFrame[0].sta, &n, &x);
  for (int64_t i = 0; i < n + x; ++i) {
    bool allSat = true;
    // allSat is true when every ambient frame read 920 or more for this block, and also when there
    // are no ambient frames.
    for (int f = 0; f < m_aeFrameNum; ++f) {
      if (m_aeFrame[f].sta.data[i] < 920) allSat = false;
    }
    CoefGroup pd, ps, pm, md, ms, mm;
    for (int p = 0; p < m_pureFrameNum; ++p) {
      const FlashAlgFrame& pf = m_pureFrame[p];
      const int y = pf.sta.data[i];
      const double l = Level(pf.exp);
      bool measured = false;
      double ambient = aeCoef[i] * l;
      for (int f = 0; f < m_aeFrameNum; ++f) {
        if (Product(m_aeFrame[f].exp) == Product(pf.exp)) {
          ambient = m_aeFrame[f].sta.data[i];
          measured = true;
          break;
        }
      }
      double j = y - ambient;
      // Flash parts under 5 count as none. Measured dark blocks need more than 10.
      if (j < 5) j = 0;
      if (measured && y < 80 && j <= 10) j = 0;
      // Without pre-flash energy the flash part cannot be scaled.
      const double c = (l * e > 0) ? j / (l * e) : 0;
      if (y < 80) {
        (measured ? md : pd).AddExtreme(c);
      } else if (y >= 960) {
        (measured ? ms : ps).AddExtreme(c);
      } else {
        (measured ? mm : pm).AddMid(c, j);
      }
    }
    // When both exist, a larger saturated value replaces the mid value.
    const double mBest = (ms.count > 0 && mm.count > 0 && mm.value < ms.value) ? ms.value : mm.value;
    const double pBest = (pm.value < ps.value && pm.count > 0 && ps.count > 0) ? ps.value : pm.value;
    double coef = 0;
    // For blocks saturated in every ambient frame, measured groups come first. The ambient
    // coefficient is then recomputed with the estimated flash part removed.
    if (allSat) {
      if (ms.count > 0 || mm.count > 0) {
        coef = mm.count > 0 ? mBest : ms.value;
      } else if (pm.count > 0 || md.count > 0) {
        coef = md.count > 0 ? md.value : pBest;
      } else if (ps.count > 0) {
        coef = ps.value;
      } else if (pd.count > 0) {
        coef = pd.value;
      }
      pureCoef[i] = coef;
      // Ambient coefficient again from every frame, flash part removed.
      double bright = 0, mid = 0, darkV = 0;
      int darkY = -1;
      int lastClass = 0;  // 0 none, 1 mid, 2 bright
      // Frames with Y >= 80 set lastClass, and the result is the maximum ratio within that last
      // class. Dark frames only keep the ratio of the brightest dark frame, used when no frame
      // reached 80.
      auto take = [&](int y, double l, double flash) {
        double v = y - flash;
        if (v < 5) v = 0;
        const double a = v / l;
        if (y >= 400) {
          if (a > bright) bright = a;
          lastClass = 2;
        } else if (y >= 80) {
          if (a > mid) mid = a;
          lastClass = 1;
        } else if (y >= darkY) {
          darkY = y;
          darkV = a;
        }
      };
      for (int f = 0; f < m_aeFrameNum; ++f) take(m_aeFrame[f].sta.data[i], Level(m_aeFrame[f].exp), 0);
      for (int p = 0; p < m_pureFrameNum; ++p) {
        const double l = Level(m_pureFrame[p].exp);
        take(m_pureFrame[p].sta.data[i], l, coef * l * e);
      }
      aeCoef[i] = lastClass == 2 ? bright : (lastClass == 1 ? mid : darkV);
    } else if (pm.count == 0 && mm.count == 0 && ms.count == 0) {
      if (ps.count > 0) {
        coef = ps.value;
      } else {
        coef = md.count > 0 ? md.value : 0;
        if (pd.count > 0 && pd.value >= coef) coef = pd.value;
      }
      pureCoef[i] = coef;
    } else {
      // Only measured saturated frames give ms.value. With no measured mid reading, pBest is used;
      // otherwise mBest.
      pureCoef[i] = (pm.count == 0 && mm.count == 0) ? ms.value : (mm.count == 0 ? pBest : mBest);
    }
  }
  return 0;
}

}  // namespace NS3A
