// Pixel-pair phase detection: factory, set-up, calibration data, block
// configuration and pixel extraction.
#include <string.h>

#include <algorithm>

#include "pd_algo_impl.h"
#include "qvn_property.h"

namespace NS3A {

using namespace pd;

// Shared by every PdAlgo instance, whatever the sensor device. initPD reads it from the
// "debug.pd.enable" property, and it is the enable flag passed to PD_LOGD.
int32_t PdAlgo::s_i4LogEn = 0;
// Takes the value 0, 1 or 2 and is set by initPD. A value of 1 makes destroyInstance start the
// free-run dump, and 0 makes initPD release the debug ring.
int32_t PdAlgo::s_i4DumpMode = 0;
// Read from the "sum.pd.enable" property as the last step of initPD.
int32_t PdAlgo::s_i4SumEn = 0;
// Set to 1 when the first calibration section carries kVerPD2, otherwise 0. parseSlope reads it to
// pick its scale and upper bound, so section 0 has to be checked before section 1 is parsed.
int32_t PdAlgo::s_i4CaliVer = 0;

namespace {

// Gives each sensor device a distinct type, so each case in getInstance owns its own
// function-local static.
template <int N>
class PdAlgoDev : public PdAlgo {
 public:
  PdAlgoDev() : PdAlgo(static_cast<NSIspTuning::ESensorDev_T>(N)) {}
  ~PdAlgoDev() override {}
};

// These are the only two calibration versions that PdVersionOk accepts.
constexpr int32_t kVerPD1 = 14090110;
constexpr int32_t kVerPD2 = 15031311;

bool PdVersionOk(int32_t v) { return v == kVerPD1 || v == kVerPD2; }

// Number of pairs that can be used from a record.
int PairCount(const PD_CONFIG_T& c) { return Clamp(c.i4PairNum, 0, PD_MAX_PAIR_NUM); }
}  // namespace

// Type 0 selects pixel-pair detection and type 1 selects dual-pixel. Any other type returns
// nullptr, which the caller has to handle.
IPdAlgo* IPdAlgo::createInstance(int sensorDev, int pdSensorType) {
  PD_LOGA("i4PDSensorType = %d\n", pdSensorType);
  if (pdSensorType == 0) return PdAlgo::getInstance(sensorDev);
  if (pdSensorType == 1) return DualPdAlgo::getInstance(sensorDev);
  return nullptr;
}

// Devices 4 and 2 each get their own instance. Device 1 and every unknown device share the
// device-1 instance; unknown devices log an error first. No instance is ever deleted.
PdAlgo* PdAlgo::getInstance(int sensorDev) {
  switch (sensorDev) {
    case 4: {
      static PdAlgoDev<4>* inst = new PdAlgoDev<4>();
      return inst;
    }
    case 2: {
      static PdAlgoDev<2>* inst = new PdAlgoDev<2>();
      return inst;
    }
    case 1:
      break;
    default:
      PD_ERR("i4SensorDev = %d", sensorDev);
      break;
  }
  // Built once on first use and kept until the process ends.
  static PdAlgoDev<1>* inst = new PdAlgoDev<1>();
  return inst;
}

PdAlgo::PdAlgo(NSIspTuning::ESensorDev_T dev) : PdShared(dev) {
  PD_LOGD(s_i4LogEn, "[contruct PD]\n");
}

// Frees nothing, since the singleton stays alive. The only effect is starting the free-run dump
// when the dump mode is 1.
int32_t PdAlgo::destroyInstance() {
  PD_LOGD(s_i4LogEn, "[decontruct PD]\n");
  if (s_i4DumpMode == 1) StartFreeRunDump(s_i4LogEn);
  return 0;
}

int32_t PdAlgo::initPD(PD_INIT_T& a_rInit) {
  PD_LOGA("[initPD]\n");
  const int32_t scan = property_get_int("scan.pd.enable", 0);
  const int32_t free = property_get_int("debug2.pd.enable", 0);
  // The scan property wins with mode 2 when it is at least 1. Otherwise a positive "debug2" value
  // gives mode 1, and anything else gives 0.
  s_i4DumpMode = scan >= 1 ? 2 : (free > 0 ? 1 : 0);
  s_i4LogEn = property_get_int("debug.pd.enable", 0);
  PD_LOGA("[PDv1] PD running version %d\n", 1);
  PD_LOGA("PD INFO %d %d %d %d %d", 8072001, 5343001, 7031001, 8111001, 7453001);
  int32_t status;
  // A size outside 0..PD_CALI_DATA_SIZE skips parsing. The tuning copy and the debug reset below
  // still run, so a failed call still installs the tuning while the calibration members keep their
  // earlier values.
  if (a_rInit.i4CaliDataSize < 0 || a_rInit.i4CaliDataSize > PD_CALI_DATA_SIZE) {
    PD_ERR("[initPD] calibration size %d is out of range (0..%d)\n", a_rInit.i4CaliDataSize, PD_CALI_DATA_SIZE);
    status = PD_E_FAIL;
  } else {
    status = parseCaliData(a_rInit.u1CaliData, a_rInit.i4CaliDataSize);
  }
  // Tuning is copied and range-checked on every call, whatever the calibration status was.
  memcpy(&m_tuningData, &a_rInit.rTuningData, sizeof(m_tuningData));
  checkTuningParam();
  gPdDbgExifDataCnt = 0;
  memset(gPdDbgExifData, 0, sizeof(PD_DBG_EXIF_T) * PD_DBG_EXIF_ENTRY_NUM);
  if (s_i4DumpMode == 0) ReleaseDebugRing();
  s_i4SumEn = property_get_int("sum.pd.enable", 0);
  return status;
}

int32_t PdAlgo::updatePDParam(PD_NVRAM_T& a_rNvram) { return UpdatePdParam(*this, a_rNvram); }

int32_t PdAlgo::setPDOrientation(ePDWIN_ORIENTATION_T o) { return SetPdOrientation(*this, o); }

int32_t PdAlgo::getVersion(PD_LIB_VERSION_T& v) {
  v.i4MajorVersion = 1;
  v.i4MinorVersion = 8072001;
  return 0;
}

// Reports the smallest PD block in binned pixels as SubBlkW·sx·⌊FocusPDSizeX/sx⌋, where sx =
// PitchX/SubBlkW. With pitch 16, sub-block 8 and FocusPDSizeX 20: sx is 2, giving 8·2·10 = 160,
// which becomes 80 at a binning scale of 2. The height is computed the same way on Y.
int32_t PdAlgo::getInfoForHybridAF(int* a_arrInfo) {
  if (a_arrInfo == nullptr) {
    PD_ERR("[getInfoForHybridAF]a_arrInfo is NULL.\n");
    return PD_E_FAIL;
  }
  const PD_CONFIG_T& c = m_rPDConfig;
  const int sx = Div(c.i4PitchX, c.i4SubBlkW), sy = Div(c.i4PitchY, c.i4SubBlkH);
  int w =
      SaturatingCast<int32_t>(static_cast<int64_t>(c.i4SubBlkW) * sx * Div(m_tuningData.i4FocusPDSizeX, sx));
  int h =
      SaturatingCast<int32_t>(static_cast<int64_t>(c.i4SubBlkH) * sy * Div(m_tuningData.i4FocusPDSizeY, sy));
  ScaleMinBlockWidthAndHeight(w, h);
  a_arrInfo[0] = w;
  a_arrInfo[1] = h;
  return 0;
}

int32_t PdAlgo::checkTuningParam() {
  CheckTuning(false, s_i4LogEn != 0);
  return 0;
}

// ---------------------------------------------------------------------------
// Calibration data

int32_t PdAlgo::parseCaliData(unsigned char* p, int n) {
  // Tags in the order WalkSections matches them. The index of the matched tag selects the parser
  // in the lambda below.
  static const char* const kTag[3] = {"PD01", "PD02", "PD03"};
  // Every section's version must be one of the two accepted versions, but only section 0 sets
  // s_i4CaliVer.
  auto versionOk = [](int sec, int32_t ver) {
    if (sec == 0 && PdVersionOk(ver)) s_i4CaliVer = ver == kVerPD2 ? 1 : 0;
    return PdVersionOk(ver);
  };
  // Index 0 goes to the left/right difference grid, 1 to the slope grid, and 2 to the focus and
  // pixel layout. parseFocus reads m_i4SlopeCapNum and the slope grid size, which parseSlope
  // stores.
  auto parse = [this](int sec, unsigned char* payload, int size) {
    if (sec == 0) return parseLRDiff(payload, size);
    if (sec == 1) return parseSlope(payload, size);
    return parseFocus(payload, size);
  };
  return WalkSections(p, n, kTag, 3, versionOk, parse);
}

int32_t PdAlgo::parseLRDiff(unsigned char* p, int size) {
  return ParseRatioGrid(p, size, false, s_i4LogEn != 0, 0, nullptr, 0);
}

// Payload layout: rows, columns and capture count in bytes 0..2, byte 3 unread, then rows·cols
// 16-bit slopes read with Le16 from byte 4, then a 16-bit focus position. No member changes until
// every check has passed.
int32_t PdAlgo::parseSlope(unsigned char* p, int size) {
  if (size < 4) {
    PD_ERR("[parseStep2] payload of %d bytes is too short\n", size);
    return PD_E_FAIL;
  }
  const int rows = p[0], cols = p[1], cap = p[2];
  const int n = rows * cols;
  // Each raw value is divided by the scale. Version 1 divides by 512 and allows up to 127;
  // otherwise the divisor is 1024 and the limit 63. For example, 5120 under version 0 gives 5.0,
  // the smallest accepted slope.
  const float scale = s_i4CaliVer == 1 ? 512.0f : 1024.0f;
  const float hi = s_i4CaliVer == 1 ? 127.0f : 63.0f;
  if (cols < 1 || cols > 40 || rows < 1 || rows > 40) {
    PD_ERR("[parseStep2] grid size (%d, %d) is out of range\n", cols, rows);
    return PD_E_FAIL;
  }
  // The local slope array holds 64 floats, so grids larger than 8 x 8 are refused even though up
  // to 40 passes the first check.
  if (cols > 8 || rows > 8) {
    PD_ERR("[parseStep2] grid size (%d, %d) is more than the %d x %d cells held\n", cols, rows, 8, 8);
    return PD_E_FAIL;
  }
  // The payload needs 4 + 2n + 2 bytes; an 8 x 8 grid needs 4 + 128 + 2 = 134.
  if (4 + 2 * n + 2 > size) {
    PD_ERR("[parseStep2] payload of %d bytes is too short for %d bytes\n", size, 4 + 2 * n + 2);
    return PD_E_FAIL;
  }
  float slope[64];
  for (int i = 0; i < n; ++i) slope[i] = Le16(p + 4 + 2 * i) / scale;
  const int focus = Le16(p + 4 + 2 * n);
  const bool lg = s_i4LogEn != 0;
  PD_LOGD(lg, "[parseStep2] grid x = %d, grid y = %d, cap. num = %d, focus pos. = %d\n", cols, rows, cap, focus);
  // Index of a middle cell, used only in the log below. It is capped at n - 1 so the read stays
  // inside the grid.
  const int ci = std::min(rows * cols / 2 + cols / 2, n - 1);
  PD_LOGD(lg, "[parseStep2] center (%d,%d) = %f, corner (%d,%d) = %f\n", cols / 2, rows / 2, slope[ci], 0, 0,
          slope[0]);
  PD_LOGD(lg, "[parseStep2] corner (%d,%d) = %f, corner (%d,%d) = %f\n", cols - 1, 0, slope[cols - 1], 0, rows - 1,
          slope[(rows - 1) * cols]);
  PD_LOGD(lg, "[parseStep2] corner (%d,%d) = %f\n", cols - 1, rows - 1, slope[n - 1]);
  if (cap < 1 || cap > 100) {
    PD_ERR("[parseStep2] capture num %d is out of range\n", cap);
    return PD_E_FAIL;
  }
  if (focus < 1 || focus > 1022) {
    PD_ERR("[parseStep2] focus lens pos. %d is out of range\n", focus);
    return PD_E_FAIL;
  }
  // All cells are checked before anything is stored, so one slope outside 5..hi keeps the previous
  // grid, capture count and focus.
  for (int i = 0; i < n; ++i) {
    if (slope[i] < 5.0f || slope[i] > hi) {
      PD_ERR("[parseStep2] slope at (%d, %d) is %f, which is out of range\n", i % cols, i / cols, slope[i]);
      return PD_E_FAIL;
    }
  }
  m_i4SlopeGridX = cols;
  m_i4SlopeGridY = rows;
  m_i4SlopeCapNum = cap;
  memcpy(m_fSlope, slope, sizeof(float) * n);
  m_i4InFocusPos = focus;
  return PD_S_OK;
}

namespace {
// Cell centres along one axis of the pixel pattern.
void PatternCentres(int32_t* centre, int G, int W, int o, int P, int B) {
  // Computes the boundaries t[0..G] of G equal cells of W pixels, each snapped to a pattern
  // position o + k·P. The last boundary is also capped at the pattern end B·P + o. Since t holds 9
  // entries, G must be at most 8, which parseSlope enforces for the grid it stores.
  int32_t t[9];
  const int cell = Div(W, G);
  for (int k = 0; k < G; ++k) t[k] = o + P * Div(P / 2 + k * cell - o, P);
  t[G] = o + P * Div(std::min(cell * G, B * P + o) - o + P / 2, P);
  // Each centre is the rounded midpoint of two boundaries. Example with G 2, W 100, o 0, P 10, B
  // 10: cell is 50, t = 0, 50, 100, and the centres are 25 and 75.
  for (int k = 0; k < G; ++k) centre[k] = (t[k] + t[k + 1] + 1) / 2;
}
}  // namespace

// Payload layout: a 16-bit focus, then one byte per capture (m_i4SlopeCapNum of them) that is
// skipped, then the record q. q holds 16-bit raw width, height and pair count, eight single bytes
// for offset, pitch, sub-block and block count, and byte positions for all left x/y pairs followed
// by all right ones.
int32_t PdAlgo::parseFocus(unsigned char* p, int size) {
  const int c = m_i4SlopeCapNum;
  const bool lg = s_i4LogEn != 0;
  if (size < 2) {
    PD_ERR("[parseStep3] payload of %d bytes is too short\n", size);
    return PD_E_FAIL;
  }
  const int focus = Le16(p);
  PD_LOGD(lg, "[parseStep3] focus pos. = %d\n", focus);
  // 16 + c bytes cover the focus, the capture bytes and q[0..13].
  if (16 + c > size) {
    PD_ERR("[parseStep3] payload of %d bytes is too short for %d bytes\n", size, 16 + c);
    return PD_E_FAIL;
  }
  const unsigned char* q = p + 2 + c;
  PD_CONFIG_T cfg = {};
  cfg.i4RawWidth = Le16(q);
  cfg.i4RawHeight = Le16(q + 2);
  cfg.i4PairNum = Le16(q + 4);
  cfg.i4OffsetX = q[6];
  cfg.i4OffsetY = q[7];
  cfg.i4PitchX = q[8];
  cfg.i4PitchY = q[9];
  cfg.i4SubBlkW = q[10];
  cfg.i4SubBlkH = q[11];
  cfg.i4BlockNumX = q[12];
  cfg.i4BlockNumY = q[13];
  const int pairs = cfg.i4PairNum;
  // Positions are read only when they fit both the array and the payload. For example, 3 captures
  // and 2 pairs need 16 + 3 + 8 = 27 bytes.
  const bool fits = pairs <= PD_MAX_PAIR_NUM && 16 + c + 4 * pairs <= size;
  if (fits) {
    for (int i = 0; i < pairs; ++i) {
      cfg.i4PosL[i][0] = q[14 + 2 * i];
      cfg.i4PosL[i][1] = q[15 + 2 * i];
      cfg.i4PosR[i][0] = q[14 + 2 * pairs + 2 * i];
      cfg.i4PosR[i][1] = q[15 + 2 * pairs + 2 * i];
    }
  }
  PD_LOGD(lg, "[parseStep3] cali raw size = (%d, %d)\n", cfg.i4RawWidth, cfg.i4RawHeight);
  PD_LOGD(lg, "[parseStep3] cali raw pd pair num = %d, block num = (%d, %d)\n", pairs, cfg.i4BlockNumX,
          cfg.i4BlockNumY);
  PD_LOGD(lg, "[parseStep3] cali raw offset = (%d, %d), pitch = (%d, %d), density = (%d, %d)\n", cfg.i4OffsetX,
          cfg.i4OffsetY, cfg.i4PitchX, cfg.i4PitchY, cfg.i4SubBlkW, cfg.i4SubBlkH);
  if (lg && fits) {
    PD_LOGA("[parseStep3] left pd pos. = ");
    for (int i = 0; i < pairs; ++i) PD_LOGA("(%d, %d),", cfg.i4PosL[i][0], cfg.i4PosL[i][1]);
    PD_LOGA("\n");
    PD_LOGA("[parseStep3] right pd pos. = ");
    for (int i = 0; i < pairs; ++i) PD_LOGA("(%d, %d),", cfg.i4PosR[i][0], cfg.i4PosR[i][1]);
    PD_LOGA("\n");
  }
  // Every check runs before the result is decided, so each rejected field is logged in a single
  // pass.
  bool ok = true;
  if (focus < 1 || focus > 1022) {
    PD_ERR("[parseStep3] focus lens pos. %d is out of range\n", focus);
    ok = false;
  }
  if (cfg.i4RawWidth == 0 || cfg.i4RawHeight == 0) {
    PD_ERR("[parseStep3] raw size (%d, %d) is incorrect\n", cfg.i4RawWidth, cfg.i4RawHeight);
    ok = false;
  }
  if (cfg.i4OffsetX >= cfg.i4RawWidth || cfg.i4OffsetY >= cfg.i4RawHeight) {
    PD_ERR("[parseStep3] offset (%d, %d) is incorrect\n", cfg.i4OffsetX, cfg.i4OffsetY);
    ok = false;
  }
  if (cfg.i4PitchX == 0 || cfg.i4PitchY == 0) {
    PD_ERR("[parseStep3] pitch size (%d, %d) is incorrect\n", cfg.i4PitchX, cfg.i4PitchY);
    ok = false;
  }
  if (cfg.i4BlockNumX == 0 || cfg.i4BlockNumY == 0) {
    PD_ERR("[parseStep3] block num (%d, %d) is incorrect\n", cfg.i4BlockNumX, cfg.i4BlockNumY);
    ok = false;
  }
  if (cfg.i4SubBlkW == 0 || cfg.i4SubBlkH == 0) {
    PD_ERR("[parseStep3] sub block size (%d, %d) is incorrect\n", cfg.i4SubBlkW, cfg.i4SubBlkH);
    ok = false;
  }
  if (pairs < 1 || pairs > 40) {
    PD_ERR("[parseStep3] pd pair num %d is incorrect\n", pairs);
    ok = false;
  } else if (!fits) {
    PD_ERR("[parseStep3] pd pair num %d does not fit (at most %d pairs in %d bytes)\n", pairs, PD_MAX_PAIR_NUM,
           size);
    ok = false;
  }
  // On failure, m_rCaliConfig, the focus and the slope centres all keep their previous values.
  if (!ok) return PD_E_FAIL;
  m_i4Step3FocusPos = focus;
  m_rCaliConfig = cfg;
  // Slope cell centres are given in calibration raw pixels, computed with the grid size parseSlope
  // stored.
  PatternCentres(m_i4SlopeCentreX, m_i4SlopeGridX, cfg.i4RawWidth, cfg.i4OffsetX, cfg.i4PitchX, cfg.i4BlockNumX);
  PatternCentres(m_i4SlopeCentreY, m_i4SlopeGridY, cfg.i4RawHeight, cfg.i4OffsetY, cfg.i4PitchY, cfg.i4BlockNumY);
  return PD_S_OK;
}

// ---------------------------------------------------------------------------
// Block configuration

void PdAlgo::ComputeBinningScale(PD_CONFIG_T const& cfg) {
  // The binning scale per axis is the calibrated size divided by the configured size. A width of
  // 4000 against 2000 gives 2, and 100 blocks against 50 also gives 2.
  const PD_CONFIG_T& cal = m_rCaliConfig;
  const int sx = Div(cal.i4RawWidth, cfg.i4RawWidth), sy = Div(cal.i4RawHeight, cfg.i4RawHeight);
  const int bx = Div(cal.i4BlockNumX, cfg.i4BlockNumX), by = Div(cal.i4BlockNumY, cfg.i4BlockNumY);
  const bool lg = s_i4LogEn != 0;
  // A zero ratio, for instance when the configured size exceeds the calibrated one, leaves the
  // previous scale untouched.
  if (sx == 0 || sy == 0 || bx == 0 || by == 0) {
    PD_LOGD(lg, "[BinScale] Error: Scale values contain zero! (X*, Y*, XBlocks*, YBlocks*) = (%d, %d, %d, %d)\n", sx,
            sy, bx, by);
    return;
  }
  // When the size ratio and the block ratio differ, this is only logged; the size ratio is the one
  // kept.
  if (sx != bx) PD_LOGD(lg, "[BinScale] Error: XScale != XBlocksScale! (X*, XBlocks*) = (%d, %d)\n", sx, bx);
  if (sy != by) PD_LOGD(lg, "[BinScale] Error: YScale != YBlocksScale! (Y*, YBlocks*) = (%d, %d)\n", sy, by);
  m_i4BinScaleX = sx;
  m_i4BinScaleY = sy;
  PD_LOGA("[BinScale] Binning scale factor (X*, Y*) = (%d, %d)\n", sx, sy);
}

// When binned, the raw size and block count in cfg are replaced by the calibrated ones.
// m_rPDConfig then works in unbinned pixels, and ScaleFocusWindowForBinning scales AF windows to
// match. cfg is the caller's object, so the caller sees the change.
void PdAlgo::SetNonBinningRawSizeAndBlockNum(PD_CONFIG_T& cfg) {
  if (m_i4BinScaleX == 1 && m_i4BinScaleY == 1) return;
  PD_LOGA("[BinFactor] Before restore. raw size = (%d, %d), block num = (%d, %d)\n", cfg.i4RawWidth,
          cfg.i4RawHeight, cfg.i4BlockNumX, cfg.i4BlockNumY);
  cfg.i4RawWidth = m_rCaliConfig.i4RawWidth;
  cfg.i4RawHeight = m_rCaliConfig.i4RawHeight;
  cfg.i4BlockNumX = m_rCaliConfig.i4BlockNumX;
  cfg.i4BlockNumY = m_rCaliConfig.i4BlockNumY;
  PD_LOGA("[BinFactor] After restore. raw size = (%d, %d), block num = (%d, %d)\n", cfg.i4RawWidth, cfg.i4RawHeight,
          cfg.i4BlockNumX, cfg.i4BlockNumY);
}

// Converts a size from unbinned pixels back to binned ones. With a zero scale the values are left
// as they are.
void PdAlgo::ScaleMinBlockWidthAndHeight(int& w, int& h) {
  if (m_i4BinScaleX != 0 && m_i4BinScaleY != 0) {
    w = Div(w, m_i4BinScaleX);
    h = Div(h, m_i4BinScaleY);
    PD_LOGD(s_i4LogEn, "[BinScale] Min. block (W, H) = (%d, %d)\n", w, h);
  } else {
    PD_LOGD(s_i4LogEn, "[BinScale] Error: Scale values contain zero! (%d, %d)\n", m_i4BinScaleX, m_i4BinScaleY);
  }
}

// For each axis, finds the first and the last pattern positions inside the crop in full-raw
// coordinates. It also computes how many pitches lie between them and how many samples one pitch
// holds.
void PdAlgo::ComputePrerequisite() {
  const PD_CONFIG_T& c = m_rPDConfig;
  auto axis = [](int off, int full, int P, int raw, int sub, int32_t& st, int32_t& en, int32_t& cnt, int32_t& smpl) {
    const int64_t d = static_cast<int64_t>(full) - off;
    // If the crop starts at or before the pattern offset, or the pitch is zero, the start is the
    // offset itself.
    if (d <= 0 || P == 0) {
      st = off;
    } else {
      // Finds the first position o + k·P at or after the crop start. With offset 8, crop start 20
      // and pitch 16: d is 12, (12+15)%16 is 11, so the start is 20+15-11 = 24.
      st = SaturatingCast<int32_t>(static_cast<int64_t>(full) + (static_cast<int64_t>(P) - 1) -
                                   ((d + P - 1) % P));
    }
    // Finds the last position at or before the crop end. With raw 100 this is 8 + 16·⌊112/16⌋ =
    // 120, which gives (120-24)/16 = 6 pitches.
    en = SaturatingCast<int32_t>(off + static_cast<int64_t>(P) * Div(static_cast<int64_t>(raw) + d, P));
    cnt = Div(static_cast<int64_t>(en) - st, P);
    smpl = Div(P, sub);
  };
  axis(c.i4OffsetX, c.i4FullRawXOffset, c.i4PitchX, c.i4RawWidth, c.i4SubBlkW, m_i4PDStartX, m_i4PDEndX,
       m_i4PDBlkCntX, m_i4BlkSmplX);
  axis(c.i4OffsetY, c.i4FullRawYOffset, c.i4PitchY, c.i4RawHeight, c.i4SubBlkH, m_i4PDStartY, m_i4PDEndY,
       m_i4PDBlkCntY, m_i4BlkSmplY);
}

// Builds the calibrated pair positions as they would look after the current orientation,
// interleaved as x,y. setPDBlockInfo compares them against the driver's positions. n is capped by
// both pair counts.
int32_t PdAlgo::getRotatePosBuff(int* posL, int* posR, int n) {
  const PD_CONFIG_T& cal = m_rCaliConfig;
  n = std::min({n, PairCount(cal), PD_MAX_PAIR_NUM});
  if (posL == nullptr || posR == nullptr || n < 1) return 0;
  const int W = m_rPDConfig.i4RawWidth, H = m_rPDConfig.i4RawHeight;
  // The span from the first to the last block of the pattern; a mirrored x becomes W-1-(x+ex).
  // Example: W 4000, x 10, 100 blocks of pitch 16 gives ex 1584 and a result of 2405.
  const int ex = (cal.i4BlockNumX - 1) * cal.i4PitchX, ey = (cal.i4BlockNumY - 1) * cal.i4PitchY;
  const bool mx = m_eOrientation == 1 || m_eOrientation == 3;
  const bool my = m_eOrientation == 2 || m_eOrientation == 3;
  auto fill = [&](int* pos, const int32_t(*src)[2]) {
    for (int i = 0; i < n; ++i) {
      // A mirrored axis also reverses the pair order, so the x and y of one pair can end up at
      // different indices.
      const int ix = mx ? n - 1 - i : i, iy = my ? n - 1 - i : i;
      pos[2 * ix] = mx ? SaturatingCast<int32_t>(static_cast<int64_t>(W) - 1 - (src[i][0] + ex)) : src[i][0];
      pos[2 * iy + 1] =
          my ? SaturatingCast<int32_t>(static_cast<int64_t>(H) - 1 - (src[i][1] + ey)) : src[i][1];
    }
  };
  fill(posL, cal.i4PosL);
  fill(posR, cal.i4PosR);
  return 0;
}

// Mirrors a rectangle of the given extent inside an image of size `size`.
static inline int32_t MirrorStart(int32_t size, int32_t start, int32_t extent) {
  // Example: size 100, start 10 and extent 20 give 70. The mirrored rectangle keeps its extent and
  // lies the same distance from the opposite edge.
  return SaturatingCast<int32_t>(static_cast<int64_t>(size) - (static_cast<int64_t>(start) + extent));
}

// Orientation 1 mirrors x, 2 mirrors y and 3 mirrors both. Any other value leaves the window
// unchanged.
int32_t PdAlgo::rotatePDWin(PD_AREA_T& a) {
  const int W = m_rPDConfig.i4RawWidth, H = m_rPDConfig.i4RawHeight;
  if (m_eOrientation == 1 || m_eOrientation == 3) a.i4X = MirrorStart(W, a.i4X, a.i4W);
  if (m_eOrientation == 2 || m_eOrientation == 3) a.i4Y = MirrorStart(H, a.i4Y, a.i4H);
  return 0;
}

// Maps position pos inside cell index, out of count cells of step pixels. Example with step 4,
// count 3, index 0, pos 1: orientation 1 gives 2, 2 gives 9, 3 gives 10, and any other gives 1.
int32_t PdAlgo::rotatePDPos(int step, int count, int pos, int index) {
  switch (m_eOrientation) {
    case 1:
      return (index + 1) * step - 1 - pos;
    case 2:
      return (count - 1 - index) * step + pos;
    case 3:
      return count * step - 1 - (index * step + pos);
    default:
      return index * step + pos;
  }
}

// The order matters. The binning scale is taken from the caller's sizes before they are replaced,
// and ComputePrerequisite runs last on the stored config. Failed checks set PD_E_FAIL, but the
// config is still stored and used.
int32_t PdAlgo::setPDBlockInfo(PD_CONFIG_T& cfg) {
  int32_t result = PD_S_OK;
  ComputeBinningScale(cfg);
  SetNonBinningRawSizeAndBlockNum(cfg);
  m_rPDConfig = cfg;
  if (cfg.i4PairNum < 0 || cfg.i4PairNum > PD_MAX_PAIR_NUM) {
    PD_ERR("[setPDBlockInfo] pd pair num %d is out of range (0..%d)\n", cfg.i4PairNum, PD_MAX_PAIR_NUM);
    // The stored count is clamped so that later loops stay inside the position arrays. The
    // caller's cfg keeps its original value.
    m_rPDConfig.i4PairNum = PairCount(cfg);
    result = PD_E_FAIL;
  }
  const PD_CONFIG_T& c = m_rPDConfig;
  const PD_CONFIG_T& cal = m_rCaliConfig;
  const bool lg = s_i4LogEn != 0;
  PD_LOGA("[setPDBlockInfo] raw size = (%d, %d), full raw size = (%d, %d),full raw offset = (%d, %d)\n",
          c.i4RawWidth, c.i4RawHeight, c.i4FullRawWidth, c.i4FullRawHeight, c.i4FullRawXOffset, c.i4FullRawYOffset);
  // The crop must lie inside the full raw image. The sums are done in 64 bits so large offsets
  // cannot wrap.
  const bool badCrop = c.i4FullRawXOffset < 0 || c.i4FullRawYOffset < 0 || c.i4RawWidth < 1 || c.i4RawHeight < 1 ||
                       c.i4FullRawWidth < 1 || c.i4FullRawHeight < 1 ||
                       static_cast<int64_t>(c.i4FullRawXOffset) + c.i4RawWidth > c.i4FullRawWidth ||
                       static_cast<int64_t>(c.i4FullRawYOffset) + c.i4RawHeight > c.i4FullRawHeight;
  auto cropError = [&]() {
    PD_ERR("[setPDBlockInfo] Error! Cropped width/height: %d/%d, Full raw width/height/XOffset/YOffset: "
           "%d/%d/%d/%d\n",
           c.i4RawWidth, c.i4RawHeight, c.i4FullRawWidth, c.i4FullRawHeight, c.i4FullRawXOffset, c.i4FullRawYOffset);
  };
  if (badCrop) {
    cropError();
    result = PD_E_FAIL;
  }
  PD_LOGA("[setPDBlockInfo] raw pd pair num = %d, block num = (%d, %d)\n", c.i4PairNum, c.i4BlockNumX,
          c.i4BlockNumY);
  PD_LOGA("[setPDBlockInfo] raw offset = (%d, %d), pitch = (%d, %d), density = (%d, %d)\n", c.i4OffsetX, c.i4OffsetY,
          c.i4PitchX, c.i4PitchY, c.i4SubBlkW, c.i4SubBlkH);
  PD_LOGA("[setPDBlockInfo] left pd pos. = ");
  for (int i = 0; i < c.i4PairNum; ++i) PD_LOGA("(%d, %d),", c.i4PosL[i][0], c.i4PosL[i][1]);
  PD_LOGA("\n");
  PD_LOGA("[setPDBlockInfo] right pd pos. = ");
  for (int i = 0; i < c.i4PairNum; ++i) PD_LOGA("(%d, %d),", c.i4PosR[i][0], c.i4PosR[i][1]);
  PD_LOGA("\n");
  PD_LOGA("[setPDBlockInfo] Block Info: %s (%d)\n", c.i4BlockInfoSrc == 0 ? "CAL" : "DRV", c.i4BlockInfoSrc);
  // Logged again so the crop error also appears after the pair dump.
  if (badCrop) cropError();
  // Block count differences are only logged and never change the result.
  if (c.i4BlockNumX != cal.i4BlockNumX)
    PD_LOGA("[setPDBlockInfo] config/calibration BlockNumX mismatch: %d!=%d\n", c.i4BlockNumX, cal.i4BlockNumX);
  if (c.i4BlockNumY != cal.i4BlockNumY)
    PD_LOGA("[setPDBlockInfo] config/calibration BlockNumY mismatch: %d!=%d\n", c.i4BlockNumY, cal.i4BlockNumY);
  if (c.i4PairNum != cal.i4PairNum) {
    PD_ERR("[setPDBlockInfo] PD info mismatch: normal/calibration pd pair num %d!=%d\n", c.i4PairNum, cal.i4PairNum);
    result = PD_E_FAIL;
  }
  if (c.i4PitchX != cal.i4PitchX || c.i4PitchY != cal.i4PitchY) {
    PD_ERR("[setPDBlockInfo] PD info mismatch: normal/calibration pd pitch (%d,%d)!=(%d,%d)\n", c.i4PitchX,
           c.i4PitchY, cal.i4PitchX, cal.i4PitchY);
    result = PD_E_FAIL;
  }
  if (c.i4SubBlkW != cal.i4SubBlkW || c.i4SubBlkH != cal.i4SubBlkH) {
    PD_ERR("[setPDBlockInfo] PD info mismatch: normal/calibration pd subblk (%d,%d)!=(%d,%d)\n", c.i4SubBlkW,
           c.i4SubBlkH, cal.i4SubBlkW, cal.i4SubBlkH);
    result = PD_E_FAIL;
  }
  PD_LOGA("[setPDBlockInfo] Rotate Type: %d\n", m_eOrientation);
  // Differences from the rotated calibration positions are only warnings and never change the
  // result.
  const int n = std::min(PairCount(c), PairCount(cal));
  int posL[2 * PD_MAX_PAIR_NUM] = {}, posR[2 * PD_MAX_PAIR_NUM] = {};
  getRotatePosBuff(posL, posR, n);
  for (int i = 0; i < n; ++i) {
    if (c.i4PosL[i][0] != posL[2 * i] || c.i4PosL[i][1] != posL[2 * i + 1])
      PD_LOGD(lg, "[PdAlgo][setPDBlockInfo] Warning! rotate PD mismatch [%d] - DrvL:(%d, %d), RotL:(%d, %d)\n", i,
              c.i4PosL[i][0], c.i4PosL[i][1], posL[2 * i], posL[2 * i + 1]);
    if (c.i4PosR[i][0] != posR[2 * i] || c.i4PosR[i][1] != posR[2 * i + 1])
      PD_LOGD(lg, "[PdAlgo][setPDBlockInfo] Warning! rotate PD mismatch [%d] - DrvR:(%d, %d), RotR:(%d, %d)\n", i,
              c.i4PosR[i][0], c.i4PosR[i][1], posR[2 * i], posR[2 * i + 1]);
  }
  // Each position must fall inside the first pitch cell after the offset. With offset 8 and pitch
  // 16, the allowed range is 8..23.
  for (int i = 0; i < c.i4PairNum; ++i) {
    const int64_t lx = static_cast<int64_t>(c.i4PosL[i][0]) - c.i4OffsetX;
    const int64_t ly = static_cast<int64_t>(c.i4PosL[i][1]) - c.i4OffsetY;
    if (lx < 0 || lx >= c.i4PitchX || ly < 0 || ly >= c.i4PitchY) {
      PD_ERR("[setPDBlockInfo] Invalid L pos.[%d]: (%d,%d) - (%d,%d) = (%lld,%lld);Valid range is (0,0)--(%lld,%lld).",
             i, c.i4PosL[i][0], c.i4PosL[i][1], c.i4OffsetX, c.i4OffsetY, static_cast<long long>(lx),
             static_cast<long long>(ly), c.i4PitchX - 1LL, c.i4PitchY - 1LL);
      result = PD_E_FAIL;
    }
  }
  for (int i = 0; i < c.i4PairNum; ++i) {
    const int64_t rx = static_cast<int64_t>(c.i4PosR[i][0]) - c.i4OffsetX;
    const int64_t ry = static_cast<int64_t>(c.i4PosR[i][1]) - c.i4OffsetY;
    if (rx < 0 || rx >= c.i4PitchX || ry < 0 || ry >= c.i4PitchY) {
      PD_ERR("[setPDBlockInfo] Invalid R pos.[%d]: (%d,%d) - (%d,%d) = (%lld,%lld);Valid range is (0,0)--(%lld,%lld).",
             i, c.i4PosR[i][0], c.i4PosR[i][1], c.i4OffsetX, c.i4OffsetY, static_cast<long long>(rx),
             static_cast<long long>(ry), c.i4PitchX - 1LL, c.i4PitchY - 1LL);
      result = PD_E_FAIL;
    }
  }
  // Runs even when checks have failed, so the start, end and count fields always match the stored
  // config.
  ComputePrerequisite();
  return result;
}

// ---------------------------------------------------------------------------
// Extraction

void PdAlgo::ScaleFocusWindowForBinning(PD_EXTRACT_INPUT_T& in) {
  // Scales the window from binned to unbinned pixels; at a scale of 2, x 100 becomes 200. This has
  // to run before the window checks in extractPD.
  PD_AREA_T& w = in.rAFWin;
  w.i4X = SaturatingCast<int32_t>(static_cast<int64_t>(w.i4X) * m_i4BinScaleX);
  w.i4W = SaturatingCast<int32_t>(static_cast<int64_t>(w.i4W) * m_i4BinScaleX);
  w.i4Y = SaturatingCast<int32_t>(static_cast<int64_t>(w.i4Y) * m_i4BinScaleY);
  w.i4H = SaturatingCast<int32_t>(static_cast<int64_t>(w.i4H) * m_i4BinScaleY);
  PD_LOGD(s_i4LogEn, "[BinScale] Focus window (X, Y, W, H) = (%d, %d, %d, %d)\n", w.i4X, w.i4Y, w.i4W, w.i4H);
}

// Samples per axis are samples per pitch times whole pitches. Width 160, pitch 16 and sub-block 8
// give 2·10 = 20.
int32_t PdAlgo::getPDSize(PD_AREA_T& area, int& nx, int& ny) {
  const PD_CONFIG_T& c = m_rPDConfig;
  nx =
      SaturatingCast<int32_t>(static_cast<int64_t>(Div(c.i4PitchX, c.i4SubBlkW)) * Div(area.i4W, c.i4PitchX));
  ny =
      SaturatingCast<int32_t>(static_cast<int64_t>(Div(c.i4PitchY, c.i4SubBlkH)) * Div(area.i4H, c.i4PitchY));
  return 0;
}

// Gives the offset of b from a in sub-block units.
int32_t PdAlgo::getPDOffset(PD_AREA_T& a, PD_AREA_T& b, int& ox, int& oy) {
  ox = Div(static_cast<int64_t>(b.i4X) - a.i4X, m_rPDConfig.i4SubBlkW);
  oy = Div(static_cast<int64_t>(b.i4Y) - a.i4Y, m_rPDConfig.i4SubBlkH);
  return 0;
}

// Moves the AF window into full-raw coordinates and snaps it to pattern positions, within the
// start and end from ComputePrerequisite. It then grows the window to the minimum PD size and
// converts it back to crop coordinates.
int32_t PdAlgo::alignPDWin(PD_AREA_T& pdWin, PD_AREA_T& afWin) {
  const PD_CONFIG_T& c = m_rPDConfig;
  const int sx = m_i4BlkSmplX, sy = m_i4BlkSmplY;
  const int64_t X1 = static_cast<int64_t>(afWin.i4X) + c.i4FullRawXOffset;
  const int64_t Y1 = static_cast<int64_t>(afWin.i4Y) + c.i4FullRawYOffset;
  const int64_t X2 = X1 + afWin.i4W, Y2 = Y1 + afWin.i4H;
  // Snaps to the nearest pattern position: with offset 8 and pitch 16, 30 maps to 24 and 33 maps
  // to 40.
  auto snap = [](int64_t v, int off, int P) -> int64_t { return off + static_cast<int64_t>(P) * Div(v - off + P / 2, P); };
  int64_t left = m_i4PDStartX <= X1 ? snap(X1, c.i4OffsetX, c.i4PitchX) : m_i4PDStartX;
  int64_t right = X2 < m_i4PDEndX ? snap(X2, c.i4OffsetX, c.i4PitchX) : m_i4PDEndX;
  int64_t top = m_i4PDStartY <= Y1 ? snap(Y1, c.i4OffsetY, c.i4PitchY) : m_i4PDStartY;
  int64_t bottom = Y2 < m_i4PDEndY ? snap(Y2, c.i4OffsetY, c.i4PitchY) : m_i4PDEndY;
  // The same minimum as in getInfoForHybridAF, but using the samples per pitch from
  // ComputePrerequisite. For example, 20 samples at 2 per pitch with sub-block 8 give 160 pixels.
  const int64_t minW = static_cast<int64_t>(Div(m_tuningData.i4FocusPDSizeX, sx)) * sx * c.i4SubBlkW;
  const int64_t minH = static_cast<int64_t>(Div(m_tuningData.i4FocusPDSizeY, sy)) * sy * c.i4SubBlkH;
  int64_t width = right - left, height = bottom - top;
  // A window that is too narrow grows to the right, and is pulled left if it would pass the
  // pattern end.
  if (width < minW) {
    width = minW;
    if (left + minW > m_i4PDEndX) left = m_i4PDEndX - minW;
  }
  if (height < minH) {
    height = minH;
    if (top + minH > m_i4PDEndY) top = m_i4PDEndY - minH;
  }
  pdWin.i4X = SaturatingCast<int32_t>(left - c.i4FullRawXOffset);
  pdWin.i4Y = SaturatingCast<int32_t>(top - c.i4FullRawYOffset);
  pdWin.i4W = SaturatingCast<int32_t>(width);
  pdWin.i4H = SaturatingCast<int32_t>(height);
  PD_LOGD(s_i4LogEn, "[aPDWin] AF win = (%d, %d, %d, %d), PD win = (%d, %d, %d, %d), FullRawOffset: (%d, %d)\n",
          afWin.i4X, afWin.i4Y, afWin.i4W, afWin.i4H, pdWin.i4X, pdWin.i4Y, pdWin.i4W, pdWin.i4H, c.i4FullRawXOffset,
          c.i4FullRawYOffset);
  return 0;
}

// Places a block of the minimum PD size, centred in pdWin on whole pitches. Example: pdWin 320
// wide at pitch 16 (20 pitches), 2 samples per pitch, 10 pitches wanted gives gx = ((40-20)/2)/2 =
// 5. The block therefore starts 5 pitches, or 80 pixels, in.
int32_t PdAlgo::getPDBlock(PD_AREA_T& pdWin, PD_AREA_T& block) {
  const PD_CONFIG_T& c = m_rPDConfig;
  const int sx = m_i4BlkSmplX, sy = m_i4BlkSmplY;
  const int fx = Div(m_tuningData.i4FocusPDSizeX, sx), fy = Div(m_tuningData.i4FocusPDSizeY, sy);
  block.i4W = SaturatingCast<int32_t>(static_cast<int64_t>(fx) * sx * c.i4SubBlkW);
  block.i4H = SaturatingCast<int32_t>(static_cast<int64_t>(fy) * sy * c.i4SubBlkH);
  const int64_t gx = Div(Div(static_cast<int64_t>(sx) * Div(pdWin.i4W, c.i4PitchX) - static_cast<int64_t>(fx) * sx, 2), sx);
  const int64_t gy = Div(Div(static_cast<int64_t>(sy) * Div(pdWin.i4H, c.i4PitchY) - static_cast<int64_t>(fy) * sy, 2), sy);
  block.i4X = SaturatingCast<int32_t>(pdWin.i4X + static_cast<int64_t>(c.i4SubBlkW) * sx * gx);
  block.i4Y = SaturatingCast<int32_t>(pdWin.i4Y + static_cast<int64_t>(c.i4SubBlkH) * sy * gy);
  PD_LOGD(s_i4LogEn, "[gPDBlock] PD block = (%d, %d, %d, %d)\n", block.i4X, block.i4Y, block.i4W, block.i4H);
  return 0;
}

// Reads a 10-bit pixel from a line where four pixels share five bytes as a little-endian bit
// stream. Pixel 0 is byte 0 plus the low 2 bits of byte 1, and pixel 1 is the upper 6 bits of byte
// 1 plus the low 4 of byte 2. Pixel 3 is the upper 2 bits of byte 3 plus all of byte 4.
int32_t PdAlgo::getPixelFromUnpackRaw(void* src, int x, int y, int stride) {
  if (src == nullptr || x < 0 || y < 0) return 0;
  const uint8_t* line = static_cast<const uint8_t*>(src) + static_cast<size_t>(y) * stride;
  const int k = x % 4;
  const uint8_t* b = line + static_cast<size_t>(x / 4) * 5 + k;
  return (b[0] >> (2 * k)) + ((b[1] & (0xFF >> (6 - 2 * k))) << (8 - 2 * k));
}

int32_t PdAlgo::extractPDPixel(void* src, PD_AREA_T& whole, unsigned short** L, unsigned short** R,
                               unsigned short** LPos, unsigned short** RPos, int fromRaw) {
  const PD_CONFIG_T& c = m_rPDConfig;
  // Only as much of the block as the raw image holds is read.
  PD_AREA_T block = ImagePart(whole, c.i4RawWidth, c.i4RawHeight);
  int Wd = 0, Hd = 0;
  getPDSize(block, Wd, Hd);
  Wd = std::max(Wd, 0);
  Hd = std::max(Hd, 0);
  const size_t count = static_cast<size_t>(Wd) * Hd;
  // Both output pairs are allocated for Wd·Hd samples. If either allocation fails, what the first
  // pair received is freed and all four pointers are set to null.
  const bool ok = AllocSamplePair(L, R, count);
  if (!ok || !AllocSamplePair(LPos, RPos, count)) {
    FreeSamples(*L);
    FreeSamples(*R);
    *L = *R = *LPos = *RPos = nullptr;
    PD_ERR("[extractPDPixel] no memory for %d x %d samples\n", Wd, Hd);
    return PD_E_FAIL;
  }
  // With a pitch or sub-block below 1, nothing is read. The buffers allocated above are still
  // handed to the caller, and the call returns 0.
  if (c.i4PitchX < 1 || c.i4PitchY < 1 || c.i4SubBlkW < 1 || c.i4SubBlkH < 1) return 0;
  const int pairs = PairCount(c);
  const int sx = Div(c.i4PitchX, c.i4SubBlkW), sy = Div(c.i4PitchY, c.i4SubBlkH);
  // Without a raw image, src holds two planes, left then right, each planeH rows of planeW samples
  // covering every block. planeRow0 and planeCol0 place the block inside them.
  const int planeW = SaturatingCast<int32_t>(static_cast<int64_t>(c.i4BlockNumX) * sx);
  const int planeH = SaturatingCast<int32_t>(static_cast<int64_t>(c.i4BlockNumY) * sy);
  const int64_t planeRow0 = Div(static_cast<int64_t>(block.i4Y) - c.i4OffsetY, c.i4SubBlkH);
  const int64_t planeCol0 = Div(static_cast<int64_t>(block.i4X) - c.i4OffsetX, c.i4SubBlkW);
  // Pixels outside the image read as 0. For packed lines, the five-byte group holding X must end
  // inside the stride.
  auto rawPixel = [&](int64_t x, int64_t y) -> uint16_t {
    const int64_t X = block.i4X + x, Y = block.i4Y + y;
    if (X < 0 || Y < 0 || X >= c.i4RawWidth || Y >= c.i4RawHeight) return 0;
    if (c.i4RawPacked == 0) {
      return static_cast<const uint16_t*>(src)[static_cast<size_t>(Y) * c.i4RawWidth + X];
    }
    if ((X / 4) * 5 + 4 >= c.i4RawStride) return 0;
    return static_cast<uint16_t>(getPixelFromUnpackRaw(src, static_cast<int>(X), static_cast<int>(Y), c.i4RawStride));
  };
  auto planeSample = [&](int plane, int64_t row, int64_t col) -> uint16_t {
    const int64_t pr = planeRow0 + row, pc = planeCol0 + col;
    if (pr < 0 || pc < 0 || pr >= planeH || pc >= planeW) return 0;
    const uint16_t* base = static_cast<const uint16_t*>(src);
    return base[(static_cast<size_t>(plane) * planeH + pr) * planeW + pc];
  };
  // Per pitch row the slot row and the raw lines of each pair are found
  // once; slot columns step with the pitch where the pattern allows.
  const bool unpacked = fromRaw && c.i4RawPacked == 0;
  const uint16_t* raw16 = static_cast<const uint16_t*>(src);
  SteppedDiv colOf[PD_MAX_PAIR_NUM];
  int64_t axR[PD_MAX_PAIR_NUM], axL[PD_MAX_PAIR_NUM];
  // For each pair, stores the x distances of the right and left pixels from the pattern offset.
  // colOf maps pitch step k to the sample column of the right pixel.
  for (int i = 0; i < pairs; ++i) {
    axR[i] = static_cast<int64_t>(c.i4PosR[i][0]) - c.i4OffsetX;
    axL[i] = static_cast<int64_t>(c.i4PosL[i][0]) - c.i4OffsetX;
    colOf[i] = SteppedDiv(axR[i], c.i4PitchX, c.i4SubBlkW);
  }
  uint16_t* const outL = *L;
  uint16_t* const outR = *R;
  uint16_t* const outLPos = *LPos;
  uint16_t* const outRPos = *RPos;
  const int64_t bx = block.i4X, rawW = c.i4RawWidth;
  // Pixel x of a line (null when the line is outside the image).
  auto linePixel = [bx, rawW](const uint16_t* line, int64_t x) -> uint16_t {
    const int64_t X = bx + x;
    return line != nullptr && X >= 0 && X < rawW ? line[X] : 0;
  };
  // Returns null for lines outside the image, which linePixel turns into zero samples.
  auto lineOf = [&](int64_t y) -> const uint16_t* {
    const int64_t Y = block.i4Y + y;
    return Y >= 0 && Y < c.i4RawHeight ? raw16 + static_cast<size_t>(Y) * c.i4RawWidth : nullptr;
  };
  // Each pass handles one pitch row; the lines and the sample row of every pair are found once per
  // row.
  for (int r = 0; r < block.i4H; r += c.i4PitchY) {
    int rowOf[PD_MAX_PAIR_NUM];
    int64_t ryOf[PD_MAX_PAIR_NUM], lyOf[PD_MAX_PAIR_NUM];
    const uint16_t* lineR[PD_MAX_PAIR_NUM];
    const uint16_t* lineL[PD_MAX_PAIR_NUM];
    for (int i = 0; i < pairs; ++i) {
      ryOf[i] = static_cast<int64_t>(r) + c.i4PosR[i][1] - c.i4OffsetY;
      lyOf[i] = static_cast<int64_t>(r) + c.i4PosL[i][1] - c.i4OffsetY;
      // Sample row is (r + yR − offsetY) / SubBlkH. It is set to -1, meaning skip, when that value
      // is negative, too large, or at or past Hd.
      rowOf[i] = ryOf[i] < 0 || ryOf[i] > INT32_MAX ? -1 : static_cast<int>(ryOf[i]) / c.i4SubBlkH;
      if (rowOf[i] >= Hd) rowOf[i] = -1;
      lineR[i] = unpacked ? lineOf(ryOf[i]) : nullptr;
      lineL[i] = unpacked ? lineOf(lyOf[i]) : nullptr;
    }
    // When every pair of this pitch row lands in the sample array and reads
    // inside the image at every pitch column, the checks are left out.
    const int64_t steps = block.i4W > 0 ? (static_cast<int64_t>(block.i4W) - 1) / c.i4PitchX + 1 : 0;
    const int64_t ccLast = (steps - 1) * c.i4PitchX;
    bool direct = unpacked && steps > 0;
    const uint16_t* pl[PD_MAX_PAIR_NUM];
    const uint16_t* pr[PD_MAX_PAIR_NUM];
    size_t slot0[PD_MAX_PAIR_NUM], slotStep[PD_MAX_PAIR_NUM];
    // The direct path needs every pair to pass, for all steps at once, the bounds the slow loop
    // checks per sample: a valid row, a column pattern colOf marks as even with its last column
    // under Wd, and reads inside both lines. If one pair fails, the whole row drops to the slow
    // loop.
    for (int i = 0; i < pairs && direct; ++i) {
      const SteppedDiv& q = colOf[i];
      direct = rowOf[i] >= 0 && axR[i] >= 0 && ccLast + axR[i] <= INT32_MAX && q.even &&
               q.q0 + (steps - 1) * q.qs < Wd && lineL[i] != nullptr && lineR[i] != nullptr && bx + axL[i] >= 0 &&
               bx + ccLast + axL[i] < rawW && bx + axR[i] >= 0 && bx + ccLast + axR[i] < rawW;
      if (!direct) break;
      pl[i] = lineL[i] + (bx + axL[i]);
      pr[i] = lineR[i] + (bx + axR[i]);
      slot0[i] = static_cast<size_t>(rowOf[i]) * Wd + static_cast<size_t>(q.q0);
      slotStep[i] = static_cast<size_t>(q.qs);
    }
    // Writes samples without per-sample checks. The stored positions are block-relative x values.
    if (direct) {
      size_t k = 0;
      for (int cc = 0; cc < block.i4W; cc += c.i4PitchX, ++k) {
        for (int i = 0; i < pairs; ++i) {
          const size_t slot = slot0[i] + k * slotStep[i];
          outL[slot] = pl[i][cc];
          outR[slot] = pr[i][cc];
          outLPos[slot] = static_cast<uint16_t>(cc + axL[i]);
          outRPos[slot] = static_cast<uint16_t>(cc + axR[i]);
        }
      }
      continue;
    }
    // In the slow path, samples that fall outside the array are skipped and their slots are not
    // written. Raw and plane reads are bounds-checked inside the lambdas.
    int64_t k = 0;
    for (int cc = 0; cc < block.i4W; cc += c.i4PitchX, ++k) {
      for (int i = 0; i < pairs; ++i) {
        const int row = rowOf[i];
        const int64_t rx = cc + axR[i], lx = cc + axL[i];
        if (rx < 0 || row < 0 || rx > INT32_MAX) continue;
        const int64_t col = colOf[i](k);
        if (col >= Wd) continue;
        const size_t slot = static_cast<size_t>(row) * Wd + col;
        if (unpacked) {
          outL[slot] = linePixel(lineL[i], lx);
          outR[slot] = linePixel(lineR[i], rx);
        } else if (fromRaw) {
          outL[slot] = rawPixel(lx, lyOf[i]);
          outR[slot] = rawPixel(rx, ryOf[i]);
        } else {
          outL[slot] = planeSample(0, row, col);
          outR[slot] = planeSample(1, row, col);
        }
        // Positions are block-relative x values truncated to 16 bits.
        outLPos[slot] = static_cast<uint16_t>(lx);
        outRPos[slot] = static_cast<uint16_t>(rx);
      }
    }
  }
  return 0;
}

// Reorders the sample grid to match the sensor orientation, working from copies, and then mirrors
// the block rectangle.
int32_t PdAlgo::rotatePDInfo(PD_AREA_T& block, unsigned short** L, unsigned short** R, unsigned short** LPos,
                             unsigned short** RPos) {
  const PD_CONFIG_T& c = m_rPDConfig;
  const int o = m_eOrientation;
  // With orientation 0 or no samples, the only change is that RPos receives a copy of LPos, as it
  // does in the rotated path below.
  if (o == 0 || *L == nullptr) {
    if (*LPos != nullptr && *RPos != nullptr) memcpy(*RPos, *LPos, SampleCount(*LPos) * sizeof(uint16_t));
    return 0;
  }
  // The samples cover the part of the block inside the raw image.
  PD_AREA_T part = ImagePart(block, c.i4RawWidth, c.i4RawHeight);
  int Wd = 0, Hd = 0;
  getPDSize(part, Wd, Hd);
  const size_t count = SampleCount(*L);
  // If the grid would exceed the buffers or the sub-block size is below 1, the function returns
  // and nothing changes.
  if (static_cast<size_t>(std::max(Wd, 0)) * std::max(Hd, 0) > count || c.i4SubBlkW < 1 || c.i4SubBlkH < 1) return 0;
  uint16_t* cl = AllocSamples(count);
  uint16_t* cr = AllocSamples(count);
  uint16_t* cp = AllocSamples(count);
  if (cl == nullptr || cr == nullptr || cp == nullptr) {
    FreeSamples(cl);
    FreeSamples(cr);
    FreeSamples(cp);
    return PD_E_FAIL;
  }
  memcpy(cl, *L, count * sizeof(uint16_t));
  memcpy(cr, *R, count * sizeof(uint16_t));
  memcpy(cp, *LPos, count * sizeof(uint16_t));
  const int pairs = PairCount(c);
  for (int r = 0; r < part.i4H && c.i4PitchY > 0; r += c.i4PitchY) {
    for (int cc = 0; cc < part.i4W && c.i4PitchX > 0; cc += c.i4PitchX) {
      for (int i = 0; i < pairs; ++i) {
        const int64_t rx = cc + c.i4PosR[i][0] - c.i4OffsetX, ry = r + c.i4PosR[i][1] - c.i4OffsetY;
        if (rx < 0 || ry < 0) continue;
        const int64_t u = rx / c.i4SubBlkW, v = ry / c.i4SubBlkH;
        if (u >= Wd || v >= Hd) continue;
        // Example: with Wd 20, column 3 moves to column 16 when x is mirrored.
        const int64_t du = (o == 1 || o == 3) ? Wd - 1 - u : u;
        const int64_t dv = (o == 2 || o == 3) ? Hd - 1 - v : v;
        const size_t s = static_cast<size_t>(v) * Wd + u, d = static_cast<size_t>(dv) * Wd + du;
        (*L)[d] = cl[s];
        (*R)[d] = cr[s];
        (*LPos)[d] = cp[s];
        (*RPos)[d] = cp[s];
      }
    }
  }
  FreeSamples(cl);
  FreeSamples(cr);
  FreeSamples(cp);
  // The block is mirrored only after the samples have moved, so an early return leaves both
  // unmirrored.
  if (o == 1 || o == 3) block.i4X = MirrorStart(c.i4RawWidth, block.i4X, block.i4W);
  if (o == 2 || o == 3) block.i4Y = MirrorStart(c.i4RawHeight, block.i4Y, block.i4H);
  return 0;
}

// The steps must stay in this order: scale the window, check the buffers and window, align, pick
// the block, extract, then rotate.
int32_t PdAlgo::extractPD(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& out) {
  ScaleFocusWindowForBinning(in);
  if (in.pRawBuf == nullptr && in.pPDBuf == nullptr) {
    PD_ERR("[extractPD] Raw buffer is null");
    PD_ERR("[extractPD] pd buffer is null");
    return PD_E_FAIL;
  }
  const PD_AREA_T& w = in.rAFWin;
  const PD_CONFIG_T& c = m_rPDConfig;
  // Checked in unbinned pixels against the stored config. The window must start inside the image
  // and be smaller than it on both axes.
  if (w.i4W < 1 || w.i4W >= c.i4RawWidth || w.i4H < 1 || w.i4H >= c.i4RawHeight || w.i4X < 0 ||
      w.i4X >= c.i4RawWidth || w.i4Y < 0 || w.i4Y >= c.i4RawHeight) {
    PD_ERR("[extractPD] AF Win x:%d, y:%d, w:%d, h:%d is wrong", w.i4X, w.i4Y, w.i4W, w.i4H);
    return PD_E_FAIL;
  }
  PD_AREA_T pdWin = {}, block = {};
  alignPDWin(pdWin, in.rAFWin);
  getPDBlock(pdWin, block);
  block.i4Type = in.rAFWin.i4Type;
  uint16_t *L = nullptr, *R = nullptr, *LPos = nullptr, *RPos = nullptr;
  // If both buffers are given, the raw buffer is used.
  const bool fromRaw = in.pRawBuf != nullptr;
  if (extractPDPixel(fromRaw ? in.pRawBuf : in.pPDBuf, block, &L, &R, &LPos, &RPos, fromRaw ? 1 : 0) != 0) {
    return PD_E_FAIL;
  }
  // The return value is not checked. If the copies cannot be allocated, the samples stay in sensor
  // order and the block stays unmirrored.
  rotatePDInfo(block, &L, &R, &LPos, &RPos);
  // The four buffers now belong to the caller, who releases them with FreeSamples.
  out.rPDArea = block;
  out.pu2LData = L;
  out.pu2RData = R;
  out.pu2LPos = LPos;
  out.pu2RPos = RPos;
  return 0;
}

}  // namespace NS3A
