// Dual-pixel phase detection.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "pd_algo_impl.h"
#include "qvn_property.h"

namespace NS3A {

using namespace pd;

// Static log switch shared by all instances; initPD reloads it from the "debug.pd.enable"
// property, and every PD_LOGD in this file takes it as its enable flag.
int32_t DualPdAlgo::s_i4LogEn = 0;
// Set from "cali_dump.pd.enable" in initPD; when non-zero, parseLRDiff, parseSlope and
// dumpExtraction write text and raw files under mapped storage paths.
int32_t DualPdAlgo::s_i4CaliDumpEn = 0;
// Number written into each dumped sample file name as stepNN; dumpExtraction raises it on every
// call that passes the calibration-dump check.
int32_t DualPdAlgo::s_i4DumpStep = 0;

namespace {

// The template argument N becomes the sensor device given to the DualPdAlgo constructor, so
// getInstance can hold a separate static object for each N.
template <int N>
class DualPdAlgoDev : public DualPdAlgo {
 public:
  DualPdAlgoDev() : DualPdAlgo(static_cast<NSIspTuning::ESensorDev_T>(N)) {}
  ~DualPdAlgoDev() override {}
};

// Lowest section version accepted by the versionOk lambda in parseCaliData; any section with a
// smaller version fails it.
constexpr int32_t kDualMinVersion = 16033001;
// Largest per-pixel ratio map kept (entries).
constexpr int64_t kMaxRatioMap = 1LL << 25;
// Upper limit on the bytes dumpExtraction writes to pd_vc.raw; it writes the smaller of this and
// pdBufBytes().
constexpr size_t kRawDumpBytes = 3810240;

// 10-bit pixel `p` of a line packed as four high bytes and one byte of
// low bits per group of four.
uint16_t Raw10Pixel(const uint8_t* line, int64_t p) {
  // Pixel p lives in group p / 4, and each group is 5 bytes, so for p = 6 the group starts at byte
  // 5 and i = 2.
  const uint8_t* g = line + (p / 4) * 5;
  const int i = static_cast<int>(p % 4);
  // The high eight bits come from g[i] and the two low bits from bits 2i and 2i+1 of the fifth
  // byte; g[2] = 0x80 with g[4] = 0x30 gives (0x80 << 2) | 3 = 515.
  return static_cast<uint16_t>((g[i] << 2) | ((g[4] >> (2 * i)) & 3));
}

// Maps the device path through platform_storage_path and writes the bytes with one fwrite; it
// returns false only when the path cannot be mapped or the file cannot be opened.
bool WriteRaw(const char* devicePath, const void* data, size_t bytes) {
  char path[512];
  if (platform_storage_path(devicePath, path, sizeof(path)) != 0) return false;
  FILE* fp = fopen(path, "wb");
  if (fp == nullptr) return false;
  fwrite(data, 1, bytes, fp);
  fclose(fp);
  return true;
}

}  // namespace

// Returns one process-wide object per device: 4 and 2 each have their own, while 1 and every other
// value share the device-1 object, other values also logging an error. Each function-local static
// is built on its first request and never deleted.
DualPdAlgo* DualPdAlgo::getInstance(int sensorDev) {
  switch (sensorDev) {
    case 4: {
      static DualPdAlgoDev<4>* inst = new DualPdAlgoDev<4>();
      return inst;
    }
    case 2: {
      static DualPdAlgoDev<2>* inst = new DualPdAlgoDev<2>();
      return inst;
    }
    case 1:
      break;
    default:
      PD_ERR("i4SensorDev = %d", sensorDev);
      break;
  }
  // Built once on first use and kept until the process ends.
  static DualPdAlgoDev<1>* inst = new DualPdAlgoDev<1>();
  return inst;
}

// The device goes to the PdShared base; the constructor does nothing else but log.
DualPdAlgo::DualPdAlgo(NSIspTuning::ESensorDev_T dev) : PdShared(dev) {
  PD_LOGD(s_i4LogEn, "[contruct DualPD]\n");
}

// Frees the ratio map genPdRatioFullMap built; since destroyInstance sets the pointer to null, the
// free here is harmless after it.
DualPdAlgo::~DualPdAlgo() {
  free(m_pi4RatioMap);
  m_pi4RatioMap = nullptr;
}

// Frees only the ratio map; the object stays alive because getInstance's statics are never
// deleted, and a later setPDBlockInfo builds a new map.
int32_t DualPdAlgo::destroyInstance() {
  PD_LOGD(s_i4LogEn, "[decontruct DualPD]\n");
  free(m_pi4RatioMap);
  m_pi4RatioMap = nullptr;
  return 0;
}

// Has to run before setPDBlockInfo, because it loads the ratio and slope grids and the tuning that
// setPDBlockInfo and handlePD read. Tuning is copied and checked even when calibration fails; the
// returned status comes only from the calibration step.
int32_t DualPdAlgo::initPD(PD_INIT_T& a_rInit) {
  PD_LOGA("[initPD]\n");
  PD_LOGA("[DualPDv1] Dual PD running version %d\n", 1);
  PD_LOGA("[DualPDv1] Dual PD running version %d with C-OPT\n", 1);
  PD_LOGA("DUAL PD INFO %d %d %d %d %d", 8114001, 5343001, 7031001, 8111001, 7453001);
  // These property reads refresh the static switches for every instance, not just this one.
  s_i4LogEn = property_get_int("debug.pd.enable", 0);
  s_i4CaliDumpEn = property_get_int("cali_dump.pd.enable", 0);
  int32_t status;
  // The size is checked against PD_CALI_DATA_SIZE before parsing, so a negative or oversized count
  // fails without the buffer being read.
  if (a_rInit.i4CaliDataSize < 0 || a_rInit.i4CaliDataSize > PD_CALI_DATA_SIZE) {
    PD_ERR("[initPD] calibration size %d is out of range (0..%d)\n", a_rInit.i4CaliDataSize, PD_CALI_DATA_SIZE);
    status = PD_E_FAIL;
  } else {
    status = parseCaliData(a_rInit.u1CaliData, a_rInit.i4CaliDataSize);
  }
  memcpy(&m_tuningData, &a_rInit.rTuningData, sizeof(m_tuningData));
  checkTuningParam();
  // Resets the shared debug-record ring: both the count that exifEntry reduces modulo
  // PD_DBG_EXIF_ENTRY_NUM and every entry.
  gDPdDbgExifDataCnt = 0;
  memset(gDPdDbgExifData, 0, sizeof(PD_DBG_EXIF_T) * PD_DBG_EXIF_ENTRY_NUM);
  return status;
}

int32_t DualPdAlgo::updatePDParam(PD_NVRAM_T& a_rNvram) { return UpdatePdParam(*this, a_rNvram); }

int32_t DualPdAlgo::setPDOrientation(ePDWIN_ORIENTATION_T o) { return SetPdOrientation(*this, o); }

// Major version 1, and as minor the first number initPD also logs in its info line.
int32_t DualPdAlgo::getVersion(PD_LIB_VERSION_T& v) {
  v.i4MajorVersion = 1;
  v.i4MinorVersion = 8114001;
  return 0;
}

// Gives the focus block size in sensor pixels: tuning size times the PD bin factor, divided by the
// sensor binning; 320 with bin factor 2 and sensor binning 1 gives 640. The array needs room for
// two ints.
int32_t DualPdAlgo::getInfoForHybridAF(int* a_arrInfo) {
  if (a_arrInfo == nullptr) {
    PD_ERR("[getInfoForHybridAF]a_arrInfo is NULL.\n");
    return PD_E_FAIL;
  }
  a_arrInfo[0] = Div(static_cast<int64_t>(m_tuningData.i4FocusPDSizeX) * m_rPDConfig.i4PDBinFactorX, m_i4SensorBinX);
  a_arrInfo[1] = Div(static_cast<int64_t>(m_tuningData.i4FocusPDSizeY) * m_rPDConfig.i4PDBinFactorY, m_i4SensorBinY);
  PD_LOGD(s_i4LogEn, "[getInfoForHybridAF] xsize = %d, ysize = %d\n", a_arrInfo[0], a_arrInfo[1]);
  return 0;
}

int32_t DualPdAlgo::checkTuningParam() {
  // Always returns 0 whatever CheckTuning finds.
  CheckTuning(true, s_i4LogEn != 0);
  return 0;
}

// ---------------------------------------------------------------------------
// Calibration data

int32_t DualPdAlgo::parseCaliData(unsigned char* p, int n) {
  // The section index picks the parser: index 0 goes to parseLRDiff, any other index to
  // parseSlope.
  static const char* const kTag[2] = {"DP01", "DP02"};
  auto versionOk = [](int, int32_t ver) { return ver >= kDualMinVersion; };
  auto parse = [this](int sec, unsigned char* payload, int size) {
    return sec == 0 ? parseLRDiff(payload, size) : parseSlope(payload, size);
  };
  return WalkSections(p, n, kTag, 2, versionOk, parse);
}

int32_t DualPdAlgo::parseLRDiff(unsigned char* p, int size) {
  // Without the calibration dump no extra planes are asked for; with it two extra planes go into a
  // 160-entry buffer, and dumpRatioGrid writes them only when parsing succeeded.
  if (s_i4CaliDumpEn == 0) return ParseRatioGrid(p, size, true, true, 0, nullptr, 0);
  uint16_t extra[160];
  const int32_t st = ParseRatioGrid(p, size, true, true, 2, extra, 160);
  if (st == PD_S_OK) dumpRatioGrid(extra);
  return st;
}

int32_t DualPdAlgo::parseSlope(unsigned char* p, int size) {
  // Payload layout: a 4-byte header, n little-endian slope words from byte 4, a focus word at 4 +
  // 2n, then cap lens-position words from 6 + 2n; four bytes is the least that holds the header.
  if (size < 4) {
    PD_ERR("[parseStep2] payload of %d bytes is too short\n", size);
    return PD_E_FAIL;
  }
  // Rows are byte 0, columns byte 1 and the capture count byte 2; byte 3 is not read.
  const int rows = p[0], cols = p[1], cap = p[2];
  const int n = rows * cols;
  // Two checks: first 1..40 each way, then the stricter 8 x 8 limit, which is what keeps n within
  // the 64-entry local slope array.
  if (cols < 1 || cols > 40 || rows < 1 || rows > 40) {
    PD_ERR("[parseStep2] grid size (%d, %d) is out of range\n", cols, rows);
    return PD_E_FAIL;
  }
  if (cols > 8 || rows > 8) {
    PD_ERR("[parseStep2] grid size (%d, %d) is more than the %d x %d cells held\n", cols, rows, 8, 8);
    return PD_E_FAIL;
  }
  // Bytes needed: header 4, slopes 2n, focus word 2, lens positions 2·cap; an 8 x 8 grid with 20
  // captures needs 6 + 128 + 40 = 174.
  if (6 + 2 * n + 2 * cap > size) {
    PD_ERR("[parseStep2] payload of %d bytes is too short for %d bytes\n", size, 6 + 2 * n + 2 * cap);
    return PD_E_FAIL;
  }
  float slope[64];
  // Slopes use 9 fraction bits, so a stored 10240 reads as 20.0.
  for (int i = 0; i < n; ++i) slope[i] = Le16(p + 4 + 2 * i) / 512.0f;
  const int focus = Le16(p + 4 + 2 * n);
  PD_LOGA("[parseStep2] grid x = %d, grid y = %d, cap. num = %d, focus pos. = %d\n", cols, rows, cap, focus);
  // Clamped to n - 1 so the log never reads past the decoded slopes.
  const int ci = std::min(rows * cols / 2 + cols / 2, n - 1);
  PD_LOGA("[parseStep2] center (%d,%d) = %f, corner (%d,%d) = %f\n", cols / 2, rows / 2, slope[ci], 0, 0, slope[0]);
  PD_LOGA("[parseStep2] corner (%d,%d) = %f, corner (%d,%d) = %f\n", cols - 1, 0, slope[cols - 1], 0, rows - 1,
          slope[(rows - 1) * cols]);
  PD_LOGA("[parseStep2] corner (%d,%d) = %f\n", cols - 1, rows - 1, slope[n - 1]);
  // Capture count, focus position and slopes are checked only after logging, and no member changes
  // until every check has passed, so a failed section leaves the previous slope grid in place.
  if (cap < 1 || cap > 20) {
    PD_ERR("[parseStep2] capture num %d is out of range\n", cap);
    return PD_E_FAIL;
  }
  if (focus < 1 || focus > 1022) {
    PD_ERR("[parseStep2] focus lens pos. %d is out of range\n", focus);
    return PD_E_FAIL;
  }
  for (int i = 0; i < n; ++i) {
    // Every slope must lie in 5..100; a single cell outside fails the whole section.
    if (slope[i] < 5.0f || slope[i] > 100.0f) {
      PD_ERR("[parseStep2] slope at (%d, %d) is %f, which is out of range\n", i % cols, i / cols, slope[i]);
      return PD_E_FAIL;
    }
  }
  m_i4SlopeGridX = cols;
  m_i4SlopeGridY = rows;
  m_i4SlopeCapNum = cap;
  memcpy(m_fSlope, slope, sizeof(float) * n);
  m_i4InFocusPos = focus;
  // The capture count is at most 20 after the check above, so this loop reads no more than 20 lens
  // words.
  for (int i = 0; i < cap; ++i) m_i4CapLensPos[i] = Le16(p + 6 + 2 * n + 2 * i);
  if (s_i4CaliDumpEn != 0) {
    // The per-capture bytes, one per cell per capture, follow the lens positions, and 4 further
    // bytes must also be present; 8 x 8 cells with 20 captures need 174 + 1280 + 4 = 1458 bytes.
    const int64_t end = 6 + 2LL * n + 2LL * cap + static_cast<int64_t>(n) * cap + 4;
    if (end <= size) {
      dumpSlopeGrid(p + 6 + 2 * n + 2 * cap);
    } else {
      PD_LOGA("[parseStep2] no per-capture values to dump (%d of %d bytes)\n", size, static_cast<int>(end));
    }
  }
  return PD_S_OK;
}

// Writes the ratio grid and the two extra planes to output1.txt as comma-separated rows; a
// directory failure is only logged, and whether the file opens decides if anything is written.
void DualPdAlgo::dumpRatioGrid(const uint16_t* extra) {
  char path[512];
  if (platform_storage_path("/sdcard/pd_cali_data", path, sizeof(path)) != 0 ||
      (mkdir(path, 0777) != 0 && errno != EEXIST)) {
    PD_LOGA("create /sdcard/pd_cali_data directory fail.");
  }
  char file[512];
  FILE* fp = nullptr;
  if (platform_storage_path("/sdcard/pd_cali_data/output1.txt", file, sizeof(file)) == 0) fp = fopen(file, "w");
  if (fp == nullptr) {
    PD_LOGA("open /sdcard/pd_cali_data/output1.txt fail.");
    return;
  }
  const int cols = m_i4RatioGridX, rows = m_i4RatioGridY, n = cols * rows;
  fprintf(fp, "gridx=%d,gridy=%d\n", cols, rows);
  // The newline after the last column of each row keeps the grid shape in the text.
  for (int i = 0; i < n; ++i) fprintf(fp, (i % cols == cols - 1) ? "%f,\n" : "%f,", static_cast<double>(m_fRatio[i]));
  for (int gidx = 0; gidx < 2; ++gidx) {
    fprintf(fp, "\n");
    for (int i = 0; i < n; ++i) fprintf(fp, (i % cols == cols - 1) ? "%d,\n" : "%d,", extra[gidx * n + i]);
  }
  fclose(fp);
}

// Writes the slope grid, the lens positions and the per-cell, per-capture values to output2.txt,
// with the same directory and open handling as dumpRatioGrid.
void DualPdAlgo::dumpSlopeGrid(const uint8_t* perCap) {
  char path[512];
  if (platform_storage_path("/sdcard/pd_cali_data", path, sizeof(path)) != 0 ||
      (mkdir(path, 0777) != 0 && errno != EEXIST)) {
    PD_LOGA("create /sdcard/pd_cali_data fail.");
  }
  char file[512];
  FILE* fp = nullptr;
  if (platform_storage_path("/sdcard/pd_cali_data/output2.txt", file, sizeof(file)) == 0) fp = fopen(file, "w");
  if (fp == nullptr) {
    PD_LOGA("open /sdcard/pd_cali_data/output2.txt fail.");
    return;
  }
  const int cols = m_i4SlopeGridX, rows = m_i4SlopeGridY, n = cols * rows, cap = m_i4SlopeCapNum;
  fprintf(fp, "gridx=%d,gridy=%d,num=%d,infocus=%d\n", cols, rows, cap, m_i4InFocusPos);
  for (int i = 0; i < n; ++i) fprintf(fp, (i % cols == cols - 1) ? "%f,\n" : "%f,", static_cast<double>(m_fSlope[i]));
  fprintf(fp, "\n");
  for (int i = 0; i < cap; ++i) fprintf(fp, "%d,", m_i4CapLensPos[i]);
  fprintf(fp, "\n");
  for (int cell = 0; cell < n; ++cell) {
    // Each per-capture byte maps to byte × 0.25 − 30, so 0 gives −30.0 and 120 gives 0.0.
    for (int i = 0; i < cap; ++i) fprintf(fp, "%f,", perCap[cell * cap + i] * 0.25 - 30.0);
    fprintf(fp, "\n");
  }
  fclose(fp);
}

// ---------------------------------------------------------------------------
// Block configuration

void DualPdAlgo::StoreProperties() {
  // PD buffer size in samples is the TG raw size over the PD bin factor; 4000 wide with factor 2
  // gives 2000.
  m_i4PDBufWidth = Div(m_rPDConfig.i4RawWidth, m_rPDConfig.i4PDBinFactorX);
  m_i4PDBufHeight = Div(m_rPDConfig.i4RawHeight, m_rPDConfig.i4PDBinFactorY);
}

// Fills m_i4SlopeCentreX and m_i4SlopeCentreY with the centre of each slope cell, in full-raw
// coordinates divided by the sensor binning.
void DualPdAlgo::computeCentres() {
  auto axis = [](int32_t* centre, int G, int F, int b, int s) {
    // A grid outside 1..8 leaves the centres unchanged, matching the 8-cell limit parseSlope
    // enforces.
    if (G < 1 || G > 8) return;
    int32_t t[9];
    const int cell = Div(F, G);
    // Edge k is k·F/G rounded to the nearest multiple of the bin b, then divided by the sensor
    // binning s; F = 4000, G = 4, b = 2, s = 1 gives edges 0, 1000, 2000, 3000, 4000 and centres
    // 500, 1500, 2500, 3500.
    for (int k = 0; k <= G; ++k) t[k] = Div(static_cast<int64_t>(Div(b / 2 + static_cast<int64_t>(k) * cell, b)) * b, s);
    // Midpoint rounded up: edges 0 and 1001 give 501.
    for (int k = 0; k < G; ++k) centre[k] = (t[k] + t[k + 1] + 1) / 2;
  };
  axis(m_i4SlopeCentreX, m_i4SlopeGridX, m_rPDConfig.i4FullRawWidth, m_rPDConfig.i4PDBinFactorX, m_i4SensorBinX);
  axis(m_i4SlopeCentreY, m_i4SlopeGridY, m_rPDConfig.i4FullRawHeight, m_rPDConfig.i4PDBinFactorY, m_i4SensorBinY);
}

// Order matters: sensor binning first for computeCentres, buffer size next for genPdRatioFullMap,
// then centres and ratio map, both built from grids initPD must already have parsed. It returns 0
// whatever genPdRatioFullMap returns.
int32_t DualPdAlgo::setPDBlockInfo(PD_CONFIG_T& cfg) {
  m_rPDConfig = cfg;
  const PD_CONFIG_T& c = m_rPDConfig;
  PD_LOGA("[setPDBlockInfo] full raw size = (%d, %d)\n", c.i4FullRawWidth, c.i4FullRawHeight);
  PD_LOGA("[setPDBlockInfo] tg raw size = (%d, %d), raw bits = %d\n", c.i4RawWidth, c.i4RawHeight, c.i4RawBits);
  PD_LOGA("[setPDBlockInfo] pd buf size = (%d, %d), pd buf bits = %d\n", c.i4PDBufStride, c.i4PDBufHeight,
          c.i4PDBufBits);
  PD_LOGA("[setPDBlockInfo] pd buf binning size = (%d, %d), pd buf fmt = %d\n", c.i4PDBinFactorX, c.i4PDBinFactorY,
          c.i4PDBufFmt);
  // Sensor binning is full size over TG size, raised to 1 when the quotient is 0 so later
  // divisions by it never divide by zero; 4000 over 4000 gives 1.
  m_i4SensorBinY = Div(c.i4FullRawHeight, c.i4RawHeight);
  if (m_i4SensorBinY == 0) m_i4SensorBinY = 1;
  m_i4SensorBinX = Div(c.i4FullRawWidth, c.i4RawWidth);
  if (m_i4SensorBinX == 0) m_i4SensorBinX = 1;
  StoreProperties();
  computeCentres();
  genPdRatioFullMap();
  return 0;
}

// Expands the calibrated ratio grid to one fixed-point value per PD buffer sample (1024 means
// 1.0), which compPdRatio multiplies into the R samples. Any old map is freed first; with no
// buffer size or no grid it returns 0 without a map, and compPdRatio then does nothing.
int32_t DualPdAlgo::genPdRatioFullMap() {
  free(m_pi4RatioMap);
  m_pi4RatioMap = nullptr;
  const int W = m_i4PDBufWidth, H = m_i4PDBufHeight, gx = m_i4RatioGridX, gy = m_i4RatioGridY;
  if (W < 1 || H < 1 || gx < 1 || gy < 1) return 0;
  // The 2^25-entry cap (128 MiB of int32) is checked in 64 bits before allocating, so W·H cannot
  // overflow the allocation size.
  if (static_cast<int64_t>(W) * H > kMaxRatioMap) {
    PD_ERR("[genPdRatioFullMap] PD buffer %d x %d is larger than the ratio map allows\n", W, H);
    return PD_E_FAIL;
  }
  m_pi4RatioMap = static_cast<int32_t*>(malloc(sizeof(int32_t) * static_cast<size_t>(W) * H));
  if (m_pi4RatioMap == nullptr) {
    PD_ERR("[genPdRatioFullMap] no memory for a %d x %d ratio map\n", W, H);
    return PD_E_FAIL;
  }
  // Cell size rounded to nearest: 2000 wide with 8 cells gives (2000 + 4) / 8 = 250.
  const int cw = (W + gx / 2) / gx, ch = (H + gy / 2) / gy;
  const float* R = m_fRatio;
  for (int y = 0; y < H; ++y) {
    // Positions are shifted back by half a cell so each grid value sits at its cell centre;
    // anything before the first centre clamps to cell 0. With cw = 250 and x = 500, u = 375, c0 =
    // 1, c1 = 2 and fx = 1.5, giving half of each neighbour.
    const int v = std::max(y - ch / 2, 0);
    const int r0 = std::min(Div(v, ch), gy - 1), r1 = std::min(Div(v + ch - 1, ch), gy - 1);
    const float fy = FDiv(static_cast<float>(v), static_cast<float>(ch));
    for (int x = 0; x < W; ++x) {
      const int u = std::max(x - cw / 2, 0);
      const int c0 = std::min(Div(u, cw), gx - 1), c1 = std::min(Div(u + cw - 1, cw), gx - 1);
      const float fx = FDiv(static_cast<float>(u), static_cast<float>(cw));
      // When both neighbour columns are the same, at an exact centre or clamped at the last
      // column, the grid value is used directly; otherwise it weights by (c1 − fx) and (fx − c0).
      auto horiz = [&](int r) { return c0 == c1 ? R[r * gx + c0] : (c1 - fx) * R[r * gx + c0] + (fx - c0) * R[r * gx + c1]; };
      const float val = r0 == r1 ? horiz(r0) : (r1 - fy) * horiz(r0) + (fy - r0) * horiz(r1);
      // Stored as ratio × 1024, truncated toward zero.
      m_pi4RatioMap[static_cast<size_t>(y) * W + x] = static_cast<int32_t>(val * 1024.0f);
    }
  }
  return 0;
}

// Mirrors the window inside the PD buffer: orientation 1 flips it horizontally, 2 vertically, 3
// both, and any other value leaves it as is; 2000 wide with x = 100 and w = 200 gives x = 1700.
int32_t DualPdAlgo::rotatePDWin(PD_AREA_T& a) {
  if (m_eOrientation == 1 || m_eOrientation == 3)
    a.i4X = SaturatingCast<int32_t>(static_cast<int64_t>(m_i4PDBufWidth) - a.i4X - a.i4W);
  if (m_eOrientation == 2 || m_eOrientation == 3)
    a.i4Y = SaturatingCast<int32_t>(static_cast<int64_t>(m_i4PDBufHeight) - a.i4Y - a.i4H);
  return 0;
}

// ---------------------------------------------------------------------------
// Extraction

int32_t DualPdAlgo::alignPDWin(PD_AREA_T& pdWin, PD_AREA_T& afWin) {
  // Snaps the AF window to the PD bin grid: left and top round to the nearest bin multiple, right
  // and bottom are clipped to the TG raw size and then rounded; bin 2 with x = 101 and w = 300
  // gives x = 102, right 402 and w = 300.
  const PD_CONFIG_T& c = m_rPDConfig;
  const int bx = c.i4PDBinFactorX, by = c.i4PDBinFactorY;
  auto snap = [](int64_t v, int b) -> int64_t { return static_cast<int64_t>(b) * Div(v + b / 2, b); };
  const int64_t x = snap(afWin.i4X, bx), y = snap(afWin.i4Y, by);
  const int64_t right = snap(std::min<int64_t>(static_cast<int64_t>(afWin.i4X) + afWin.i4W, c.i4RawWidth), bx);
  const int64_t bottom = snap(std::min<int64_t>(static_cast<int64_t>(afWin.i4Y) + afWin.i4H, c.i4RawHeight), by);
  pdWin.i4X = SaturatingCast<int32_t>(x);
  pdWin.i4Y = SaturatingCast<int32_t>(y);
  pdWin.i4W = SaturatingCast<int32_t>(right - x);
  pdWin.i4H = SaturatingCast<int32_t>(bottom - y);
  pdWin.i4Type = afWin.i4Type;
  PD_LOGD(s_i4LogEn, "[aPDWin] AF win = (%d, %d, %d, %d), PD win = (%d, %d, %d, %d)\n", afWin.i4X, afWin.i4Y,
          afWin.i4W, afWin.i4H, pdWin.i4X, pdWin.i4Y, pdWin.i4W, pdWin.i4H);
  return 0;
}

// Face windows (type 3) and touch windows (type 1) with their size switch on take the window's own
// size clamped between the tuned minimum and maximum; every other window takes the tuned focus
// size. The block is then centred on the window and clamped into the buffer.
int32_t DualPdAlgo::getPDBlock(PD_AREA_T& pdWin, PD_AREA_T& block) {
  const PD_CONFIG_T& c = m_rPDConfig;
  const int bx = c.i4PDBinFactorX, by = c.i4PDBinFactorY;
  const int nW = Div(pdWin.i4W, bx), nH = Div(pdWin.i4H, by);
  block.i4Type = pdWin.i4Type;
  const int32_t* lim = nullptr;
  // Touch is tested second, but the types differ, so at most one limit table applies.
  if (pdWin.i4Type == 3 && m_i4FaceBlkSzEn == 1) lim = m_i4FaceBlk;
  if (pdWin.i4Type == 1 && m_i4TouchBlkSzEn == 1) lim = m_i4TouchBlk;
  int W, H;
  if (lim != nullptr) {
    H = std::min(std::max(nH, Div(lim[1], m_i4SensorBinY)), Div(lim[3], m_i4SensorBinY));
    // Height rounds down to a multiple of m_i4DZFctr when that is at least 1; 37 with factor 4
    // gives 36.
    if (m_i4DZFctr >= 1) H = (H / m_i4DZFctr) * m_i4DZFctr;
    W = std::min(std::max(nW, Div(lim[0], m_i4SensorBinX)), Div(lim[2], m_i4SensorBinX));
  } else {
    W = Div(m_tuningData.i4FocusPDSizeX, m_i4SensorBinX);
    H = Div(m_tuningData.i4FocusPDSizeY, m_i4SensorBinY);
  }
  // Centring adds half the size difference to the window origin in samples; a 150-sample window
  // holding an 80-sample block starts the block 35 samples in.
  const int64_t x = Div(pdWin.i4X, bx) + Div(static_cast<int64_t>(nW) - W, 2);
  const int64_t y = Div(pdWin.i4Y, by) + Div(static_cast<int64_t>(nH) - H, 2);
  // Clamped to [0, buffer size − block size]; when the block is larger than the buffer the maximum
  // lifts the start to 0, and the block runs past the far edge.
  block.i4X = SaturatingCast<int32_t>(
      std::max<int64_t>(std::min<int64_t>(x, static_cast<int64_t>(m_i4PDBufWidth) - W), 0));
  block.i4Y = SaturatingCast<int32_t>(
      std::max<int64_t>(std::min<int64_t>(y, static_cast<int64_t>(m_i4PDBufHeight) - H), 0));
  block.i4W = W;
  block.i4H = H;
  PD_LOGD(s_i4LogEn, "[gPDBlock] PD block = (%d, %d, %d, %d), Type = %d (AP:%d,FD:%d)\n", block.i4X, block.i4Y,
          block.i4W, block.i4H, block.i4Type, 1, 3);
  return 0;
}

size_t DualPdAlgo::pdBufBytes() const {
  // Gives 0 when stride or height is not positive, which makes every bounded read in
  // extractPDPixel return 0.
  if (m_rPDConfig.i4PDBufStride < 1 || m_rPDConfig.i4PDBufHeight < 1) return 0;
  return static_cast<size_t>(m_rPDConfig.i4PDBufStride) * static_cast<size_t>(m_rPDConfig.i4PDBufHeight);
}

// Allocates L and R and fills them by buffer format: 0 interleaves 16-bit R and L words; 1 keeps
// an R plane with the L plane one buffer height lower; 2 and 3 are packed 10-bit with R and L as
// neighbouring pixels; 4 uses one 5-byte group per sample. handlePD later frees both arrays.
int32_t DualPdAlgo::extractPDPixel(void* src, PD_AREA_T& whole, unsigned short** L, unsigned short** R) {
  const PD_CONFIG_T& c = m_rPDConfig;
  // Only as much of the block as the PD buffer holds is read.
  PD_AREA_T block = ImagePart(whole, m_i4PDBufWidth, m_i4PDBufHeight);
  const int w = block.i4W, h = block.i4H;
  if (!AllocSamplePair(L, R, static_cast<size_t>(w) * h)) {
    PD_ERR("[extractPDPixel] no memory for %d x %d samples\n", w, h);
    return PD_E_FAIL;
  }
  const uint8_t* buf = static_cast<const uint8_t*>(src);
  const size_t bytes = pdBufBytes();
  const int64_t stride = c.i4PDBufStride;
  // Reads outside the buffer the configuration describes give 0.
  auto word = [&](int64_t off) -> uint16_t {
    // A word is read only when both of its bytes lie inside the buffer, so off + 2 must not exceed
    // bytes.
    if (off < 0 || static_cast<size_t>(off) + 2 > bytes) return 0;
    return static_cast<uint16_t>(buf[off] | (buf[off + 1] << 8));
  };
  // Whole lines inside the buffer in the 16-bit layouts are read without a
  // check per sample.
  auto inside = [&](int64_t first, int64_t last) { return first >= 0 && last >= first && static_cast<size_t>(last) + 2 <= bytes; };
  const int64_t x0 = block.i4X, x1 = static_cast<int64_t>(block.i4X) + w - 1;
  for (int k = 0; k < h; ++k) {
    const int64_t line = static_cast<int64_t>(block.i4Y) + k;
    uint16_t* __restrict outR = *R + static_cast<size_t>(k) * w;
    uint16_t* __restrict outL = *L + static_cast<size_t>(k) * w;
    // Format 0 fast path: a row of w samples spans 4w bytes from 4·x0, and the check covers the
    // last sample's L word at 4·x1 + 2.
    if (w > 0 && c.i4PDBufFmt == 0 && inside(line * stride + 4 * x0, line * stride + 4 * x1 + 2)) {
      const uint8_t* p = buf + line * stride + 4 * x0;
      for (int j = 0; j < w; ++j) {
        outR[j] = static_cast<uint16_t>(p[4 * j] | (p[4 * j + 1] << 8));
        outL[j] = static_cast<uint16_t>(p[4 * j + 2] | (p[4 * j + 3] << 8));
      }
      continue;
    }
    // Format 1 fast path needs the line inside both planes, the L plane lying m_i4PDBufHeight
    // lines below the R line.
    if (w > 0 && c.i4PDBufFmt == 1 && inside(line * stride + 2 * x0, line * stride + 2 * x1) &&
        inside((line + m_i4PDBufHeight) * stride + 2 * x0, (line + m_i4PDBufHeight) * stride + 2 * x1)) {
      const uint8_t* pr = buf + line * stride + 2 * x0;
      const uint8_t* pl = buf + (line + m_i4PDBufHeight) * stride + 2 * x0;
      for (int j = 0; j < w; ++j) {
        outR[j] = static_cast<uint16_t>(pr[2 * j] | (pr[2 * j + 1] << 8));
        outL[j] = static_cast<uint16_t>(pl[2 * j] | (pl[2 * j + 1] << 8));
      }
      continue;
    }
    // Slow path with a bounds check per sample; it serves formats 2 to 4, lines only partly inside
    // the buffer, and unknown formats, which give zeros.
    for (int j = 0; j < w; ++j) {
      const int64_t x = static_cast<int64_t>(block.i4X) + j;
      uint16_t r = 0, l = 0;
      switch (c.i4PDBufFmt) {
        case 0:
          r = word(line * stride + 4 * x);
          l = word(line * stride + 4 * x + 2);
          break;
        case 1:
          r = word(line * stride + 2 * x);
          l = word((line + m_i4PDBufHeight) * stride + 2 * x);
          break;
        case 2:
        case 3: {
          // Sample x takes packed pixels 2x (R) and 2x + 1 (L); a line of stride bytes holds
          // 2·stride/5 samples. For x = 3 both pixels 6 and 7 sit in group 1, bytes 5 to 9.
          if (line >= m_i4PDBufHeight || x >= 2 * stride / 5 || line < 0 || x < 0) break;
          const int64_t group = (2 * x) / 4;
          // The whole 5-byte group of this line has to lie inside the buffer.
          if (static_cast<size_t>(line * stride + group * 5 + 5) > bytes) break;
          r = Raw10Pixel(buf + line * stride, 2 * x);
          l = Raw10Pixel(buf + line * stride, 2 * x + 1);
          break;
        }
        case 4: {
          if (x < 0 || x >= m_i4PDBufWidth || line < 0) break;
          const int64_t off = line * stride + 5 * x;
          if (static_cast<size_t>(off + 5) > bytes) break;
          const uint8_t* g = buf + off;
          // Format 4: the high bits of R are byte 0 and of L byte 1, their low bits are bits 0–1
          // and 2–3 of byte 4.
          r = static_cast<uint16_t>((g[0] << 2) + (g[4] & 3));
          l = static_cast<uint16_t>((g[1] << 2) + ((g[4] >> 2) & 3));
          break;
        }
        default:
          break;
      }
      (*R)[static_cast<size_t>(k) * w + j] = r;
      (*L)[static_cast<size_t>(k) * w + j] = l;
    }
  }
  // Dumping happens after filling and before rotatePDInfo, so dumped samples keep the buffer's
  // orientation.
  dumpExtraction(buf, block, *L, *R);
  return 0;
}

// Two separate dumps: the raw PD buffer when "dump.pd.enable" is set, a property read on every
// call; and, under the calibration switch, the L and R samples and the buffer in a directory named
// after the block.
void DualPdAlgo::dumpExtraction(const uint8_t* buf, PD_AREA_T& block, const uint16_t* L, const uint16_t* R) {
  const PD_CONFIG_T& c = m_rPDConfig;
  if (property_get_int("dump.pd.enable", 0) != 0) {
    WriteRaw("/sdcard/pd_vc.raw", buf, std::min(kRawDumpBytes, pdBufBytes()));
  }
  if (s_i4CaliDumpEn == 0) return;
  const int bx = c.i4PDBinFactorX, by = c.i4PDBinFactorY;
  const int w = std::max(block.i4W, 0), h = std::max(block.i4H, 0);
  char dir[128];
  // Block coordinates are scaled back by the bin factors, so block (450, 600) with factors 2 and 1
  // gives ROI_900_600_....
  snprintf(dir, sizeof(dir), "/sdcard/ROI_%d_%d_%d_%d", block.i4X * bx, block.i4Y * by, block.i4W * bx,
           block.i4H * by);
  char mapped[512];
  int rc = platform_storage_path(dir, mapped, sizeof(mapped));
  if (rc == 0) rc = mkdir(mapped, 0777);
  // Files are written only when the path maps and mkdir reports success.
  if (rc != 0) {
    PD_LOGD(s_i4LogEn, "[extractPDPixel] fail to mkdir %s/ (%d)", dir, rc);
  } else {
    char name[256];
    snprintf(name, sizeof(name), "%s/step%02d_imR_%d_%d.raw", dir, s_i4DumpStep, w, h);
    WriteRaw(name, R, sizeof(uint16_t) * w * h);
    snprintf(name, sizeof(name), "%s/step%02d_imL_%d_%d.raw", dir, s_i4DumpStep, w, h);
    WriteRaw(name, L, sizeof(uint16_t) * w * h);
    snprintf(name, sizeof(name), "%s/step%02d_im_%d_%d.raw", dir, s_i4DumpStep, c.i4PDBufStride / 2,
             m_i4PDBufHeight);
    const size_t words = static_cast<size_t>(std::max(c.i4PDBufStride / 2, 0)) * std::max(m_i4PDBufHeight, 0);
    WriteRaw(name, buf, std::min(words * 2, pdBufBytes()));
  }
  // The step number advances whenever the calibration dump is on, whether or not files were
  // written.
  ++s_i4DumpStep;
  PD_LOGD(s_i4LogEn, "[extractPDPixel] dump data");
}

// Flips the sample arrays in place to match the orientation, then mirrors the block itself with
// rotatePDWin; orientation 0, null arrays or an empty block change nothing.
int32_t DualPdAlgo::rotatePDInfo(PD_AREA_T& block, unsigned short* L, unsigned short* R) {
  const int o = m_eOrientation;
  if (o == 0 || L == nullptr || R == nullptr || block.i4W < 1 || block.i4H < 1) return 0;
  // The samples cover the part of the block inside the PD buffer.
  const PD_AREA_T part = ImagePart(block, m_i4PDBufWidth, m_i4PDBufHeight);
  const int w = part.i4W, h = part.i4H;
  for (unsigned short* a : {L, R}) {
    if (o == 1 || o == 3) {
      for (int k = 0; k < h; ++k) std::reverse(a + static_cast<size_t>(k) * w, a + static_cast<size_t>(k + 1) * w);
    }
    if (o == 2 || o == 3) {
      // Swapping row k with row h − 1 − k for k < h / 2 flips vertically; the middle row of an odd
      // height stays.
      for (int k = 0; k < h / 2; ++k)
        std::swap_ranges(a + static_cast<size_t>(k) * w, a + static_cast<size_t>(k + 1) * w,
                         a + static_cast<size_t>(h - 1 - k) * w);
    }
  }
  rotatePDWin(block);
  return 0;
}

// Per-frame entry: checks the AF window, aligns it, picks the block, extracts and orients the
// samples. out is written only on success, and its arrays must then be handed to handlePD, which
// frees them.
int32_t DualPdAlgo::extractPD(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& out) {
  if (in.pPDBuf == nullptr) {
    PD_ERR("[extractPD] PD buffer is null");
    return PD_E_FAIL;
  }
  const PD_AREA_T& w = in.rAFWin;
  const PD_CONFIG_T& c = m_rPDConfig;
  // The window must be non-empty and lie wholly within the TG raw image; the 64-bit sums keep x +
  // w from overflowing. x = 3900 with w = 200 in a 4000-wide image fails.
  if (w.i4W < 1 || w.i4H < 1 || w.i4X < 0 || w.i4Y < 0 || w.i4X >= c.i4RawWidth || w.i4Y >= c.i4RawHeight ||
      static_cast<int64_t>(w.i4X) + w.i4W > c.i4RawWidth || static_cast<int64_t>(w.i4Y) + w.i4H > c.i4RawHeight) {
    PD_ERR("[extractPD] AF Win x:%d, y:%d, w:%d, h:%d is wrong", w.i4X, w.i4Y, w.i4W, w.i4H);
    return PD_E_FAIL;
  }
  PD_AREA_T pdWin = {}, block = {};
  alignPDWin(pdWin, in.rAFWin);
  getPDBlock(pdWin, block);
  uint16_t *L = nullptr, *R = nullptr;
  if (extractPDPixel(in.pPDBuf, block, &L, &R) != 0) return PD_E_FAIL;
  rotatePDInfo(block, L, R);
  // rPDArea is the aligned window before any rotation; rPDBlock is the block after rotatePDInfo.
  out.rPDArea = pdWin;
  out.pu2LData = L;
  out.pu2RData = R;
  out.rPDBlock = block;
  return 0;
}

// ---------------------------------------------------------------------------
// Per-window processing

PD_DBG_EXIF_T* DualPdAlgo::exifEntry() const {
  // The shared count picks a ring entry modulo its size, and a negative remainder is moved into
  // range, so −1 gives the last entry.
  int idx = gDPdDbgExifDataCnt % PD_DBG_EXIF_ENTRY_NUM;
  if (idx < 0) idx += PD_DBG_EXIF_ENTRY_NUM;
  return &gDPdDbgExifData[idx];
}

// Handles one extracted window: checks, applies the ratio map to R, then runs the 2-D search when
// m_i4KenrEn is 1 and the 1-D path otherwise, fills out, frees the samples and advances the debug
// count. Early failures return before the samples are freed.
int32_t DualPdAlgo::handlePD(PD_INPUT_T& in, PD_OUTPUT_T& out) {
  PD_AREA_T area = in.rPDArea;
  PD_AREA_T block = in.rPDBlock;
  if (in.pu2LData == nullptr || in.pu2RData == nullptr) {
    PD_ERR("[handlePD] Extracted PD is null");
    return PD_E_FAIL;
  }
  const PD_CONFIG_T& c = m_rPDConfig;
  // The area must be non-empty, start inside the TG raw image, and be narrower and shorter than
  // it.
  if (area.i4W < 1 || area.i4W >= c.i4RawWidth || area.i4H < 1 || area.i4H >= c.i4RawHeight || area.i4X < 0 ||
      area.i4X >= c.i4RawWidth || area.i4Y < 0 || area.i4Y >= c.i4RawHeight) {
    PD_ERR("[handlePD] PD Win x:%d, y:%d, w:%d, h:%d is wrong", area.i4X, area.i4Y, area.i4W, area.i4H);
    return PD_E_FAIL;
  }
  // The unsigned cast makes negative positions fail too, so only 0..1023 pass.
  if (static_cast<uint32_t>(in.i4CurLensPos) >= 1024u) {
    PD_ERR("[handlePD] Current Lens pos. %d is out of range", in.i4CurLensPos);
    return PD_E_FAIL;
  }
  const size_t have = std::min(SampleCount(in.pu2LData), SampleCount(in.pu2RData));
  // The block must fit in the shorter of the two sample arrays as SampleCount reports them.
  if (block.i4W < 1 || block.i4H < 1 || static_cast<size_t>(block.i4W) * static_cast<size_t>(block.i4H) > have) {
    PD_ERR("[handlePD] PD samples (%d) do not hold the %d x %d block", static_cast<int>(have), block.i4W, block.i4H);
    return PD_E_FAIL;
  }
  int sVar = 0, satCnt = 0;
  // Block statistics are gathered only for the 1-D path; the 2-D path takes its saturation counts
  // from countStrangePair.
  if (m_i4KenrEn != 1) evalPDBlock(block, in.pu2LData, in.pu2RData, in.i4Gain, &sVar, &satCnt);
  // Ratio correction changes only R, and runs before either search, so both searches see the
  // corrected R.
  compPdRatio(area, block, in.pu2RData);
  if (m_i4KenrEn == 1) {
    runTwoDim(area, block, in, out);
  } else {
    uint32_t *vecL = nullptr, *vecR = nullptr;
    int n = 0;
    float pd = 0.0f, corr = 0.0f, corrVar = 0.0f;
    // When sumPD fails, calPD is skipped and pd, corr and corrVar stay 0; the free calls below
    // then get whatever sumPD left in the pointers.
    if (sumPD(&vecL, &vecR, &n, block, in.pu2LData, in.pu2RData) == 0) calPD(vecL, vecR, n, &pd, &corr, &corrVar);
    // The 1-D path passes the aligned area to calFocusLensPos, while the 2-D path passes the
    // block; the slope is taken at the centre of whichever rectangle is given.
    out.i4FocusLensPos = calFocusLensPos(area, pd, in.i4CurLensPos);
    out.i4ConfidenceLevel = calConfidenceLevel(corr, corrVar, sVar, satCnt);
    out.fPdValue = pd;
    free(vecL);
    free(vecR);
  }
  FreeSamples(in.pu2LData);
  FreeSamples(in.pu2RData);
  in.pu2LData = in.pu2RData = nullptr;
  // Moves the shared count on so the next window's record goes into the next ring entry.
  gDPdDbgExifDataCnt = NextExifCount(gDPdDbgExifDataCnt);
  return 0;
}

// Clamps the search limits into members, counts odd pairs, sums groups per side, takes the
// gradient from the L sums, up-samples the sums by m_i4UpSmplFctr into one work buffer, and
// searches within the range from calSrchRng. Confidence is 0 unless the search returns PD_S_OK.
int32_t DualPdAlgo::runTwoDim(PD_AREA_T&, PD_AREA_T& block, PD_INPUT_T& in, PD_OUTPUT_T& out) {
  m_i4SearchLow = Clamp(in.i4SearchLow, 0, 1023);
  m_i4SearchHigh = Clamp(in.i4SearchHigh, 0, 1023);
  int percent = 0, over = 0;
  countStrangePair(in.pu2LData, in.pu2RData, block, in.i4Gain, &percent, &over);
  int *sumL = nullptr, *sumR = nullptr;
  sumPDData(&sumL, in.pu2LData, block);
  sumPDData(&sumR, in.pu2RData, block);
  int grad = 0;
  calGrad(sumL, block, grad);
  const int m = std::max(m_i4UpSmplFctr, 1), n = block.i4W, rows = std::max(m_i4GroupNum, 1);
  // Each side takes m·n·rows cells; ur starts right after ul, so the work buffer has to hold
  // 2·cells.
  const size_t cells = static_cast<size_t>(m) * n * rows;
  uint32_t* ul = GroupRowsWork(cells);
  uint32_t* ur = ul != nullptr ? ul + cells : nullptr;
  float pd = 0.0f, corr = 0.0f, corrVar = 0.0f, range = 0.0f;
  int32_t status = PD_E_FAIL;
  if (ul != nullptr && sumL != nullptr && sumR != nullptr) {
    // With factor 1 the group sums are copied into the work buffer unchanged.
    if (m == 1) {
      for (size_t i = 0; i < cells; ++i) {
        ul[i] = static_cast<uint32_t>(sumL[i]);
        ur[i] = static_cast<uint32_t>(sumR[i]);
      }
    } else {
      interpPDLineUpSample(ul, m * n, reinterpret_cast<unsigned int*>(sumL), n, rows, m);
      interpPDLineUpSample(ur, m * n, reinterpret_cast<unsigned int*>(sumR), n, rows, m);
    }
    // These defaults are handed to calSrchRng, which sets the range from the slope and lens
    // position.
    int lo = -20, hi = 20;
    calSrchRng(block, in.i4CurLensPos, lo, hi);
    status = calPD2D(ul, ur, block, lo, hi, pd, corr, corrVar, range);
  }
  out.i4FocusLensPos = calFocusLensPos(block, pd, in.i4CurLensPos);
  int satPercent = 0;
  const int conf = calConf(corrVar, grad, range, over, block, satPercent);
  // A failed search still fills the lens position from pd, which stays 0 unless calPD2D set it.
  out.i4ConfidenceLevel = status == PD_S_OK ? conf : 0;
  out.i4SatPercent = satPercent;
  out.fPdValue = pd;
  out.i4StrangePairCnt = percent;
  free(sumL);
  free(sumR);
  return 0;
}

namespace {
// Over-level threshold of a sample at `bits` bits for the sensor gain.
int32_t OverLevel(int32_t satLevel, int32_t bits, int32_t gain) {
  // Half the saturation level, scaled from 8 bits to bits, times gain/1024, capped at 1023 scaled
  // to bits; level 250, 10 bits and gain 2048 give (125 << 2)·2048 >> 10 = 1000, under the cap of
  // 1023.
  const int64_t a = (static_cast<int64_t>(Shl(satLevel >> 1, bits - 8)) * gain) >> 10;
  return SaturatingCast<int32_t>(std::min<int64_t>(a, Shl(1023, bits - 10)));
}
}  // namespace

// Sums L by column for the gradient statistics, counts samples where either side reaches the over
// level and pairs whose sum reaches the saturation level, then writes block and statistics into
// the current debug record; only the over count goes out as satCnt.
int32_t DualPdAlgo::evalPDBlock(PD_AREA_T& block, unsigned short* L, unsigned short* R, int gain, int* sVar,
                                int* satCnt) {
  const int w = std::max(block.i4W, 0), h = std::max(block.i4H, 0);
  const int32_t bits = m_rPDConfig.i4PDBufBits;
  const bool inside = static_cast<size_t>(w) * h <= std::min(SampleCount(L), SampleCount(R));
  // One spare column entry beyond w.
  std::vector<int64_t> col(static_cast<size_t>(w) + 1, 0);
  const int32_t over = OverLevel(m_tuningData.i4SaturateLevel, bits, gain);
  const int32_t sat = Shl(m_tuningData.i4SaturateLevel, bits - 8);
  int overCnt = 0, satCnt2 = 0;
  int32_t gMean = 0, var = 0;
  // When the arrays cannot hold the block, the counts and the variance stay 0.
  if (inside) {
    for (int k = 0; k < h; ++k) {
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(k) * w + x;
        col[x] += L[i];
        if (L[i] >= over || R[i] >= over) ++overCnt;
        // The pair sum is compared with the saturation level scaled to the buffer bits; 250 at 10
        // bits gives 1000.
        if (L[i] + R[i] >= sat) ++satCnt2;
      }
    }
    ProfileGradients(col.data(), w, gMean, var, nullptr, 0);
  }
  PD_LOGD(s_i4LogEn, "[evalPDBlock] over %d sat %d gain %d overCnt %d satCnt %d", over, sat, gain, overCnt, satCnt2);
  if (sVar != nullptr) *sVar = var;
  if (satCnt != nullptr) *satCnt = overCnt;
  PD_DBG_EXIF_T* e = exifEntry();
  e->i4BlkX = block.i4X;
  e->i4BlkY = block.i4Y;
  e->i4BlkW = block.i4W;
  e->i4BlkH = block.i4H;
  e->i4SignalVar = var;
  e->i4GradMean = var;
  e->i4SatCnt = overCnt;
  PD_LOGD(s_i4LogEn, "[evalPDBlock] PD block = (%d, %d, %d, %d), Signal var. = %d, Sat cnt. = %d\n", block.i4X,
          block.i4Y, block.i4W, block.i4H, var, overCnt);
  return 0;
}

// Multiplies each R sample by the map value at its buffer position, 1024 meaning 1.0, and clamps
// to the buffer bit depth; map 1126 with R = 500 gives 549.
int32_t DualPdAlgo::compPdRatio(PD_AREA_T&, PD_AREA_T& block, unsigned short* R) {
  if (m_pi4RatioMap == nullptr || R == nullptr) return 0;
  const int w = block.i4W, h = block.i4H;
  const int32_t maxv = Shl(1, m_rPDConfig.i4PDBufBits) - 1;
  const size_t count = SampleCount(R);
  // Per row only the columns inside the ratio map and the sample array are
  // touched; the loop over them has no further checks.
  const int64_t bx = block.i4X;
  // xs skips columns left of the buffer and xe stops at its right edge; with bx = −5 the first
  // five columns are skipped.
  const int xs = static_cast<int>(std::min<int64_t>(w, std::max<int64_t>(0, -bx)));
  const int xe = static_cast<int>(std::min<int64_t>(w, m_i4PDBufWidth - bx));
  for (int r = 0; r < h; ++r) {
    const int64_t y = static_cast<int64_t>(block.i4Y) + r;
    if (y < 0 || y >= m_i4PDBufHeight) continue;
    const size_t rowStart = static_cast<size_t>(r) * w;
    // Rows past the end of the samples end the loop, and end shortens the last row if needed.
    if (rowStart >= count) break;
    const int end = static_cast<int>(std::min<int64_t>(xe, static_cast<int64_t>(count - rowStart)));
    const int32_t* __restrict map = m_pi4RatioMap + static_cast<size_t>(y) * m_i4PDBufWidth;
    uint16_t* __restrict row = R + rowStart;
    for (int x = xs; x < end; ++x) {
      const int32_t v = (map[bx + x] * static_cast<int32_t>(row[x])) >> 10;
      row[x] = static_cast<uint16_t>(std::max(0, std::min(v, maxv)));
    }
  }
  return 0;
}

// The same half-cell-shifted bilinear lookup as genPdRatioFullMap, for one point and as a plain
// ratio; 0 when no grid was parsed.
float DualPdAlgo::interpRatio(int x, int y) {
  const int gx = m_i4RatioGridX, gy = m_i4RatioGridY;
  if (gx < 1 || gy < 1) return 0.0f;
  const int cellH = Div(m_i4PDBufHeight + gy / 2, gy), cellW = Div(m_i4PDBufWidth + gx / 2, gx);
  const int v = std::max(0, y - cellH / 2), u = std::max(0, x - cellW / 2);
  const int i0 = std::min(Div(v, cellH), gy - 1), i1 = std::min(Div(v + cellH - 1, cellH), gy - 1);
  const int j0 = std::min(Div(u, cellW), gx - 1), j1 = std::min(Div(u + cellW - 1, cellW), gx - 1);
  const float fu = FDiv(static_cast<float>(u), static_cast<float>(cellW));
  const float fv = FDiv(static_cast<float>(v), static_cast<float>(cellH));
  auto row = [&](int i) {
    const float* g = m_fRatio + i * gx;
    return j0 == j1 ? g[j0] : (j1 - fu) * g[j0] + (fu - j0) * g[j1];
  };
  return i0 == i1 ? row(i0) : (i1 - fv) * row(i0) + (fv - i0) * row(i1);
}

int32_t DualPdAlgo::interpVec(unsigned int* out, int outLen, unsigned int* in, int inLen) {
  return interpVecImpl(out, outLen, in, inLen);
}

// Sums each column of L and R over the block rows and stretches the sums to bin factor X times as
// many entries with interpVec; the vectors are allocated here and the caller frees them. If the
// arrays are too short the sums stay 0.
int32_t DualPdAlgo::sumPD(unsigned int** vecL, unsigned int** vecR, int* len, PD_AREA_T& block, unsigned short* L,
                          unsigned short* R) {
  const int w = std::max(block.i4W, 0), h = std::max(block.i4H, 0);
  const int m = std::max(m_rPDConfig.i4PDBinFactorX, 1);
  std::vector<uint32_t> colL(static_cast<size_t>(w) + 1, 0), colR(static_cast<size_t>(w) + 1, 0);
  if (static_cast<size_t>(w) * h <= std::min(SampleCount(L), SampleCount(R))) {
    for (int k = 0; k < h; ++k) {
      for (int x = 0; x < w; ++x) {
        colL[x] += L[static_cast<size_t>(k) * w + x];
        colR[x] += R[static_cast<size_t>(k) * w + x];
      }
    }
  }
  // An 80-wide block with bin factor 2 gives 160 entries.
  const int n = SaturatingCast<int32_t>(static_cast<int64_t>(m) * w);
  if (!AllocWordPair(vecL, vecR, static_cast<size_t>(n))) {
    if (len != nullptr) *len = 0;
    return PD_E_FAIL;
  }
  interpVec(*vecL, n, colL.data(), w);
  interpVec(*vecR, n, colR.data(), w);
  if (len != nullptr) *len = n;
  return 0;
}

// Results go out only through non-null pointers; Correlate1D also fills the current debug record.
int32_t DualPdAlgo::calPD(unsigned int* L, unsigned int* R, int n, float* pd, float* corr, float* corrVar) {
  float p = 0.0f, c = 0.0f, v = 0.0f;
  Correlate1D(L, R, n, p, c, v, exifEntry(), nullptr);
  PD_LOGD(s_i4LogEn, "[cPD] pd = %f, corr. = %f, corr var. = %f\n", p, c, v);
  if (pd != nullptr) *pd = p;
  if (corr != nullptr) *corr = c;
  if (corrVar != nullptr) *corrVar = v;
  return 0;
}

float DualPdAlgo::corrCoef(unsigned int* a, unsigned int* b, int n) { return corrCoefImpl(a, b, n); }

float DualPdAlgo::interpSlope(PD_AREA_T& block) {
  // Centre rounded up: x = 100 with w = 81 gives 141.
  const int32_t cx = SaturatingCast<int32_t>(static_cast<int64_t>(block.i4X) + (block.i4W + 1LL) / 2);
  const int32_t cy = SaturatingCast<int32_t>(static_cast<int64_t>(block.i4Y) + (block.i4H + 1LL) / 2);
  return SlopeAt(cx, cy);
}

int32_t DualPdAlgo::calFocusLensPos(PD_AREA_T& block, float pd, int cur) {
  // The slope is scaled by the horizontal sensor binning before the lens target is computed, and
  // inputs and result go into the current debug record.
  const float slope = interpSlope(block) * static_cast<float>(m_i4SensorBinX);
  const int32_t target = LensTarget(slope, pd, cur);
  PD_LOGD(s_i4LogEn, "[calF] cur. = %d, s = %.5f, foc. = %d\n", cur, slope, target);
  PD_DBG_EXIF_T* e = exifEntry();
  e->i4CurLensPos = cur;
  e->i4FocusLensPos = target;
  e->fSlope = slope;
  return target;
}

int32_t DualPdAlgo::calConfidenceLevel(float corr, float corrVar, int sVar, int satCnt) {
  // Area comes from the tuned focus size, not from the block actually used.
  const float area = static_cast<float>(m_tuningData.i4FocusPDSizeX) * static_cast<float>(m_tuningData.i4FocusPDSizeY);
  return ConfidenceLevel(corr, corrVar, sVar, satCnt, area, s_i4LogEn != 0, exifEntry(), nullptr);
}

// Up-samples each line linearly: UpSampleRows is tried first, and when it returns false the loop
// below fills factor steps between neighbours and repeats the last sample factor times. Factor 4
// from 100 to 108 gives 100, 102, 104, 106.
int32_t DualPdAlgo::interpPDLineUpSample(unsigned int* out, int, unsigned int* in, int n, unsigned lines,
                                         int factor) {
  if (out == nullptr || in == nullptr || n < 1 || factor < 1) return 0;
  if (UpSampleRows(out, in, n, lines, factor)) return 0;
  int shift = -1;
  if (factor == 2) shift = 1;
  if (factor == 4) shift = 2;
  if (factor == 8) shift = 3;
  for (unsigned ln = 0; ln < lines; ++ln) {
    const unsigned int* src = in + static_cast<size_t>(ln) * n;
    unsigned int* dst = out + static_cast<size_t>(ln) * n * factor;
    for (int i = 0; i + 1 < n; ++i) {
      const int64_t a = src[i], d = static_cast<int64_t>(src[i + 1]) - a;
      for (int t = 0; t < factor; ++t) {
        // Powers of two 2, 4 and 8 use a rounding shift; any other factor divides, with factor / 2
        // added for rounding.
        const int64_t step = shift > 0 ? (t * d + factor / 2) >> shift : (factor / 2 + t * d) / factor;
        dst[static_cast<size_t>(i) * factor + t] = static_cast<unsigned int>(a + step);
      }
    }
    for (int t = 0; t < factor; ++t) dst[static_cast<size_t>(n - 1) * factor + t] = src[n - 1];
  }
  return 0;
}

// Allocates outputs of bin factor X times w by h; with null inputs it returns 0 after allocating
// without filling them.
int32_t DualPdAlgo::interpPD(unsigned int** outL, unsigned int** outR, int& width, int& height, int w, int h,
                             unsigned int* L, unsigned int* R) {
  const int m = std::max(m_rPDConfig.i4PDBinFactorX, 1);
  w = std::max(w, 0);
  h = std::max(h, 0);
  const size_t cells = static_cast<size_t>(m) * w * h;
  width = m * w;
  height = h;
  if (!AllocWordPair(outL, outR, cells)) {
    width = height = 0;
    return PD_E_FAIL;
  }
  if (L == nullptr || R == nullptr) return 0;
  if (m == 1) {
    memcpy(*outL, L, sizeof(unsigned int) * cells);
    memcpy(*outR, R, sizeof(unsigned int) * cells);
    return 0;
  }
  interpPDLineUpSample(*outL, m * w, L, w, static_cast<unsigned>(h), m);
  interpPDLineUpSample(*outR, m * w, R, w, static_cast<unsigned>(h), m);
  return 0;
}

int32_t DualPdAlgo::interpPD(unsigned short** outL, unsigned short** outR, int& width, int& height, PD_AREA_T& block,
                             unsigned short* L, unsigned short* R) {
  const int m = std::max(m_rPDConfig.i4PDBinFactorX, 1);
  const int w = std::max(block.i4W, 0), h = std::max(block.i4H, 0);
  const int W = m * w;
  width = W;
  height = h;
  if (!AllocSamplePair(outL, outR, static_cast<size_t>(W) * h)) {
    width = height = 0;
    return PD_E_FAIL;
  }
  if (L == nullptr || R == nullptr || w < 1) return 0;
  // Sample i sits at dense position i (m w - 1) / (w - 1) in 14-bit fixed point.
  std::vector<uint16_t> pos(static_cast<size_t>(w));
  // With w = 80 and factor 2, scale = 160·16384/79 = 33182, and sample 79 lands at 79·33182 >> 14
  // = 159, the last dense index.
  const int64_t scale = w > 1 ? (static_cast<int64_t>(m) * w * 16384) / (w - 1) : 0;
  for (int i = 0; i < w; ++i) pos[i] = static_cast<uint16_t>(std::min<int64_t>((i * scale) >> 14, 65535));
  for (int k = 0; k < h; ++k) {
    interpPDLine(*outL + static_cast<size_t>(k) * W, W, L + static_cast<size_t>(k) * w, w, pos.data());
    interpPDLine(*outR + static_cast<size_t>(k) * W, W, R + static_cast<size_t>(k) * w, w, pos.data());
  }
  return 0;
}

int32_t DualPdAlgo::interpPDLine(unsigned short* out, int outLen, unsigned short* val, int n, unsigned short* pos) {
  if (out == nullptr || val == nullptr || n < 1 || outLen < 1) return 0;
  // Equal lengths copy straight across; otherwise InterpLine places samples at the given
  // positions, and without positions nothing is written.
  if (outLen == n) {
    memcpy(out, val, sizeof(unsigned short) * n);
    return 0;
  }
  if (pos == nullptr) return 0;
  InterpLine(out, outLen, pos, val, n, 0, false);
  return 0;
}

// ---------------------------------------------------------------------------
// Two-dimensional search

int32_t DualPdAlgo::countStrangePair(unsigned short* L, unsigned short* R, PD_AREA_T& block, int gain, int* percent,
                                     int* overCount) {
  // CountPairs gets three levels: the saturation level scaled to the buffer bits, the same level
  // less 5, and the over level for the gain.
  const int w = std::max(block.i4W, 0), h = std::max(block.i4H, 0);
  const int32_t bits = m_rPDConfig.i4PDBufBits;
  const int32_t hi = Shl(m_tuningData.i4SaturateLevel, bits - 8);
  const int32_t lo = Shl(m_tuningData.i4SaturateLevel - 5, bits - 8);
  const int32_t over = OverLevel(m_tuningData.i4SaturateLevel, bits, gain);
  int n = 0, overCnt = 0;
  if (static_cast<size_t>(w) * h <= std::min(SampleCount(L), SampleCount(R))) {
    CountPairs(L, R, w, h, static_cast<size_t>(w), hi, lo, over, &n, &overCnt);
  }
  // Percent of the block rounded to nearest: 37 pairs in 640 samples give (3700 + 320) / 640 = 6.
  const int pc = Div(static_cast<int64_t>(n) * 100 + static_cast<int64_t>(w) * h / 2, static_cast<int64_t>(w) * h);
  if (percent != nullptr) *percent = pc;
  if (overCount != nullptr) *overCount = overCnt;
  PD_LOGD(s_i4LogEn, "[countStrangePair] perc=%d (cnt=%d), thd0=%d, thd1=%d, maxSatCnt=%d\n", pc, n, hi, lo, overCnt);
  return 0;
}

int32_t DualPdAlgo::sumPDData(int** sums, unsigned short* samples, PD_AREA_T& block) {
  const int w = std::max(block.i4W, 0), h = std::max(block.i4H, 0);
  // The number of whole rows of w samples the array holds goes to GroupSums with the block height.
  const int rows = w > 0 ? SaturatingCast<int32_t>(SampleCount(samples) / w) : 0;
  return GroupSums(sums, samples, w, h, w, 0, 0, rows, m_rPDConfig.i4PDBinFactorX, m_rPDConfig.i4PDBinFactorX);
}

int32_t DualPdAlgo::calGrad(int* sums, PD_AREA_T& block, int& grad) {
  grad = GroupGradient(sums, block.i4W, block.i4H);
  return 0;
}

int32_t DualPdAlgo::sumItrpData(unsigned int** sums, unsigned short* data, int width, int height, int groupSize) {
  // Groups = height / groupSize rounded up; height 64 with group 8 gives 8. calloc zeroes the sums
  // and adds one spare cell, and when there is nothing to sum it returns 0 with zeroed sums.
  const int groups = Div(height - 1 + groupSize, groupSize);
  const size_t cells = static_cast<size_t>(std::max(groups, 0)) * std::max(width, 0);
  *sums = static_cast<uint32_t*>(calloc(cells + 1, sizeof(uint32_t)));
  if (*sums == nullptr) return PD_E_FAIL;
  if (groups < 1 || data == nullptr || width < 1 || groupSize < 1) return 0;
  SumRowGroups(*sums, width, data, width, height, std::min(groupSize, height), groups, width, 0, 0);
  return 0;
}

int32_t DualPdAlgo::applyGaussFilt(unsigned int* rows, PD_AREA_T& block) {
  // Row width is the block width times the up-sample factor.
  GaussRows(rows, block.i4W * m_i4UpSmplFctr);
  return 0;
}

int32_t DualPdAlgo::calSrchRng(PD_AREA_T& block, int cur, int& start, int& end) {
  // The range comes from the slope at the block centre and the current lens position.
  SearchRange(interpSlope(block), cur, start, end, s_i4LogEn != 0);
  return 0;
}

int32_t DualPdAlgo::calPD2D(unsigned int* L, unsigned int* R, PD_AREA_T& block, int start, int end, float& pd,
                            float& corr, float& corrVar, float& range) {
  // At least one curve point is passed even when m_i4CurvPntNum is 0 or less.
  return Correlate2D(L, R, block.i4W, start, end, pd, corr, corrVar, range, std::max(m_i4CurvPntNum, 1),
                     s_i4LogEn != 0, exifEntry(), nullptr);
}

int32_t DualPdAlgo::calConf(float corrVar, int grad, float range, int satCnt, PD_AREA_T& block, int& satPercent) {
  return Conf2D(corrVar, grad, range, satCnt, block.i4W, block.i4H, satPercent, s_i4LogEn != 0, exifEntry(), nullptr);
}

}  // namespace NS3A
