// Flash object: factory, construction, resets, registers and shared helpers.
#include "flash_alg_m.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <initializer_list>

#include "flash_log.h"

namespace NS3A {

namespace {

// Folders made for debug dumps: not writable by others.
constexpr mode_t kDumpDirMode = 0750;

}  // namespace

// Forwards to FlashAlgM::getInstance, so callers of the base interface get the same per-device
// objects.
FlashAlg* FlashAlg::getInstance(int eFlashDev) { return FlashAlgM::getInstance(eFlashDev); }

// Devices 1 to 5 each get their own function-local static object, built on first request and
// reused afterwards. Device 0 and any out-of-range number share the dev0 object; out-of-range
// numbers are also logged as an error.
FlashAlg* FlashAlgM::getInstance(int eFlashDev) {
  platform_log_print('D', FLASH_TAG, "line=%d: getInstance()", __LINE__);
  switch (eFlashDev) {
    case 0: break;
    case 1: { static FlashAlgoMDev<1> dev1; return &dev1; }
    case 2: { static FlashAlgoMDev<2> dev2; return &dev2; }
    case 3: { static FlashAlgoMDev<3> dev3; return &dev3; }
    case 4: { static FlashAlgoMDev<4> dev4; return &dev4; }
    case 5: { static FlashAlgoMDev<5> dev5; return &dev5; }
    default:
      platform_log_print('E', FLASH_TAG, "eFlashDev = %d", eFlashDev);
      break;
  }
  static FlashAlgoMDev<0> dev0;
  return &dev0;
}

FlashAlgM::FlashAlgM(EFLASH_ID_TYPE id) : m_flashDev(id), m_memList("FlashAlgUtil") {
  // The built-in preference words, one per FlashPrefIndex entry in order.
  static const int32_t kBuiltIn[kPrefCount] = {188, 10, 0,   5,   1,   18,  40,  32,  33322,
                                               680, 0,  13,  0,   20,  6,   50,  6,   0,
                                               266, 328, 0,  90,  100, 80,  188, 188, 5};
  // Both the default copy and the working copy start from the same built-in values.
  memcpy(m_defaultPreferences, kBuiltIn, sizeof(kBuiltIn));
  memcpy(preferences, kBuiltIn, sizeof(kBuiltIn));
  memset(mDualFLPreference, 0, sizeof(mDualFLPreference));
  memset(m_propBuf, 0, sizeof(m_propBuf));
  memset(m_debugDir, 0, sizeof(m_debugDir));
  memset(m_debugSubDir, 0, sizeof(m_debugSubDir));
  memset(m_aeFrame, 0, sizeof(m_aeFrame));
  memset(m_pureFrame, 0, sizeof(m_pureFrame));
  memset(m_capPLineNode, 0, sizeof(m_capPLineNode));
  memset(m_pfPLineNode, 0, sizeof(m_pfPLineNode));
  // The error and warning histories start with time and line set to -1 and code set to 0.
  for (int i = 0; i < 3; ++i) {
    m_errTime[i] = m_errLine[i] = -1;
    m_errCode[i] = 0;
    m_warnTime[i] = m_warnLine[i] = -1;
    m_warnCode[i] = 0;
  }
  static const float kStepRes[8] = {4.32f, 2.25f, 1.58f, 1.26f, 1.05f, 0.90f, 0.82f, 0.74f};
  memset(vflash2, 0, sizeof(vflash2));
  memset(iflash2, 0, sizeof(iflash2));
  memset(m_stepRes, 0, sizeof(m_stepRes));
  memcpy(m_stepRes, kStepRes, sizeof(kStepRes));
  memset(m_simFacePos, 0, sizeof(m_simFacePos));
  // Only the first simulated face set gets -1 corner coordinates, and m_simFacePosPtr points at
  // it. The second set stays all zero.
  for (FlashAlgFaceEntry& f : m_simFacePos[0].face) f.X1 = f.Y1 = f.X2 = f.Y2 = -1;
  m_simFacePosPtr = &m_simFacePos[0];
  memset(m_Y_Noflash, 0, sizeof(m_Y_Noflash));
  memset(m_Y_flash, 0, sizeof(m_Y_flash));
  memset(m_flashRatio, 0, sizeof(m_flashRatio));
  memset(m_sortedRatio, 0, sizeof(m_sortedRatio));
  memset(m_flashContribute, 0, sizeof(m_flashContribute));
  memset(m_reflectionWeight, 0, sizeof(m_reflectionWeight));
  memset(m_locationWeight, 0, sizeof(m_locationWeight));
  memset(m_ResultWeight, 0, sizeof(m_ResultWeight));
  memset(m_candidates, 0, sizeof(m_candidates));
  memset(m_minDistance, 0, sizeof(m_minDistance));
  memset(m_candidateOrder, 0, sizeof(m_candidateOrder));
  memset(m_calFlashR, 0, sizeof(m_calFlashR));
  memset(m_calFlashG, 0, sizeof(m_calFlashG));
  memset(m_calFlashB, 0, sizeof(m_calFlashB));
}

FlashAlgM::~FlashAlgM() {
  FLASH_LOGD("~FlashAlgM()");
  // Reset already lists the tracker's unfreed blocks. The second listing runs after the reset has
  // released the per-sequence buffers.
  Reset();
  ListNotDltMemory();
}

int FlashAlgM::init() {
  FLASH_LOGD("init()");
  return 0;
}

int FlashAlgM::Reset() {
  FLASH_LOGD("Reset()");
  ResetIntermediate();
  ListNotDltMemory();
  return 0;
}

int FlashAlgM::ResetIntermediate() {
  // Large starting values for the minimum over-exposure counts.
  m_aeMinOverCnt = 1000000;
  m_pureMinOverCnt = 1000000;
  m_fbWeightGain = m_fbSizeFactor = m_fbRefFactor = 0;
  m_aeFrameNum = 0;
  m_pureFrameNum = 0;
  m_evComp = 0;
  m_evCompGain = 1.0;
  // Release frees through the tracker and nulls the pointer, so repeated resets do not free the
  // same buffer twice.
  Release(m_wTab);
  m_wTabCount = 0;
  ReleaseSequenceArrays();
  for (int i = 0; i < kMaxFrames; ++i) {
    Release(m_aeFrame[i].sta.data);
    Release(m_pureFrame[i].sta.data);
  }
  Release(m_debugFileName);
  // The P-line node arrays are freed with delete[] rather than through the tracker. They are
  // nulled so a later reset skips them.
  delete[] m_preflashPLine.nodes;
  m_preflashPLine.nodes = nullptr;
  delete[] m_capturePLine.nodes;
  m_capturePLine.nodes = nullptr;
  return 0;
}

void FlashAlgM::ReleaseSequenceArrays() {
  Release(aeCoef);
  Release(pureCoef);
  Release(m_FB_Coef);
  Release(m_FB_Weight);
  Release(pBlockYStatus);
  Release(aeTempImg);
  Release(pAeBlockYStatus);
  Release(m_foregroundFlag);
}

int FlashAlgM::ResetReport() { return 0; }

int FlashAlgM::setEVComp(float ev) {
  m_evComp = ev;
  // The gain is 2^-ev. For example, ev = 1 gives 0.5 and ev = -1 gives 2.0.
  m_evCompGain = pow(2.0, -static_cast<double>(ev));
  return 0;
}

int FlashAlgM::setEVCompEx(float ev, float targetY, float /*unused*/) {
  setEVComp(ev);
  // targetY goes through SaturatingTruncate rather than a plain cast to int32.
  m_aeTargetY = SaturatingTruncate<int32_t>(targetY);
  return 0;
}

float FlashAlgM::calFlashEng(int duty, int step) { return strobeProfile.EstimateFlashEng(duty, step); }

int FlashAlgM::setDebugDir(const char* dir, const char* subDir) {
  // Both names end up in dump paths: refuse what would leave the dump tree.
  for (const char* name : {dir, subDir}) {
    // A null or empty name skips the check. Both names are checked before either is copied, so a
    // refusal leaves both stored directories unchanged.
    if (name == nullptr || name[0] == '\0') continue;
    if (!FlashIsSafePath(name)) {
      FLASH_LOGE("setDebugDir() refused \"%.64s\"", name);
      return FLASH_ERR_BAD_INPUT;
    }
  }
  // A null name keeps the stored value, while an empty string clears it.
  if (dir != nullptr) strCpyEx(m_debugDir, dir, sizeof(m_debugDir));
  if (subDir != nullptr) strCpyEx(m_debugSubDir, subDir, sizeof(m_debugSubDir));
  return 0;
}

int FlashAlgM::strCpyEx(char* dst, const char* src, int size) {
  if (dst == nullptr || src == nullptr || size <= 0) return -1;
  size_t len = strlen(src);
  // Copies at most size - 1 bytes and always terminates the result. For example, with size 4 and
  // src "abcdef", dst becomes "abc".
  size_t n = len < static_cast<size_t>(size - 1) ? len : static_cast<size_t>(size - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
  // Truncation returns -1 even though dst still holds the shortened, terminated string.
  return n < len ? -1 : 0;
}

void FlashAlgM::setDebugDataSize(int size) { m_debugDataSize = size; }

int FlashAlgM::flash_property_get(const char* key, int def) {
  // The property value is read into m_propBuf; the parsed number is also left in m_propValue.
  property_get(key, m_propBuf, "");
  if (key == nullptr) return def;
  m_propValue = static_cast<int32_t>(strtol(m_propBuf, nullptr, 10));
  // An empty value yields def. A non-empty value that is not a number parses to 0 and is returned
  // as 0.
  return m_propBuf[0] != '\0' ? m_propValue : def;
}

void FlashAlgM::RefreshLogSwitch() { m_flashAELog = flash_property_get("debug.FlashAELog.enable", 0); }

int FlashAlgM::AddError(int code, int line) {
  // Three-entry history, newest first. Entry 1 moves to 2 and entry 0 moves to 1, dropping the
  // oldest, before slot 0 is refilled.
  for (int i = 2; i > 0; --i) {
    m_errTime[i] = m_errTime[i - 1];
    m_errCode[i] = m_errCode[i - 1];
    m_errLine[i] = m_errLine[i - 1];
  }
  m_errTime[0] = getCurrentTime();
  m_errCode[0] = code;
  m_errLine[0] = line;
  // Returns the running total of errors, which is not capped at three.
  return ++m_errorNum;
}

int FlashAlgM::AddWarning(int code, int line) {
  for (int i = 2; i > 0; --i) {
    m_warnTime[i] = m_warnTime[i - 1];
    m_warnCode[i] = m_warnCode[i - 1];
    m_warnLine[i] = m_warnLine[i - 1];
  }
  m_warnTime[0] = getCurrentTime();
  m_warnCode[0] = code;
  m_warnLine[0] = line;
  return ++m_warningNum;
}

// Each non-null output array must hold three entries; a null array is skipped.
void FlashAlgM::getLastErr(int* time, int* code, int* line) {
  for (int i = 0; i < 3; ++i) {
    if (time != nullptr) time[i] = m_errTime[i];
    if (code != nullptr) code[i] = m_errCode[i];
    if (line != nullptr) line[i] = m_errLine[i];
  }
}

void FlashAlgM::getLastWarning(int* time, int* code, int* line) {
  for (int i = 0; i < 3; ++i) {
    if (time != nullptr) time[i] = m_warnTime[i];
    if (code != nullptr) code[i] = m_warnCode[i];
    if (line != nullptr) line[i] = m_warnLine[i];
  }
}

// Writes at most *capacity error codes into list. With capacity 1 and both checks failing, only
// FLASH_ERR_NO_PRE_DUTY is written, yet FLASH_ERR_CONFIG is still returned.
int FlashAlgM::checkInputParaError(int* capacity, int* list) {
  const int cap = capacity != nullptr ? *capacity : 0;
  int n = 0;
  bool failed = false;
  if (m_defaultPreDuty == -1 || m_defaultPreStep == -1) {
    failed = true;
    if (n < cap && list != nullptr) list[n++] = FLASH_ERR_NO_PRE_DUTY;
  }
  if (m_preflashBaseIso <= 0 || m_captureBaseIso <= 0) {
    failed = true;
    if (n < cap && list != nullptr) list[n++] = FLASH_ERR_NO_PLINE;
  }
  // The number of codes written is not reported back through capacity.
  return failed ? FLASH_ERR_CONFIG : 0;
}

// Tracked allocation.
char* FlashAlgM::nwChar(int n, const char* label) { return static_cast<char*>(nw(1, n, label)); }
// The typed helpers use fixed element sizes without the 8-byte rounding applied in nw. A negative
// count requests 0 bytes.
short* FlashAlgM::nwShort(int n, const char* label) {
  return static_cast<short*>(m_memList.Allocate(2 * static_cast<size_t>(n > 0 ? n : 0), label));
}
int* FlashAlgM::nwInt(int n, const char* label) {
  return static_cast<int*>(m_memList.Allocate(4 * static_cast<size_t>(n > 0 ? n : 0), label));
}
float* FlashAlgM::nwFloat(int n, const char* label) {
  return static_cast<float*>(m_memList.Allocate(4 * static_cast<size_t>(n > 0 ? n : 0), label));
}
double* FlashAlgM::nwDouble(int n, const char* label) {
  return static_cast<double*>(m_memList.Allocate(8 * static_cast<size_t>(n > 0 ? n : 0), label));
}
void* FlashAlgM::nwPointer(int n, const char* label) {
  return m_memList.Allocate(static_cast<size_t>(n > 0 ? n : 0), label);
}
void* FlashAlgM::nw(int elementSize, int n, const char* label) {
  size_t elem = static_cast<size_t>(elementSize > 0 ? elementSize : 0);
  // Element sizes above 1 are rounded up to a multiple of 8. For example, elementSize 12 with n =
  // 3 requests 16 * 3 = 48 bytes, while elementSize 1 is used as is.
  if (elementSize > 1) elem = (elem + 7) / 8 * 8;
  return m_memList.Allocate(elem * static_cast<size_t>(n > 0 ? n : 0), label);
}

// Shared helpers.
double FlashAlgM::LOG2(double x) { return FlashLog2(x); }

// A negative n returns 0, and n = 0 returns 1. For example, powInt(2, 3) is 8.
int FlashAlgM::powInt(int a, int n) {
  if (n < 0) return 0;
  uint32_t r = 1;
  // The product is formed in uint32_t, so overflow wraps modulo 2^32 instead of being undefined.
  for (int i = 0; i < n; ++i) r *= static_cast<uint32_t>(a);
  return static_cast<int>(r);
}

int FlashAlgM::getCurrentTime() { return FlashCurrentTimeMs(); }

int FlashAlgM::isValueClose(double a, double b, double tol) { return fabs(a - b) < tol ? 1 : 0; }

void FlashAlgM::DecodeMem(int len, void* buf, int key) { EncodeMem(len, buf, -(key & 0xff)); }

void FlashAlgM::WriteToFile(FILE* file, int key, void* data, int len) {
  if (file == nullptr || data == nullptr || len <= 0) return;
  // The data is scrambled in a temporary copy, so the caller's buffer is left unchanged.
  void* tmp = nwChar(len, "tmp");
  memcpy(tmp, data, static_cast<size_t>(len));
  EncodeMem(len, tmp, key);
  fwrite(tmp, 1, static_cast<size_t>(len), file);
  dlt(tmp);
}

void FlashAlgM::WriteIntToFile(FILE* file, int key, int value) {
  if (file == nullptr) return;
  uint32_t v = static_cast<uint32_t>(value);
  uint8_t b[4];
  // Each little-endian byte has key added and is kept mod 256. For example, value 0x01020304 with
  // key 0x10 writes 0x14 0x13 0x12 0x11.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>((v >> (8 * i)) + static_cast<uint32_t>(key));
  fwrite(b, 1, 4, file);
}

void FlashAlgM::ReadFromFile(FILE* file, int key, void* dst, int len) {
  if (file == nullptr || dst == nullptr || len <= 0) return;
  char* tmp = nwChar(len, "tmp");
  size_t got = fread(tmp, 1, static_cast<size_t>(len), file);
  // A short read is zero-filled before decoding, so dst always receives len bytes.
  if (got < static_cast<size_t>(len)) memset(tmp + got, 0, static_cast<size_t>(len) - got);
  DecodeMem(len, tmp, key);
  memcpy(dst, tmp, static_cast<size_t>(len));
  dlt(tmp);
}

void FlashAlgM::DirCat(char* path, const char* name) {
  if (path == nullptr || name == nullptr) return;
  size_t len = strnlen(path, kFlashPathMax);
  // A separator is added only when path is non-empty and does not already end in '/' or '\\'. For
  // example, "a/b" plus "c" gives "a/b/c".
  bool slash = len > 0 && path[len - 1] != '/' && path[len - 1] != '\\';
  // The joined path plus its terminator must fit in kFlashPathMax; otherwise path is left
  // unchanged.
  if (len + (slash ? 1 : 0) + strlen(name) >= kFlashPathMax) {
    FLASH_LOGE("DirCat() path too long");
    return;
  }
  if (slash) strcat(path, "/");
  strcat(path, name);
}

int FlashAlgM::createDir(char* path) {
  char mapped[kFlashPathMax];
  // The path is checked and then mapped through platform_storage_path; the directory is made at
  // the mapped location.
  if (!FlashIsSafePath(path) || platform_storage_path(path, mapped, sizeof(mapped)) != 0) {
    FLASH_LOGE("createDir() refused %s", path != nullptr ? path : "(null)");
    return -1;
  }
  // mkdir creates only the last component and returns 0, or -1 with errno set (for example
  // EEXIST).
  return mkdir(mapped, kDumpDirMode);
}

}  // namespace NS3A
