// Temporal shading core object: construction, small operations, the fixed-point
// configuration and prior, and the carving of the caller's working buffer.
#include "tsf_core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qvn_platform_log.h"
#include "shading_internal.h"

namespace {

// Tag passed to every platform_log_print call in this file.
constexpr const char* kTag = "tsf_core";

}  // namespace

// Returns the concrete core through getInstance, so the interface pointer is null when allocation
// fails; release it with destroyInstance.
TsfCore_IF* TsfCore_IF::createInstance() { return TsfCore::getInstance(); }

// The nothrow form of new yields nullptr instead of throwing when memory runs out, so callers must
// check the result.
TsfCore* TsfCore::getInstance() { return new (std::nothrow) TsfCore(); }

TsfCore::TsfCore() {
  // The tuning and LSC parameter pointers start at the object's own records, so they are not null
  // after construction.
  m_prTuning = &m_rTuning;
  m_prLscParam = &m_rLscParam;
  m_i2RecipTbl[0] = 0;
  // Q14 reciprocals: entry n holds 16384/n truncated, e.g. n=3 gives 5461 and n=39 gives 420;
  // entry 0 is set to 0 rather than dividing by zero.
  for (int n = 1; n < 40; ++n) m_i2RecipTbl[n] = static_cast<int16_t>(16384 / n);
  // Every correction gain in both planes starts at 16384, the 1x value of the 1/16384 gain scale.
  for (auto& plane : m_i4OtpCorrGain)
    for (int32_t& g : plane) g = 16384;
  platform_log_print('D', kTag, "[%s] constructor\n", "TsfCore");
}

TsfCore::~TsfCore() { platform_log_print('D', kTag, "[%s] destructor\n", "~TsfCore"); }

// Deletes through TsfCore_IF's virtual destructor, so the TsfCore destructor runs; a null obj is a
// no-op.
void TsfCore::destroyInstance(TsfCore_IF* obj) { delete obj; }

// Stores the table and image as pointers, not copies, so the caller keeps ownership of both
// buffers; m_i4State is not checked, so the call is accepted in any state.
int TsfCore::TsfCoreSetProcInfo(TSF_CORE_PROC_INFO_STRUCT* proc) {
  if (proc == nullptr) {
    platform_log_print('E', kTag, "[%s] NULL process record\n", "TsfCoreSetProcInfo");
    return tsf::kCoreNull;
  }
  m_pu4FrameTbl = proc->ShadingTbl;
  m_pu1StatImg = proc->ImgAddr;
  m_i4LV = proc->LV;
  m_i4CCT = proc->CCT;
  m_i4AwbGainR = proc->AwbGainR;
  m_i4AwbGainG = proc->AwbGainG;
  m_i4AwbGainB = proc->AwbGainB;
  m_i4FluoIdx = proc->FluoIdx;
  m_i4DayFluoIdx = proc->DayFluoIdx;
  m_i4LscRa = proc->LscRa;
  // At most 511 bytes are copied, so a DumpPath with no terminator is still cut short and the
  // 512-byte m_szDumpPrefix always ends in '\0'.
  size_t n = strnlen(proc->DumpPath, sizeof(proc->DumpPath) - 1);
  std::memcpy(m_szDumpPrefix, proc->DumpPath, n);
  m_szDumpPrefix[n] = '\0';
  return tsf::kCoreOk;
}

// Hands out pointers, not copies: pTbl points into the caller's working buffer and stays null
// until tsf_core_init_working_buffer has carved it, while the SL2 and EXIF records live inside
// this object.
int TsfCore::TsfCoreGetResult(TSF_CORE_RESULT_STRUCT* res) {
  if (res == nullptr) return tsf::kCoreNull;
  res->pTbl = m_pu4OutTbl;
  res->pSl2Info = &m_rSl2Info;
  res->pExifData = &m_rExif;
  return tsf::kCoreOk;
}

// Clears only the adaptive-estimation progress; the history count and the buffers are kept.
void TsfCore::adaCoreReset() {
  m_u1AdaDone = 0;
  m_i4AdaStep = 0;
}

int TsfCore::TsfCoreReset() {
  // An idle core stays idle, so Reset never leaves kStateIdle; any other state, including
  // kStateError, returns to kStateReady.
  if (m_i4State == tsf::kStateIdle) return tsf::kCoreOk;
  adaCoreReset();
  m_i4State = tsf::kStateReady;
  return tsf::kCoreOk;
}

// Unlike Reset, also empties the temporal history by zeroing its frame count, and always ends in
// kStateIdle.
int TsfCore::TsfCoreExit() {
  adaCoreReset();
  m_i4HistCount = 0;
  m_i4State = tsf::kStateIdle;
  return tsf::kCoreOk;
}

int TsfCore::TsfCoreGetState() { return m_i4State; }

// Both sizes are fixed constants that do not depend on the statistics dimensions;
// tsf_core_init_working_buffer checks the real need against the working size.
unsigned TsfCore::TsfCoreGetWorkingBuffSize() { return tsf::kWorkingBufSize; }

unsigned TsfCore::TsfCoreGetDebugBuffSize() { return tsf::kDebugBufSize; }

// Only the fourth output is written, and only while debugging is on; the first three pointers are
// ignored and a null d is skipped.
int TsfCore::TsfCoreGetLog(unsigned* /*a*/, unsigned* /*b*/, unsigned* /*c*/, unsigned* d) {
  if (m_i4DebugFlag != 0 && d != nullptr) *d = tsf::kDebugBufSize;
  return tsf::kCoreOk;
}

// A zero flag always succeeds and turns smoothing off whatever MA_NUM holds; a nonzero flag needs
// MA_NUM in 1..kHistFrames, and on failure TS_TS and the EXIF words keep their old values.
int TsfCore::TsfCoreConfigSmooth(unsigned flag) {
  // The history holds ten frames and the average divides by MA_NUM.
  if (flag != 0 && (m_rTuning.MA_NUM < 1 || m_rTuning.MA_NUM > tsf::kHistFrames)) {
    platform_log_print('E', kTag, "[%s] MA_NUM(%d) must be 1~%d to smooth\n", "TsfCoreConfigSmooth",
                       m_rTuning.MA_NUM, tsf::kHistFrames);
    return tsf::kCoreFail;
  }
  m_rTuning.TS_TS = static_cast<int32_t>(flag);
  // The flag and the frame count are mirrored into the EXIF record, so the saved data shows the
  // smoothing in effect.
  m_rExif.i4Data[tsf::kExifTsTs] = static_cast<int32_t>(flag);
  m_rExif.i4Data[tsf::kExifMaNum] = m_rTuning.MA_NUM;
  if (m_i4LogEnable) platform_log_print('D', kTag, "smooth(%d), frm(%d)\n", static_cast<int>(flag), m_rTuning.MA_NUM);
  return tsf::kCoreOk;
}

// Stores the four debug switches as given, with no range checks.
int TsfCore::CoreDbg(int logEnable, int exifDbg, int fileDump, int mode) {
  m_i4LogEnable = logEnable;
  m_i4ExifDbg = exifDbg;
  m_i4FileDump = fileDump;
  m_i4DbgMode = mode;
  return tsf::kCoreOk;
}

int TsfCore::TSF_round_right_shift(int a, unsigned n) { return right_shift(a, n); }

// Shifts the magnitude and restores the sign, e.g. a=-3, n=2 gives 12 and then -12; unsigned
// arithmetic makes lost high bits wrap rather than overflow, and n of 32 or more returns 0 instead
// of an undefined shift.
int TsfCore::TSF_round_left_shift(int a, unsigned n) {
  if (n >= 32) return 0;
  const unsigned mag = a < 0 ? 0u - static_cast<unsigned>(a) : static_cast<unsigned>(a);
  const unsigned r = mag << n;
  return static_cast<int>(a < 0 ? 0u - r : r);
}

void TsfCore::fill_tsf_config(const TSF_CORE_TUNING_PARA& tuning, shading_config* cfg) const {
  // Masking to the low byte keeps both indices inside the 256-entry ratio tables whatever the
  // tuning holds, e.g. THRE_CR 0x1A3 reads entry 0xA3.
  const int tcr = tuning.THRE_CR & 0xFF, tcb = tuning.THRE_CB & 0xFF;
  // i4Reserved is not written, so it keeps whatever cfg held before.
  cfg->i4CoefFracBits = 16;
  cfg->i4MapFracBits = 14;
  cfg->i4RatioFracBits = 10;
  cfg->i4CrUpper = tsf::kRatioUpper[tcr];
  cfg->i4CrLower = tsf::kRatioLower[tcr];
  cfg->i4CbUpper = tsf::kRatioUpper[tcb];
  cfg->i4CbLower = tsf::kRatioLower[tcb];
  cfg->i4IssFracBits = 12;
  cfg->i4MeanFracBits = 8;
  cfg->i4PriorFracBits = 12;
}

int TsfCore::init_tsf_config(shading_config& cfg, int* prior, TSF_CORE_EXIF_DATA* exif) {
  m_pExifOut = exif;
  m_u1AdaDone = 0;
  m_u1PriorWide = 0;
  // With the prior or any of the four tables missing, the prior array is left untouched and the
  // call still returns 0, the same result as a filled prior.
  if (prior == nullptr || m_rTuning.CR_ISS == nullptr || m_rTuning.CR_MEAN == nullptr ||
      m_rTuning.CB_ISS == nullptr || m_rTuning.CB_MEAN == nullptr) {
    return 0;
  }
  // The 32 words hold four 8-entry arrays in this order, matching the prior pointers set by
  // tsf_core_init_working_buffer.
  int* crDiag = prior;
  int* crRhs = prior + 8;
  int* cbDiag = prior + 16;
  int* cbRhs = prior + 24;
  const int pr = m_rTuning.PRIOR;
  const bool scale = pr != 0;
  // PRIOR packs the cb weight in its low four bits and the cr weight in the rest, e.g. 0x35 gives
  // wr=3, wb=5; a PRIOR of 0 zeroes every term and also turns both shifts off.
  const long long wr = pr >> 4, wb = pr & 15;
  // With the fraction bits from fill_tsf_config, s = 2*16-12-12 = 8 and t = 16+14-12-8-12 = -2, so
  // diagonals shift left by 8 and right-hand sides round right by 2.
  const int s = 2 * cfg.i4CoefFracBits - cfg.i4IssFracBits - cfg.i4PriorFracBits;
  const int t = cfg.i4CoefFracBits + cfg.i4MapFracBits - cfg.i4IssFracBits - cfg.i4MeanFracBits - cfg.i4PriorFracBits;
  const int sd = scale ? s : 0, sr = scale ? t : 0;
  // Weight x ISS stays below 2^59; with the mean it needs 128 bits.  A
  // diagonal term beyond 32 bits saturates and marks its channel; the
  // right-hand side keeps its 32-bit wrap.
  auto diag = [&](long long d, unsigned channel) {
    const __int128 v = tsf::RoundShift128(d, sd);
    const int32_t r = tsf::SaturatingCast<int32_t>(v);
    if (r != v) m_u1PriorWide = static_cast<uint8_t>(m_u1PriorWide | channel);
    return r;
  };
  auto rhs = [sr](long long d, int32_t mean) {
    return tsf::WrappingCast<int32_t>(tsf::RoundShift128(static_cast<__int128>(d) * mean, sr));
  };
  // Worked numbers with s=8 and t=-2: wr=3, CR_ISS[k]=100 and CR_MEAN[k]=50 give crd=300,
  // crDiag[k]=300<<8=76800 and crRhs[k]=round(15000/4)=3750.
  for (int k = 0; k < 8; ++k) {
    const long long crd = wr * m_rTuning.CR_ISS[k];
    const long long cbd = wb * m_rTuning.CB_ISS[k];
    crDiag[k] = diag(crd, 1);
    crRhs[k] = rhs(crd, m_rTuning.CR_MEAN[k]);
    cbDiag[k] = diag(cbd, 2);
    cbRhs[k] = rhs(cbd, m_rTuning.CB_MEAN[k]);
  }
  return 0;
}

bool TsfCore::tsf_core_init_working_buffer() {
  const long long S = m_i4StatPixels;
  // Each statistics block costs 12 bytes, one int in each of the three statistic planes; e.g.
  // S=16384 needs 1291304+196608 = 1487912 bytes.
  const long long need = tsf::kWorkFixedBytes + 12 * S;
  m_i4WorkBufWords = static_cast<int32_t>(need / 4);
  if (m_i4LogEnable) platform_log_print('D', kTag, "WORKING_BUFFER_SIZE : %d (byte)\n", static_cast<int>(need));
  // This limit alone would admit up to 80588 blocks; for S from 16385 to 80588 only the copy check
  // below fails.
  if (need > static_cast<long long>(tsf::kWorkingBufSize)) {
    platform_log_print('D', kTag, "[tsf_core][Error] Too small working buffer size : need %d but only got %d !!!!!\n",
                       static_cast<int>(need), static_cast<int>(tsf::kWorkingBufSize));
    return false;
  }
  // The statistics copy holds 8 bytes per block.
  if (S > tsf::kMaxStatBlocks) {
    platform_log_print('E', kTag, "[tsf_core][Error] %d statistics blocks exceed the copy of %d blocks\n",
                       static_cast<int>(S), tsf::kMaxStatBlocks);
    return false;
  }
  // The size checks run first, so a null buffer with too many blocks reports the size error; no
  // buffer pointer is set when any check fails, though m_i4WorkBufWords already is.
  if (m_pWorkingBuf == nullptr) return false;
  constexpr int n = tsf::kCells;
  char* p = static_cast<char*>(m_pWorkingBuf);
  // take hands out consecutive byte ranges with no padding; every size below is a multiple of 4,
  // so int32 regions stay 4-byte aligned whenever the buffer is.
  auto take = [&p](size_t bytes) {
    char* r = p;
    p += bytes;
    return r;
  };
  // ints takes a size in bytes, not elements: ints(4 * n) gives n int32 cells and ints(128) gives
  // 32 words.
  auto ints = [&take](size_t bytes) { return reinterpret_cast<int32_t*>(take(bytes)); };

  int32_t* prior = ints(128);
  m_pi4PriorCrDiag = prior;
  m_pi4PriorCrRhs = prior + 8;
  m_pi4PriorCbDiag = prior + 16;
  m_pi4PriorCbRhs = prior + 24;
  // 38400 bytes are 9600 words, eight per cell.
  m_pi4TsfCoef = ints(38400);
  m_pi4TsfCoefDx = ints(38400);
  m_pi4TsfCoefDy = ints(38400);
  m_pi4TblCbGain = ints(4 * n);
  m_pi4TblCrGain = ints(4 * n);
  // 98304 bytes are kMaxTblWords 32-bit words.
  m_pu4OutTbl = reinterpret_cast<uint32_t*>(take(98304));
  m_pu4LscPacked = reinterpret_cast<uint32_t*>(take(98304));
  m_pi4RfkX = ints(80 * 40);
  m_pi4RfkY = ints(80 * 30);
  m_pi4TsfXY = ints(16 * (40 + 30));
  // Four floats per point of the 1089-point maximum grid; the int grid gain below takes the same
  // size.
  m_pf4GridGainF = reinterpret_cast<float*>(take(16 * 1089));
  m_prShadingBlk = reinterpret_cast<_ShadingBlock*>(take(192 * 1024));
  m_pi4LscGridGain = ints(16 * 1089);
  // 40*n bytes are kHistFrames planes of one int per cell.
  m_pi4HistGainR = ints(40 * n);
  m_pi4HistGainB = ints(40 * n);
  m_pi4TblChGain = ints(16 * n);
  m_pi4LscGainR = ints(4 * 1089);
  m_pi4LscGainB = ints(4 * 1089);
  for (auto& m : m_pi4MatWork) m = ints(1024);
  m_rBlkRgb.R = ints(4 * 40 * 30);
  m_rBlkRgb.G = ints(4 * 40 * 30);
  m_rBlkRgb.B = ints(4 * 40 * 30);
  // Each statistic plane gets one int per block; these three planes are the 12 bytes per block in
  // need.
  for (auto& s : m_pi4StatWork) s = ints(static_cast<size_t>(4 * S));
  m_pi4ResampleTmp = ints(4 * n);
  // Room for kMaxStatBlocks blocks at 8 bytes each, which is why S is capped above.
  m_pu2StatCopy = reinterpret_cast<uint16_t*>(take(tsf::kStatCopyBytes));
  m_pi4TsfGainB = ints(4 * n);
  m_pi4TsfGainR = ints(4 * n);

  // Area P: systems and observation planes; the pre-processed statistics
  // start here too and may run on into area Q.
  char* P = take(576 + 36 * n);
  // m_pu2StatPre and m_pi4M1 start at the same byte, so writing either one overwrites the other.
  m_pi4M1 = reinterpret_cast<int32_t*>(P);
  m_pu2StatPre = reinterpret_cast<uint16_t*>(P);
  // M1 and M2 take 256 bytes each (64 words), N1 and N2 take 32 bytes each (8 words), and the
  // planes follow from offset 576.
  m_pi4M2 = reinterpret_cast<int32_t*>(P + 256);
  m_pi4N1 = reinterpret_cast<int32_t*>(P + 512);
  m_pi4N2 = reinterpret_cast<int32_t*>(P + 544);
  int32_t** planes[] = {&m_pi4MapCr,    &m_pi4MapCb,    &m_pi4GradXCr,   &m_pi4GradYCr,    &m_pi4GradXCb,
                        &m_pi4GradYCb,  &m_pi4GainWork1, &m_pi4GainWork0, &m_pi4MapScratch};
  // Plane i starts at 576 + 4*n*i, so the nine one-int-per-cell planes fill the 36*n bytes
  // exactly.
  for (int i = 0; i < 9; ++i) *planes[i] = reinterpret_cast<int32_t*>(P + 576 + 4 * n * i);

  // Area Q: calibration merge, spline fit arrays and coefficient work.
  char* Q = take(330016);
  // CaliBuf[0] gets 4096 bytes and CaliBuf[1] 8192, gain_planes 16384 (four planes of
  // kMaxFitPoints words), each float and limit array 4096 bytes, and SplineWork the remaining
  // 276768 bytes.
  m_pi4CaliBuf[0] = reinterpret_cast<int32_t*>(Q);
  m_pi4CaliBuf[1] = reinterpret_cast<int32_t*>(Q + 4096);
  m_rSplineBuf.gain_planes = reinterpret_cast<int32_t*>(Q + 12288);
  m_rSplineBuf.d2x = reinterpret_cast<float*>(Q + 28672);
  m_rSplineBuf.d2y = reinterpret_cast<float*>(Q + 32768);
  m_rSplineBuf.fx_start = reinterpret_cast<int32_t*>(Q + 36864);
  m_rSplineBuf.fx_end = reinterpret_cast<int32_t*>(Q + 40960);
  m_rSplineBuf.fy_start = reinterpret_cast<int32_t*>(Q + 45056);
  m_rSplineBuf.fy_end = reinterpret_cast<int32_t*>(Q + 49152);
  m_pi4SplineWork = reinterpret_cast<int32_t*>(Q + 53248);

  m_pi4OrBuf[0] = ints(4 * n);
  m_pi4OrBuf[1] = ints(4 * n);
  m_pi4OrBuf[2] = m_pi4OrBuf[1];  // one region: [2] is built in place from [1]
  m_pi4OrBuf[3] = ints(4 * n);
  m_pi4OrBuf[4] = ints(4 * n);
  m_pi4OrBuf[5] = ints(4 * n);
  // OtpBuf[10] and [11] are carved before [0] to [9], so the byte order differs from the index
  // order.
  m_pi4OtpBuf[10] = ints(8 * n);
  m_pi4OtpBuf[11] = ints(8 * n);
  m_pi4OtpBuf[0] = ints(4624);
  m_pi4OtpBuf[1] = ints(2312);
  m_pi4OtpBuf[2] = ints(2312);
  m_pi4OtpBuf[3] = ints(4624);
  for (int i = 4; i <= 9; ++i) m_pi4OtpBuf[i] = ints(2312);

  // The carve has to match need exactly: the fixed sizes above add up to kWorkFixedBytes (1291304)
  // and the statistic planes to 12*S, so changing any size without kWorkFixedBytes fails here.
  const long long used = p - static_cast<char*>(m_pWorkingBuf);
  if (used != need) {
    platform_log_print('E', kTag, "[tsf_core][Error] layout uses %lld bytes, expected %lld\n", used, need);
    return false;
  }
  if (m_i4LogEnable) {
    platform_log_print('D', kTag, "g_working_buff_size : %d (byte)\n", static_cast<int>(need));
    platform_log_print('D', kTag, "TSF_LOG_SIZE : %d (byte)\n", tsf::kLogSize);
  }
  return true;
}

// Does nothing unless file dumping is on; name_fmt is used as a printf format with the dump prefix
// as its only argument, and the name is cut to 511 characters.
void TsfCore::dump_ints(const char* name_fmt, const int* values, int count) {
  if (m_i4FileDump == 0 || values == nullptr) return;
  std::snprintf(m_szDumpName, sizeof(m_szDumpName), name_fmt, m_szDumpPrefix);
  fprintf_ivector(const_cast<int*>(values), count, m_szDumpName);
}

// Maps success from shading_write_ints to 1 and failure to 0.
int TsfCore::fprintf_ivector(int* values, int count, char* path) {
  return shading_write_ints(values, count, path) ? 1 : 0;
}
