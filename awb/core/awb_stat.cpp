// Conversion of the hardware white-balance statistics into block records.
#include "awb_algo_ip.h"

namespace {
// Each row holds numX basic records of 8 bytes, followed by numX extended records of three 32-bit
// words.
constexpr int kBasicRecBytes = 8;
constexpr int kExtRecBytes = 12;

// memcpy allows unaligned reads and writes in host byte order.
inline uint16_t Rd16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
inline uint32_t Rd32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline void Wr16(uint8_t* p, int v) {
  const uint16_t u = static_cast<uint16_t>(v);
  memcpy(p, &u, 2);
}
// The top 9 bits hold the pixel count and the low 23 bits the sum; for example count 4 and sum 400
// give 100, and a zero count gives 0.
inline int ExtAverage(uint32_t word) {
  const uint32_t count = word >> 23;
  const uint32_t sum = word & 0x7FFFFFu;
  return count == 0 ? 0 : static_cast<int>(sum / count);
}
// Rounds a 12-bit value to 8 bits, for example 100 gives 108 >> 4 = 6, and anything from 4072 up
// gives 255.
inline uint8_t To8Bit(int v) {
  return v + 8 >= 4080 ? 255 : static_cast<uint8_t>((v + 8) >> 4);
}
// Blocks with these indices never take extended colours and are never re-voted.
inline bool IsErrorIndex(int idx) { return idx == 12 || idx == 13 || idx == 14; }
inline int Clamp4095(int v) { return v > 4095 ? 4095 : v; }

// In flags, the low nibble is the light index and the high nibble the coarse pixel count.
struct BlockColour {
  int r, g, b;
  uint8_t flags;
  bool extended;
};
}  // namespace

// Returns 0 for a bad grid, a line size above INT32_MAX, or a line too short for numX basic and
// extended records. Otherwise it returns the row count, clipped so rows times numX fits
// AWB_CONV_STAT_BLOCK_MAX.
int AwbAlgoIp::ConvertibleRows(unsigned lineSize, const char* func) const {
  const int numX = m_rStatConfig.i4NumX;
  const int numY = m_rStatConfig.i4NumY;
  if (numX <= 0 || numY <= 0 || numX > AWB_CONV_STAT_BLOCK_MAX) {
    platform_log_print('E', "AAA", "[%s()] Err: %5d:, bad statistics grid %d x %d", func, __LINE__,
                       numX, numY);
    return 0;
  }
  if (lineSize > static_cast<unsigned>(INT32_MAX)) {
    platform_log_print('E', "AAA", "[%s()] Err: %5d:, line size %d is negative", func, __LINE__,
                       static_cast<int>(lineSize));
    return 0;
  }
  if (static_cast<uint64_t>(lineSize) < static_cast<uint64_t>(numX) * (kBasicRecBytes + kExtRecBytes)) {
    platform_log_print('E', "AAA", "[%s()] Err: %5d:, line size %u below %d blocks", func, __LINE__,
                       lineSize, numX);
    return 0;
  }
  const int maxRows = AWB_CONV_STAT_BLOCK_MAX / numX;
  if (numY > maxRows) {
    platform_log_print('E', "AAA", "[%s()] Err: %5d:, grid %d x %d clipped to %d rows", func, __LINE__,
                       numX, numY, maxRows);
    return maxRows;
  }
  return numY;
}

int AwbAlgoIp::ConvertedBlockCount() const {
  // The product is formed in 64 bits, so a large grid cannot overflow before it is capped.
  const int64_t n = static_cast<int64_t>(m_i4InitWords[0]) * m_i4InitWords[1];
  if (m_i4InitWords[0] <= 0 || m_i4InitWords[1] <= 0) return 0;
  return n > AWB_CONV_STAT_BLOCK_MAX ? AWB_CONV_STAT_BLOCK_MAX : static_cast<int>(n);
}

// Uses the log ratios of R/G and B/G, rotated by the configured cos and sin, and tests them
// against the caller's areas. The first area whose half-open box holds the point wins. A zero G
// puts the point at the origin.
int AwbAlgoIp::rgb_to_lightindex(int R, int G, int B, const LIGHT_AREA_T* areas) const {
  int lr = 0;
  int lb = 0;
  if (G != 0) {
    lr = LOG10(ColourRatio(R, G));
    lb = LOG10(ColourRatio(B, G));
  }
  const int64_t c = m_rStatConfig.i4RotationCos;
  const int64_t s = m_rStatConfig.i4RotationSin;
  const int64_t X = c * (lb - lr) + s * (lb + lr);
  const int64_t Y = c * (lb + lr) - s * (lb - lr);
  for (int k = 0; k < 8; ++k) {
    const LIGHT_AREA_T& a = areas[k];
    if (a.i4Left <= X && X < a.i4Right && a.i4Lower <= Y && Y < a.i4Upper) return k;
  }
  return AWB_LIGHT_OUTSIDE;
}

// Same half-open test against the tuning areas, in their own units.
int AwbAlgoIp::voteLightIndex(int X, int Y) const {
  for (int k = 0; k < 8; ++k) {
    const LIGHT_AREA_T a = TuningLightArea(k);
    if (a.i4Left <= X && X < a.i4Right && a.i4Lower <= Y && Y < a.i4Upper) return k;
  }
  return AWB_LIGHT_OUTSIDE;
}

namespace {
// Frame's hardware light areas in the scaled units of rgb_to_lightindex.
void HardwareAreas(const AWB_STAT_CONFIG_T& cfg, LIGHT_AREA_T* areas) {
  // Each hardware bound is multiplied by 4932 with saturation, putting it in the same units as the
  // rgb_to_lightindex coordinates.
  auto sc = [](int32_t v) { return SaturatingCast<int32_t>(static_cast<int64_t>(v) * 4932); };
  for (int k = 0; k < 8; ++k) {
    areas[k].i4Right = sc(cfg.i4LightAreaRight[k]);
    areas[k].i4Left = sc(cfg.i4LightAreaLeft[k]);
    areas[k].i4Upper = sc(cfg.i4LightAreaUpper[k]);
    areas[k].i4Lower = sc(cfg.i4LightAreaLower[k]);
  }
}

// Pixel count above which a block takes its extended record.
int64_t WellFilledLimit(const AWB_STAT_CONFIG_T& cfg, int ratio) {
  // Saturated: a corrupted block size or ratio must not overflow.
  return SaturatingMultiply<int64_t>(static_cast<int64_t>(cfg.i4WindowSizeX) * cfg.i4WindowSizeY, ratio) >> 8;
}
int PixelShift(const AWB_STAT_CONFIG_T& cfg) {
  // One more than the configured shift, clamped to 0..27 so the count shift stays in range.
  int s = cfg.i4PixelCountShift + 1;
  return s < 0 ? 0 : (s > 27 ? 27 : s);
}

// Colour of one block: the extended averages when it is well filled.
BlockColour ChooseColour(const AwbAlgoIp& ip, const uint8_t* basic, const uint8_t* ext, bool extOn,
                         int64_t limit, int shift, const LIGHT_AREA_T* areas) {
  BlockColour bc{Rd16(basic), Rd16(basic + 2), Rd16(basic + 4), basic[6], false};
  const int idx = bc.flags & 0x0F;
  // For example, flags 0x53 with shift 1 give light index 3 and a count of 5 << 1 = 10.
  const int64_t count = static_cast<int64_t>(bc.flags >> 4) << shift;
  // A block takes the extended averages only when they are enabled, its index is not an error
  // index and its count exceeds the limit; it is then re-voted with the new colour.
  if (extOn && !IsErrorIndex(idx) && count > limit) {
    bc.r = ExtAverage(Rd32(ext));
    bc.g = ExtAverage(Rd32(ext + 4));
    bc.b = ExtAverage(Rd32(ext + 8));
    bc.flags = static_cast<uint8_t>((bc.flags & 0xF0) | ip.rgb_to_lightindex(bc.r, bc.g, bc.b, areas));
    bc.extended = true;
  }
  return bc;
}

struct CalFactors {
  int64_t m[3];
  int64_t l[3];
};

CalFactors MakeCalFactors(const AWB_GAIN_T& h, const AWB_GAIN_T& m, const AWB_GAIN_T& l) {
  // A zero pre-gain channel leaves that channel uncalibrated.
  auto f = [](int num, int den) {
    // Factors are target over pre-gain in Q24, for example 300 over 600 gives 1 << 23, that is one
    // half.
    return den == 0 ? (int64_t{1} << 24) : AwbRoundDiv64(static_cast<int64_t>(num) << 24, den);
  };
  return CalFactors{{f(m.i4R, h.i4R), f(m.i4G, h.i4G), f(m.i4B, h.i4B)},
                    {f(l.i4R, h.i4R), f(l.i4G, h.i4G), f(l.i4B, h.i4B)}};
}

// Group calibration and re-vote of one block; returns true when calibrated.
bool Calibrate(const AwbAlgoIp& ip, BlockColour& bc, const CalFactors& cf, const LIGHT_AREA_T* areas) {
  const int idx = bc.flags & 0x0F;
  const int64_t* f = nullptr;
  // The M mask is checked first, so a light in both masks takes the M factors; lights in neither
  // mask are left unchanged.
  if (idx < 16 && ((ip.u2CalMaskM >> idx) & 1)) {
    f = cf.m;
  } else if (idx < 16 && ((ip.u2CalMaskL >> idx) & 1)) {
    f = cf.l;
  } else {
    return false;
  }
  // A Q24 multiply rounded to the nearest integer.
  auto ap = [](int v, int64_t k) { return static_cast<int>((static_cast<int64_t>(v) * k + (1 << 23)) >> 24); };
  bc.r = ap(bc.r, f[0]);
  bc.g = ap(bc.g, f[1]);
  bc.b = ap(bc.b, f[2]);
  if (!IsErrorIndex(idx)) {
    // The re-vote uses the low 16 bits, the same width that is written out.
    const int n = ip.rgb_to_lightindex(bc.r & 0xFFFF, bc.g & 0xFFFF, bc.b & 0xFFFF, areas);
    bc.flags = static_cast<uint8_t>((bc.flags & 0xF0) | n);
  }
  return true;
}
}  // namespace

// Writes 4 bytes per block into m_u1ConvStat (8-bit R, G, B, then flags) with no calibration; the
// extended record switch comes from tuning.
int AwbAlgoIp::aaoConverterSingleCal(void* buffer, int, unsigned lineSize) {
  if (buffer == nullptr) return E_AWB_NULL_POINTER;
  const int rows = ConvertibleRows(lineSize, "aaoConverterSingleCal");
  if (rows == 0) return E_AWB_PARAMETER_ERROR;
  const int numX = m_rStatConfig.i4NumX;
  LIGHT_AREA_T areas[8];
  HardwareAreas(m_rStatConfig, areas);
  const bool extOn = TuningInt(awb_tuning::kExtStatEnable) != 0;
  const int64_t limit = WellFilledLimit(m_rStatConfig, TuningInt(awb_tuning::kExtStatPixelRatio));
  const int shift = PixelShift(m_rStatConfig);
  const uint8_t* base = static_cast<const uint8_t*>(buffer);
  uint8_t* out = m_u1ConvStat;
  for (int y = 0; y < rows; ++y) {
    // Rows are lineSize apart, and within a row the extended records start at byte 8*numX.
    const uint8_t* row = base + static_cast<size_t>(y) * lineSize;
    for (int x = 0; x < numX; ++x) {
      const BlockColour bc = ChooseColour(*this, row + kBasicRecBytes * x,
                                          row + kBasicRecBytes * numX + kExtRecBytes * x, extOn, limit,
                                          shift, areas);
      out[0] = To8Bit(bc.r);
      out[1] = To8Bit(bc.g);
      out[2] = To8Bit(bc.b);
      out[3] = bc.flags;
      out += 4;
    }
  }
  return S_AWB_OK;
}

int AwbAlgoIp::aaoConverterMultiCal(void* buffer, int, unsigned lineSize) {
  if (buffer == nullptr) return E_AWB_NULL_POINTER;
  const int rows = ConvertibleRows(lineSize, "aaoConverterMultiCal");
  if (rows == 0) return E_AWB_PARAMETER_ERROR;
  const int numX = m_rStatConfig.i4NumX;
  LIGHT_AREA_T areas[8];
  HardwareAreas(m_rStatConfig, areas);
  const CalFactors cf = MakeCalFactors(PreGain1, PreGain1M, PreGain1L);
  const bool extOn = TuningInt(awb_tuning::kExtStatEnable) != 0;
  const int64_t limit = WellFilledLimit(m_rStatConfig, TuningInt(awb_tuning::kExtStatPixelRatio));
  const int shift = PixelShift(m_rStatConfig);
  const uint8_t* base = static_cast<const uint8_t*>(buffer);
  uint8_t* out = m_u1ConvStat;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = base + static_cast<size_t>(y) * lineSize;
    for (int x = 0; x < numX; ++x) {
      BlockColour bc = ChooseColour(*this, row + kBasicRecBytes * x,
                                    row + kBasicRecBytes * numX + kExtRecBytes * x, extOn, limit, shift,
                                    areas);
      // Extended averages are clamped to 4095 before calibration, the same ceiling as a 12-bit
      // basic channel.
      if (bc.extended) {
        bc.r = Clamp4095(bc.r);
        bc.g = Clamp4095(bc.g);
        bc.b = Clamp4095(bc.b);
      }
      Calibrate(*this, bc, cf, areas);
      out[0] = To8Bit(bc.r & 0xFFFF);
      out[1] = To8Bit(bc.g & 0xFFFF);
      out[2] = To8Bit(bc.b & 0xFFFF);
      out[3] = bc.flags;
      out += 4;
    }
  }
  return S_AWB_OK;
}

// Writes the 8-byte basic layout for each block, packed at 8*numX bytes per row with no padding.
// Extended colours depend only on useExtended being 1, and calibration needs applyCalibration and
// frame mode 1. A block changed by neither is copied byte for byte; the rest are rewritten with
// byte 7 kept.
int AwbAlgoIp::getAWBStatistic(AWB_INPUT_T& input, int useExtended, int applyCalibration, void* out) {
  if (input.pAwbStatBuf == nullptr || out == nullptr) {
    AWB_ERR("null statistics buffer");
    return E_AWB_NULL_POINTER;
  }
  const unsigned lineSize = static_cast<unsigned>(input.i4StatLineSize);
  const int rows = ConvertibleRows(lineSize, "getAWBStatistic");
  if (rows == 0) return E_AWB_PARAMETER_ERROR;
  const int numX = m_rStatConfig.i4NumX;
  LIGHT_AREA_T areas[8];
  HardwareAreas(m_rStatConfig, areas);
  const bool cal = applyCalibration != 0 && m_eFrameAWBMode == 1;
  const CalFactors cf = MakeCalFactors(PreGain1, PreGain1M, PreGain1L);
  const int64_t limit = WellFilledLimit(m_rStatConfig, TuningInt(awb_tuning::kExtStatPixelRatio));
  const int shift = PixelShift(m_rStatConfig);
  const uint8_t* base = static_cast<const uint8_t*>(input.pAwbStatBuf);
  uint8_t* dst = static_cast<uint8_t*>(out);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = base + static_cast<size_t>(y) * lineSize;
    for (int x = 0; x < numX; ++x) {
      const uint8_t* basic = row + kBasicRecBytes * x;
      BlockColour bc = ChooseColour(*this, basic, row + kBasicRecBytes * numX + kExtRecBytes * x,
                                    useExtended == 1, limit, shift, areas);
      if (bc.extended) {
        bc.r = Clamp4095(bc.r);
        bc.g = Clamp4095(bc.g);
        bc.b = Clamp4095(bc.b);
      }
      if (cal) Calibrate(*this, bc, cf, areas);
      if (!bc.extended && !cal) {
        memcpy(dst, basic, kBasicRecBytes);
      } else {
        Wr16(dst, bc.r);
        Wr16(dst + 2, bc.g);
        Wr16(dst + 4, bc.b);
        dst[6] = bc.flags;
        dst[7] = basic[7];
      }
      dst += kBasicRecBytes;
    }
  }
  return S_AWB_OK;
}

// Applies the 3x3 tuning matrix in 1/1024 units, rounded and clamped to 0..255. When i4RcCnv is
// set, it stores the mixed colour and skips the vote. Otherwise the stored colour is unchanged,
// and only the light index of non-error blocks is re-voted from the mixed colour's log
// coordinates; the function always returns 0.
int AwbAlgoIp::softwareStatisticOpt() {
  const int n = ConvertedBlockCount();
  const int32_t* M = TuningTable(awb_tuning::kStatConvMatrix);
  const int64_t c = m_rStatConfig.i4RotationCos;
  const int64_t s = m_rStatConfig.i4RotationSin;
  auto mix = [](int64_t v) { return static_cast<int>(v < 0 ? 0 : (v >= 255 ? 255 : v)); };
  for (int i = 0; i < n; ++i) {
    uint8_t* rec = m_u1ConvStat + 4 * i;
    const int64_t R = rec[0], G = rec[1], B = rec[2];
    const int r = mix((M[0] * R + M[1] * G + M[2] * B + 512) >> 10);
    const int g = mix((M[3] * R + M[4] * G + M[5] * B + 512) >> 10);
    const int b = mix((M[6] * R + M[7] * G + M[8] * B + 512) >> 10);
    if (i4RcCnv != 0) {
      rec[0] = static_cast<uint8_t>(r);
      rec[1] = static_cast<uint8_t>(g);
      rec[2] = static_cast<uint8_t>(b);
      continue;
    }
    // The clamp keeps each index within 0..255 of the log table.
    const int lr = m_i4AWBLogLUT1[r];
    const int lg = m_i4AWBLogLUT1[g];
    const int lb = m_i4AWBLogLUT1[b];
    const int64_t d = lb - lr;
    const int64_t t = lr + lb - 2 * lg;
    const int X = static_cast<int>((t * s + d * c) >> 8);
    const int Y = static_cast<int>((t * c - d * s) >> 8);
    const int old = rec[3] & 0x0F;
    if (old != AWB_LIGHT_ERROR) rec[3] = static_cast<uint8_t>((rec[3] & 0xF0) | voteLightIndex(X, Y));
  }
  return 0;
}
