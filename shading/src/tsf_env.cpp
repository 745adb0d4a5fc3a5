// Environment set-up of the temporal shading core: copies, working buffer,
// calibration basis, channel grid, cell positions, OTP projection, colour-ratio
// correction maps, the table in effect and the default coefficients.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "qvn_platform_log.h"
#include "shading_internal.h"
#include "tsf_core.h"

using tsf::WrapAdd;
using tsf::WrapMul;

namespace {

// Prepares the shading core for a session from one environment record. TsfCoreSetEnvInfo is
// accepted only while idle: it copies the record's scalars, tuning and LSC parameters into members
// and keeps its buffers as pointers. It then derives the fixed inputs of later estimation in a set
// order: basis planes, the channel window, interpolation terms, OTP gains, colour-ratio maps and
// the table's grid and cell gains. Default coefficients may then be replaced by a projection of
// those gains, and the debug header and exif words are written last, from the final tuning copy.
constexpr const char* kTag = "tsf_core";

}  // namespace

// Does nothing when either pointer is null. Otherwise it fills the caller's cfg first and copies
// it after, so cfg and m_rConfig end equal.
void TsfCore::init_tsf_config_member(TSF_CORE_TUNING_PARA* tuning, shading_config* cfg) {
  if (tuning == nullptr || cfg == nullptr) return;
  fill_tsf_config(*tuning, cfg);
  m_rConfig = *cfg;
}

// Adds the first min(2n, 16) words of a into b with wrapping addition: n = 3 touches 6 words, n =
// 10 stops at 16, and n <= 0 touches none. All of a is copied out before b is written, so
// overlapping arrays still add the old values of a.
void TsfCore::compute_tsf_del(int* a, int* b, int n) {
  int scratch[16];
  const int m = 2 * n < 16 ? 2 * n : 16;
  for (int i = 0; i < m; ++i) scratch[i] = a[i];
  for (int i = 0; i < m; ++i) b[i] = WrapAdd(b[i], scratch[i]);
}

// Spreads the packed 16-bit data over three basis-major planes (values, x-differences,
// y-differences), with basis i of cell j at i * kCells + j. Words are assembled from little-endian
// byte pairs whatever the host order. Each read index is the sequential index k permuted by up_lut
// inside its run of kUpLutRun values, so values never move between runs. Always returns 0.
int TsfCore::unpack_tsf(unsigned* data, int* base, int* dx, int* dy) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  int* planes[3] = {base, dx, dy};
  for (int j = 0; j < tsf::kCells; ++j) {
    for (int i = 0; i < 8; ++i) {
      for (int p = 0; p < 3; ++p) {
        // k runs through the data 24 values per cell: cell 1, basis 2, plane 1 gives 24 + 6 + 1 =
        // 31.
        const int k = 24 * j + 3 * i + p;
        const int slot = k % tsf::kUpLutRun, run = k - slot;
        // The last run is shorter than the table: positions beyond the data
        // are walked along the permutation until they fall inside it.
        int m = static_cast<int>(tsf::up_lut[slot]);
        // The walk stops after kUpLutRun steps so a cycle that never lands inside the data cannot
        // loop; if it still ends outside, the unpermuted position is read.
        for (int step = 0; run + m >= tsf::kTsfDataValues && step < tsf::kUpLutRun; ++step) {
          m = static_cast<int>(tsf::up_lut[m]);
        }
        if (run + m >= tsf::kTsfDataValues) m = slot;
        const int idx = run + m;
        const uint16_t u = static_cast<uint16_t>(bytes[2 * idx] | (bytes[2 * idx + 1] << 8));
        // The int16_t cast sign-extends: 0xFFFF becomes -1.
        planes[p][i * tsf::kCells + j] = static_cast<int16_t>(u);
      }
    }
  }
  // Per basis, dx is zeroed in the rightmost column and dy in the bottom row, so those cells add
  // nothing along that axis to the normal systems built from these planes.
  for (int i = 0; i < 8; ++i) {
    for (int y = 0; y < tsf::kGridH; ++y) dx[i * tsf::kCells + y * tsf::kGridW + tsf::kGridW - 1] = 0;
    for (int x = 0; x < tsf::kGridW; ++x) dy[i * tsf::kCells + (tsf::kGridH - 1) * tsf::kGridW + x] = 0;
  }
  return 0;
}

// Gives the whole w x h area at (0, 0) unless a mode applies. Mode 1 keeps an even height of 2 *
// floor(9h / 24), centred: h = 30 gives 22 rows at offset 4. Mode 2 needs a crop with non-zero
// resize sizes whose window differs from the full resize; sizes round to even values and offsets
// to the nearest cell.
void TsfCore::get_ch_img_size(int w, int h, int* chW, int* chH, int* offX, int* offY, int mode,
                              TSF_CORE_SENSOR_CROP_STRUCT* crop) {
  *chW = w;
  *chH = h;
  *offX = 0;
  *offY = 0;
  if (mode == 1) {
    *chH = 2 * ((h * 9) / 24);
    *offY = (h - *chH) / 2;
  } else if (mode == 2 && crop != nullptr && crop->resize_width != 0 && crop->resize_height != 0 &&
             (crop->crop_offset_x != 0 || crop->crop_offset_y != 0 || crop->crop_width != crop->resize_width ||
              crop->crop_height != crop->resize_height)) {
    // Products in 64 bits: sizes near 2^32 neither wrap nor divide by 0.
    auto q = [](uint64_t num, uint64_t den) { return static_cast<float>(num) / static_cast<float>(den); };
    // Example: w = 40, crop_width 1000, resize_width 2000 give 40000 / 4000 = 10, so chW = 20;
    // crop_offset_x 500 gives offX = 10.
    const uint64_t w64 = static_cast<uint64_t>(w), h64 = static_cast<uint64_t>(h);
    *chW = 2 * static_cast<int>(q(w64 * crop->crop_width, 2ull * crop->resize_width) + 0.5);
    *chH = 2 * static_cast<int>(q(h64 * crop->crop_height, 2ull * crop->resize_height) + 0.5);
    *offX = static_cast<int>(q(w64 * crop->crop_offset_x, crop->resize_width) + 0.5);
    *offY = static_cast<int>(q(h64 * crop->crop_offset_y, crop->resize_height) + 0.5);
  }
}

// For each axis, fills four planes of n words: u, u^2 and u^3 in units of 1/4096, then the block
// index. u is the sample's place inside its block, cut down to 1/256 and kept below 1. The y
// planes follow the x planes at 4 * cols, so the buffer spans 4 * (cols + rows) words.
void TsfCore::Shading_TSF_xy_array(int cols, int rows) {
  const LSC_PARAM_T& p = m_rLscParam;
  struct Axis {
    int n, raw, bw, lbw, grid, start;
    int* out;
  } axes[2] = {{cols, p.raw_width, p.block_width, p.last_block_width, p.grid_x, p.x_start, m_pi4TsfXY},
               {rows, p.raw_height, p.block_height, p.last_block_height, p.grid_y, p.y_start, m_pi4TsfXY + 4 * cols}};
  for (const Axis& a : axes) {
    for (int i = 0; i < a.n; ++i) {
      // Rounded pixel centre of sample i: raw 4000 and n 40 give 50.5, truncated to 50.
      int x = static_cast<int>(std::trunc(static_cast<double>(a.raw) / a.n * (i + 0.5) + 0.5));
      if (x > a.raw - 1) x = a.raw - 1;
      // Block sizes and a start word far from the cell (words of the caller's
      // configuration) give positions far outside the block: in 64 bits, and
      // the powers saturate to the int range.
      const long long c = x / (2LL * a.bw);
      // From block grid - 2 on, the last block's width and index are used, so the column never
      // passes grid - 2.
      const int L = c < a.grid - 2 ? a.bw : a.lbw;
      const int col = c < a.grid - 2 ? static_cast<int>(c) : a.grid - 2;
      const int r = static_cast<int>(std::trunc(16384.0f / static_cast<float>(L) + 0.5f));
      const long long dx = static_cast<long long>(x) - a.start;
      const long long q = c <= a.grid - 2 ? dx / (2LL * a.bw) : a.grid - 2;
      // pos counts pixel pairs from the block start plus one. Example: start 0, bw 100, x 50 give
      // c = q = 0 and pos 26; r = round(163.84) = 164, u = trunc(164 / 16384 * 26 * 256) / 256 =
      // 66 / 256, stored as 1056, 272 and 70.
      const long long pos = (dx - 2 * q * a.bw) / 2 + 1;
      double u;
      // At the block end, or once r * pos reaches 16384, u is pinned at 255 / 256, so no power
      // reaches 4096.
      if (pos == L || pos * r >= 16384) {
        u = 255.0 / 256.0;
      } else {
        u = std::trunc(static_cast<double>(r) / 16384.0 * static_cast<double>(pos) * 256.0) / 256.0;
      }
      a.out[i] = shading::SaturatingTruncate<int32_t>(std::trunc(u * 4096.0 + 0.5));
      a.out[a.n + i] = shading::SaturatingTruncate<int32_t>(std::trunc(u * u * 4096.0 + 0.5));
      a.out[2 * a.n + i] = shading::SaturatingTruncate<int32_t>(std::trunc(u * u * u * 4096.0 + 0.5));
      a.out[3 * a.n + i] = col;
    }
  }
}

// Decodes one record per table block, (grid_x - 1) * (grid_y - 1) of them, into m_prShadingBlk. It
// then writes four gains per grid point at 4 * (y * grid_x + x), output k from coef[3 - k]. Points
// owning a block take its coefficient 11; the right column, bottom row and corner are extrapolated
// from the neighbouring block, the first two floored at 4096 and the corner not. Always returns 0.
int TsfCore::Shading_TSF_int(LSC_PARAM_T* param, int cols, int rows, int* cellGain, unsigned* tbl, int* gridGain) {
  const int nx = param->grid_x, ny = param->grid_y, bcols = nx - 1;
  decode_tsf_blocks(tbl, bcols * (ny - 1));
  // Coefficient 11 plus twice the listed ones, wrapping: c11 4096, c2 10, c6 -5, c9 3 give 4112.
  auto sum2 = [](const int32_t* c, std::initializer_list<int> idx) {
    int32_t g = c[11];
    for (int i : idx) g = WrapAdd(g, WrapMul(2, c[i]));
    return g;
  };
  for (int by = 0; by < ny - 1; ++by) {
    for (int bx = 0; bx < bcols; ++bx) {
      const _ShadingBlock& blk = m_prShadingBlk[by * bcols + bx];
      for (int k = 0; k < 4; ++k) gridGain[4 * (by * nx + bx) + k] = blk.coef[3 - k][11];
    }
    const _ShadingBlock& right = m_prShadingBlk[by * bcols + bcols - 1];
    for (int k = 0; k < 4; ++k) {
      const int g = sum2(right.coef[3 - k], {2, 6, 9});
      gridGain[4 * (by * nx + nx - 1) + k] = g > 4096 ? g : 4096;
    }
  }
  for (int bx = 0; bx < bcols; ++bx) {
    const _ShadingBlock& below = m_prShadingBlk[(ny - 2) * bcols + bx];
    for (int k = 0; k < 4; ++k) {
      const int g = sum2(below.coef[3 - k], {5, 8, 10});
      gridGain[4 * ((ny - 1) * nx + bx) + k] = g > 4096 ? g : 4096;
    }
  }
  const _ShadingBlock& last = m_prShadingBlk[(ny - 1) * bcols - 1];
  for (int k = 0; k < 4; ++k) {
    gridGain[4 * (ny * nx - 1) + k] = sum2(last.coef[3 - k], {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  }
  eval_tsf_cells(cols, rows, cellGain);
  return 0;
}

// Projects log colour ratios of the cell gains, in 1/1024 of a natural log, onto the 8 basis
// planes of m_pi4TsfCoef. The gain planes are read as B, G, G, R, with the four centre cells as
// reference. Each cell adds its basis value times (R0 - G0) - (Ri - Gi) for cr and (B0 - G0) - (Bi
// - Gi) for cb. Sums go through RoundShift64 with -16 into coef[0..7] and coef[8..15]; cfg is not
// read.
void TsfCore::init_coef_by_proj(int* cellGain, shading_config& /*cfg*/, int* coef) {
  // 1024 ln x; gains in 16384 = 1x lie above the table's range, so they are
  // halved into it first, each halving adding 1024 ln 2.
  auto L = [](int x) {
    int s = 0;
    // 16384 halves three times to 2048, adding 2130 to the table value; 4095 or less, zero and
    // negatives included, goes straight to the table.
    while (x > 4095) {
      x >>= 1;
      s += 710;
    }
    return s + interp_log_lut(x);
  };
  const int n = tsf::kCells;
  const int* p0 = cellGain;
  const int *p1 = cellGain + n, *p2 = cellGain + 2 * n, *p3 = cellGain + 3 * n;
  const int centre[4] = {14 * 40 + 19, 14 * 40 + 20, 15 * 40 + 19, 15 * 40 + 20};
  long long sg = 0, sr = 0, sb = 0;
  for (int c : centre) {
    sg += static_cast<long long>(p1[c]) + p2[c];
    sr += p3[c];
    sb += p0[c];
  }
  // G averages eight values, hence + 4 >> 3; R and B average four, hence + 2 >> 2. Sums are 64-bit
  // so they cannot overflow before the shift.
  const int G0 = L(static_cast<int>((sg + 4) >> 3)), R0 = L(static_cast<int>((sr + 2) >> 2));
  const int B0 = L(static_cast<int>((sb + 2) >> 2));
  long long cr[8] = {}, cb[8] = {};
  for (int i = 0; i < n; ++i) {
    const int Ri = L(p3[i]), Gi = L(static_cast<int>((static_cast<long long>(p1[i]) + p2[i]) >> 1)), Bi = L(p0[i]);
    for (int k = 0; k < 8; ++k) {
      const long long b = m_pi4TsfCoef[k * n + i];
      cr[k] += b * (R0 - G0 - Ri + Gi);
      cb[k] += b * (B0 - G0 + Gi - Bi);
    }
  }
  for (int k = 0; k < 8; ++k) {
    coef[k] = tsf::RoundShift64(cr[k], -16);
    coef[8 + k] = tsf::RoundShift64(cb[k], -16);
  }
}

// Fills the debug header at fixed word offsets: frame and ring state, size constants, statistics
// size and Bayer order, ten LSC words, 9600 words of each basis plane, then the tuning copy. The
// runs from DL_CCT_ST (16 words) and OR_LV1 (9) are copied from the field address on, so those
// fields must stay contiguous in that order.
void TsfCore::write_debug_header() {
  int32_t* h = m_pi4DbgHeader;
  const TSF_CORE_TUNING_PARA& t = m_rTuning;
  const LSC_PARAM_T& p = m_rLscParam;
  h[0] = m_i4DbgFrameIdx;
  h[1] = m_i4DbgRingFull;
  h[2] = tsf::kDbgHeaderWords;
  h[3] = tsf::kDbgRecordWords;
  h[4] = tsf::kMaxGridPts;
  h[5] = tsf::kCells;
  h[6] = m_u2StatWidth;
  h[7] = m_u2StatHeight;
  h[8] = static_cast<int32_t>(m_u4BayerOrder);
  const int32_t lsc[10] = {p.raw_width,        p.raw_height, p.block_width, p.block_height, p.last_block_width,
                           p.last_block_height, p.grid_x,     p.grid_y,      p.x_start,      p.y_start};
  std::memcpy(h + 9, lsc, sizeof(lsc));
  std::memcpy(h + 19, m_pi4TsfCoef, 9600 * 4);
  std::memcpy(h + 9619, m_pi4TsfCoefDx, 9600 * 4);
  std::memcpy(h + 19219, m_pi4TsfCoefDy, 9600 * 4);
  h[28819] = m_i4AlgoVersion;
  h[28820] = m_i4UnitOverwriteDefault;
  std::memcpy(h + 28821, &t.DL_CCT_ST, 16 * 4);
  std::memcpy(h + 28837, t.ISC, 16 * 4);
  std::memcpy(h + 28853, t.PCD, 16 * 4);
  const int32_t thre[7] = {t.THRE_CR, t.THRE_CB, t.HIGH_THRE, t.LOW_THRE, t.PRIOR, t.FULL_PERC, t.OFF_PERC};
  std::memcpy(h + 28869, thre, sizeof(thre));
  const int32_t* tables[10] = {t.CR_MEAN, t.CR_ISS, t.CB_MEAN, t.CB_ISS, t.CR_DEF,
                               t.CB_DEF,  t.CR_UB,  t.CR_LB,   t.CB_UB,  t.CB_LB};
  for (int i = 0; i < 10; ++i) std::memcpy(h + 28876 + 8 * i, tables[i], 8 * 4);
  std::memcpy(h + 28956, t.vec, 16 * 4);
  std::memcpy(h + 28972, t.pCoefLut, 256 * 4);
  std::memcpy(h + 29229, &t.OR_LV1, 9 * 4);
  std::memcpy(h + 29239, t.OR_DS, tsf::kCells * 4);
  h[30439] = t.TS_TS;
  h[30440] = t.MA_NUM;
  h[30441] = m_i4Raw16_9Mode;
  h[30442] = m_i4EnableSL2;
}

// Fills the set-up part of the exif record: versions, the tuning runs, OR_DS words 10 to 41, 8
// words from OR_LV1, switches, the three channel gains and four revision words. It reads the same
// contiguous runs as the debug header.
void TsfCore::write_exif_setup(const TSF_CORE_ENV_INFO_STRUCT& env) {
  int32_t* e = m_rExif.i4Data;
  const TSF_CORE_TUNING_PARA& t = m_rTuning;
  e[tsf::kExifAlgoVersion] = m_i4AlgoVersion;
  e[tsf::kExifAlgoVersion + 1] = m_i4UnitOverwriteDefault;
  std::memcpy(e + tsf::kExifDl, &t.DL_CCT_ST, 16 * 4);
  std::memcpy(e + tsf::kExifOrDs10, t.OR_DS + 10, 32 * 4);
  const int32_t thre[7] = {t.THRE_CR, t.THRE_CB, t.HIGH_THRE, t.LOW_THRE, t.PRIOR, t.FULL_PERC, t.OFF_PERC};
  std::memcpy(e + tsf::kExifThre, thre, sizeof(thre));
  const int32_t* tables[10] = {t.CR_MEAN, t.CR_ISS, t.CB_MEAN, t.CB_ISS, t.CR_DEF,
                               t.CB_DEF,  t.CR_UB,  t.CR_LB,   t.CB_UB,  t.CB_LB};
  for (int i = 0; i < 10; ++i) std::memcpy(e + tsf::kExifTables + 8 * i, tables[i], 8 * 4);
  std::memcpy(e + tsf::kExifVec, t.vec, 16 * 4);
  std::memcpy(e + tsf::kExifOr, &t.OR_LV1, 8 * 4);
  e[tsf::kExifTsTs] = t.TS_TS;
  e[tsf::kExifMaNum] = t.MA_NUM;
  e[tsf::kExifEnv] = m_i4EnableSL2;
  e[tsf::kExifEnv + 1] = m_i4EnableOrCorr;
  e[tsf::kExifEnv + 2] = m_i4Raw16_9Mode;
  for (int c = 0; c < 3; ++c) {
    e[tsf::kExifGains + c] = m_i4D65Gain[c];
    e[tsf::kExifGains + 3 + c] = m_i4UnitGain[c];
    e[tsf::kExifGains + 6 + c] = m_i4GoldenGain[c];
  }
  std::memcpy(e + tsf::kExifRevision, env.RevisionWords, 4 * 4);
  e[tsf::kExifCoreRevision] = 7453001;
  e[tsf::kExifCoreRevision + 1] = 7434001;
  e[tsf::kExifCoreRevision + 2] = 5393001;
}

// Returns kCoreWrongState unless idle, and kCoreNull, with nothing changed, when the record or a
// required pointer is null. The base table, packed data and working and debug buffers are kept as
// pointers and must outlive their use. Later failures return with members already overwritten but
// the state still idle, so the call can be repeated; only full success sets kStateReady.
int TsfCore::TsfCoreSetEnvInfo(TSF_CORE_ENV_INFO_STRUCT* env) {
  if (m_i4State != tsf::kStateIdle) return tsf::kCoreWrongState;
  if (env == nullptr || env->pLscParam == nullptr || env->pTuningPara == nullptr || env->pTsfData == nullptr ||
      env->pBaseTbl == nullptr || env->WorkingBufAddr == nullptr) {
    platform_log_print('E', kTag, "[%s] NULL environment or buffer\n", "TsfCoreSetEnvInfo");
    return tsf::kCoreNull;
  }
  m_u2StatWidth = env->ImgWidth;
  m_u2StatHeight = env->ImgHeight;
  m_u4StatStride = env->StatStrideSize;
  m_u4StatFullSize = env->StatFullSize;
  m_u4BayerOrder = env->BayerOrder;
  m_pWorkingBuf = env->WorkingBufAddr;
  m_rLscParam = *env->pLscParam;
  m_i4WithOtp = env->WithOTP;
  m_rOtpGolden = env->OtpGolden;
  m_rOtpUnit = env->OtpUnit;
  m_pu4BaseTbl = env->pBaseTbl;
  m_pu2TsfData = env->pTsfData;
  m_rTuning = *env->pTuningPara;
  m_i4Raw16_9Mode = env->Raw16_9Mode;
  m_pu4DebugBuf = env->DebugAddr;
  m_i4DebugFlag = env->DebugFlag;
  m_i4EnableSL2 = env->EnableSL2;
  m_i4AlgoVersion = env->AlgoVersion;
  m_i4UnitOverwriteDefault = env->IsUnitOverwriteDefault;
  m_i4EnableOrCorr = env->EnableORCorrection;
  for (int c = 0; c < 3; ++c) {
    m_i4UnitGain[c] = env->UnitGain[c];
    m_i4GoldenGain[c] = env->GoldenGain[c];
    m_i4D65Gain[c] = env->D65Gain[c];
  }
  m_rSensorCrop = env->SensorCrop;
  m_i4Shading8x = env->bShading_8x;
  m_i4AcCoefHighPrec = env->bAcCoefHigherPrecesion;
  m_i4CoefHighPrec = env->bCoefHigherPrecesion;
  m_i4TsfMode = env->TsfMode;
  // Sign-bit values: 32768 for the first three and 65536 for the fourth at high precision;
  // otherwise 512, then 512 or 1024 by AC precision, and 512 or 1024 by the 8x flag.
  if (m_i4CoefHighPrec) {
    m_i4CoefSignBit[0] = m_i4CoefSignBit[1] = m_i4CoefSignBit[2] = 32768;
    m_i4CoefSignBit[3] = 65536;
  } else {
    const int a = m_i4AcCoefHighPrec ? 1024 : 512;
    m_i4CoefSignBit[0] = 512;
    m_i4CoefSignBit[1] = m_i4CoefSignBit[2] = a;
    m_i4CoefSignBit[3] = m_i4Shading8x ? 1024 : 512;
  }
  m_i4TsfGridW = tsf::kGridW;
  m_i4TsfGridH = tsf::kGridH;
  m_i4TsfCells = tsf::kCells;
  m_i4StatW = m_u2StatWidth;
  m_i4StatH = m_u2StatHeight;
  m_i4StatPixels = m_i4StatW * m_i4StatH;
  m_i4MaxGridPts = tsf::kMaxGridPts;
  m_i4MaxBlocks = tsf::kMaxBlocks;
  m_i4MaxTblWords = tsf::kMaxTblWords;
  // 24 words per block: a 17 x 13 grid has 192 blocks and 4608 words, the length copied to the
  // output table.
  m_i4TblWords = 24 * (m_rLscParam.grid_x - 1) * (m_rLscParam.grid_y - 1);

  // The working buffer is laid out from the configuration, so it must be built first; too small a
  // buffer ends set-up here.
  fill_tsf_config(m_rTuning, &m_rConfig);
  init_tsf_config(m_rConfig, static_cast<int*>(m_pWorkingBuf), &m_rExif);
  if (!tsf_core_init_working_buffer()) return tsf::kCoreBufferTooSmall;
  for (int k = 0; k < tsf::kCells; ++k) m_rBlkRgb.R[k] = m_rBlkRgb.G[k] = m_rBlkRgb.B[k] = 0;

  // Must precede the default projection below, which reads m_pi4TsfCoef.
  unpack_tsf(m_pu2TsfData, m_pi4TsfCoef, m_pi4TsfCoefDx, m_pi4TsfCoefDy);
  if (m_i4ExifDbg) {
    // Debug switch: the first two data words become default coefficients.
    m_rTuning.CR_DEF[4] = static_cast<int32_t>(m_pu2TsfData[0]);
    m_rTuning.CR_DEF[5] = static_cast<int32_t>(m_pu2TsfData[1]);
  }

  get_ch_img_size(tsf::kGridW, tsf::kGridH, &m_i4ChGridW, &m_i4ChGridH, &m_i4ChOffsetX, &m_i4ChOffsetY,
                  m_i4Raw16_9Mode, &m_rSensorCrop);
  // An 80 x 60 statistics image in mode 1 uses a fixed 20-row window at row 5.
  if (m_i4StatW == 80 && m_i4StatH == 60 && m_i4Raw16_9Mode == 1) {
    m_i4ChGridH = 20;
    m_i4ChOffsetY = 5;
  }
  if (m_i4ChGridW < 1 || m_i4ChGridH < 1 || m_i4ChGridW > tsf::kGridW || m_i4ChGridH > tsf::kGridH) {
    platform_log_print('E', kTag, "[%s] channel grid %dx%d outside 1..%d x 1..%d\n", "TsfCoreSetEnvInfo",
                       m_i4ChGridW, m_i4ChGridH, tsf::kGridW, tsf::kGridH);
    return tsf::kCoreFail;
  }
  // Rounded offsets may push the window past the grid: keep it inside.
  if (m_i4ChOffsetX + m_i4ChGridW > tsf::kGridW || m_i4ChOffsetY + m_i4ChGridH > tsf::kGridH) {
    platform_log_print('W', kTag, "[%s] window %dx%d at (%d,%d) moved inside the %dx%d grid\n", "TsfCoreSetEnvInfo",
                       m_i4ChGridW, m_i4ChGridH, m_i4ChOffsetX, m_i4ChOffsetY, tsf::kGridW, tsf::kGridH);
    // Example: offset 21 plus width 20 on a 40-wide grid ends at 41, so the offset becomes 20.
    if (m_i4ChOffsetX + m_i4ChGridW > tsf::kGridW) m_i4ChOffsetX = tsf::kGridW - m_i4ChGridW;
    if (m_i4ChOffsetY + m_i4ChGridH > tsf::kGridH) m_i4ChOffsetY = tsf::kGridH - m_i4ChGridH;
  }
  // Bits 8 to 15 of LOW_THRE: 0x1A00 gives 26 and a warning, with the value kept.
  const int w_half = (m_rTuning.LOW_THRE >> 8) & 0xFF;
  if (w_half > 19) {
    platform_log_print('W', kTag, "[%s] pre-filter half-width %d above 19: the table filters use 19\n",
                       "TsfCoreSetEnvInfo", w_half);
  }
  if (m_i4DebugFlag == 1 && 2 * m_i4StatPixels > tsf::kDbgStatWords) {
    platform_log_print('W', kTag, "[%s] debug records keep the first %d of %d statistics words\n",
                       "TsfCoreSetEnvInfo", tsf::kDbgStatWords, 2 * m_i4StatPixels);
  }

  resample_rfk_coef(m_i4ChGridW, m_i4ChGridH, &m_rLscParam, m_pi4RfkX, m_i4RfkCountX, m_pi4RfkY, m_i4RfkCountY,
                    m_i4Raw16_9Mode);
  Shading_TSF_xy_array(m_i4ChGridW, m_i4ChGridH);

  // Runs only above algorithm version 19 with OTP. Both tables need equal grids of at least 2 x 2
  // points, at most kMaxOtpPoints; other shapes give kCoreFail. Each point holds two 32-bit words,
  // hence 8 bytes per point and 2 * points words reordered.
  if (m_i4AlgoVersion > 19 && m_i4WithOtp == 1) {
    const TSF_CORE_OTP_TBL_STRUCT& g = m_rOtpGolden;
    const TSF_CORE_OTP_TBL_STRUCT& u = m_rOtpUnit;
    if (g.pTbl == nullptr || u.pTbl == nullptr || g.GridX < 2 || g.GridY < 2 || g.GridX != u.GridX ||
        g.GridY != u.GridY || g.GridX * g.GridY > static_cast<uint32_t>(tsf::kMaxOtpPoints)) {
      platform_log_print('E', kTag, "[%s] OTP grids %ux%u and %ux%u refused\n", "TsfCoreSetEnvInfo", g.GridX, g.GridY,
                         u.GridX, u.GridY);
      return tsf::kCoreFail;
    }
    std::memcpy(m_pi4OtpBuf[8], g.pTbl, 8u * g.GridX * g.GridY);
    std::memcpy(m_pi4OtpBuf[9], u.pTbl, 8u * u.GridX * u.GridY);
    ReorderCaliGain(reinterpret_cast<unsigned*>(m_pi4OtpBuf[8]), static_cast<int>(2 * g.GridX * g.GridY),
                    static_cast<int>(g.Bayer));
    ReorderCaliGain(reinterpret_cast<unsigned*>(m_pi4OtpBuf[9]), static_cast<int>(2 * u.GridX * u.GridY),
                    static_cast<int>(u.Bayer));
    proj_unit_golden();
  } else {
    for (auto& plane : m_i4OtpCorrGain)
      for (int32_t& v : plane) v = 16384;
  }

  // The negated default cr and cb coefficients become whole-grid gain maps in buffers 0 and 1.
  // They use the tuning's defaults before any replacement below.
  if (m_i4EnableOrCorr) {
    int c[8];
    for (int k = 0; k < 8; ++k) c[k] = tsf::SaturatingNegate(m_rTuning.CR_DEF[k]);
    shading_coef_to_shading_gain(m_pi4OrBuf[0], tsf::kGridW, tsf::kGridH, c, 1);
    for (int k = 0; k < 8; ++k) c[k] = tsf::SaturatingNegate(m_rTuning.CB_DEF[k]);
    shading_coef_to_shading_gain(m_pi4OrBuf[1], tsf::kGridW, tsf::kGridH, c, 2);
    int K[3];
    for (int ch = 0; ch < 3; ++ch) {
      // Golden gain over D65 gain times unit gain via utilxdiv, the product shifted right by 6
      // first.
      K[ch] = utilxdiv(WrapMul(8, m_i4GoldenGain[ch]), WrapMul(m_i4D65Gain[ch], m_i4UnitGain[ch]) >> 6, 9);
    }
    for (int i = 0; i < tsf::kCells; ++i) {
      const int x = m_pi4OrBuf[0][i], y = m_pi4OrBuf[1][i];
      const int xk = WrapMul(x, K[0]);
      // Buffer 2 is x*K0 / (x*K0 + 1024*K1 + y*K2) via utilxdiv, all products and sums wrapping.
      m_pi4OrBuf[2][i] = utilxdiv(xk, WrapAdd(WrapAdd(xk, WrapMul(1024, K[1])), WrapMul(y, K[2])), 10);
    }
  }

  Shading_TSF_int(&m_rLscParam, m_i4ChGridW, m_i4ChGridH, m_pi4TblChGain, m_pu4BaseTbl, m_pi4LscGridGain);

  // Modes 1 and 2 replace the defaults by the projection of the table's cell gains; mode 2 also
  // adds the PCD offsets, saturating. For a partial window, positions and gains are rebuilt at
  // full size, then restored for the window.
  if (m_i4UnitOverwriteDefault == 1 || m_i4UnitOverwriteDefault == 2) {
    const bool full = m_i4ChGridW == tsf::kGridW && m_i4ChGridH == tsf::kGridH;
    if (!full) {
      // The projection reads the table over the whole grid.
      Shading_TSF_xy_array(tsf::kGridW, tsf::kGridH);
      Shading_TSF_int(&m_rLscParam, tsf::kGridW, tsf::kGridH, m_pi4TblChGain, m_pu4BaseTbl, m_pi4LscGridGain);
    }
    int c[16];
    init_coef_by_proj(m_pi4TblChGain, m_rConfig, c);
    const bool add = m_i4UnitOverwriteDefault == 2;
    for (int k = 0; k < 8; ++k) {
      m_rTuning.CR_DEF[k] = tsf::SaturatingAdd<int32_t>(c[k], add ? m_rTuning.PCD[k] : 0);
      m_rTuning.CB_DEF[k] = tsf::SaturatingAdd<int32_t>(c[8 + k], add ? m_rTuning.PCD[8 + k] : 0);
    }
    if (!full) {
      Shading_TSF_xy_array(m_i4ChGridW, m_i4ChGridH);
      Shading_TSF_int(&m_rLscParam, m_i4ChGridW, m_i4ChGridH, m_pi4TblChGain, m_pu4BaseTbl, m_pi4LscGridGain);
    }
  }

  // The output table starts as a copy of the base table.
  std::memcpy(m_pu4OutTbl, m_pu4BaseTbl, 4u * m_i4TblWords);
  if (m_i4DebugFlag == 1 && m_pu4DebugBuf != nullptr) {
    m_pi4DbgHeader = static_cast<int32_t*>(m_pu4DebugBuf);
    write_debug_header();
  }
  write_exif_setup(*env);
  platform_log_print('D', kTag, "[%s] %d %d %d %d %d %d %d\n", "TsfCoreSetEnvInfo", env->RevisionWords[0],
                     env->RevisionWords[1], env->RevisionWords[2], env->RevisionWords[3], 7453001, 7434001, 5393001);
  m_i4State = tsf::kStateReady;
  return tsf::kCoreOk;
}
