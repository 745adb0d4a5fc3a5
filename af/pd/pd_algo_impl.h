// The pixel-pair and dual-pixel phase-detection classes.
#pragma once

#include <cstring>
#include <stdio.h>

#include "isp_sensor_dev.h"
#include "pd_algo.h"
#include "pd_shared.h"

namespace NS3A {

// Pixel-pair phase detection, with calibration parsing, window and block setup, pixel extraction,
// interpolation, correlation and a lens-position result behind the IPdAlgo interface. Shared state
// comes from pd::PdShared. The one-dimensional methods take a block's L/R samples through
// projection into vectors and then calPD. The two-dimensional group sums, filters and searches
// within a computed range instead.
class PdAlgo : public IPdAlgo, public pd::PdShared {
 public:
  explicit PdAlgo(NSIspTuning::ESensorDev_T dev);
  ~PdAlgo() override {}

  // Static factory keyed by the sensor-device number, where the constructor takes the enum type.
  static PdAlgo* getInstance(int sensorDev);

  // These ten overrides are the IPdAlgo surface; DualPdAlgo declares the same set with the same
  // signatures.
  int32_t destroyInstance() override;
  int32_t initPD(PD_INIT_T& a_rInit) override;
  int32_t extractPD(PD_EXTRACT_INPUT_T& a_rIn, PD_EXTRACT_DATA_T& a_rOut) override;
  int32_t handlePD(PD_INPUT_T& a_rIn, PD_OUTPUT_T& a_rOut) override;
  int32_t updatePDParam(PD_NVRAM_T& a_rNvram) override;
  int32_t setPDBlockInfo(PD_CONFIG_T& a_rCfg) override;
  int32_t getDebugInfo(AF_DEBUG_INFO_T& a_rDbg) override;
  int32_t getInfoForHybridAF(int* a_arrInfo) override;
  int32_t setPDOrientation(ePDWIN_ORIENTATION_T a_eOrientation) override;
  int32_t getVersion(PD_LIB_VERSION_T& a_rVersion) override;

  // Each parser reads calibration fields from a raw byte pointer and a byte count; only this class
  // has parseFocus.
  virtual int32_t parseLRDiff(unsigned char* p, int size);
  virtual int32_t parseSlope(unsigned char* p, int size);
  virtual int32_t parseFocus(unsigned char* p, int size);
  virtual int32_t parseCaliData(unsigned char* p, int size);
  virtual int32_t alignPDWin(PD_AREA_T& pdWin, PD_AREA_T& afWin);
  virtual int32_t getPDSize(PD_AREA_T& area, int& nx, int& ny);
  virtual int32_t getPDOffset(PD_AREA_T& a, PD_AREA_T& b, int& ox, int& oy);
  virtual int32_t getPDBlock(PD_AREA_T& pdWin, PD_AREA_T& block);
  virtual int32_t getPixelFromUnpackRaw(void* src, int x, int y, int stride);
  // L, R and their positions come back through double pointers; fromRaw selects the source path.
  virtual int32_t extractPDPixel(void* src, PD_AREA_T& block, unsigned short** L, unsigned short** R,
                                 unsigned short** LPos, unsigned short** RPos, int fromRaw);
  // The sVar and satCnt it returns by reference are the same quantities that runOneDim and
  // calConfidenceLevel later take as inputs.
  virtual int32_t selectPDBlock(PD_AREA_T& area, unsigned short* L, unsigned short* R, PD_AREA_T& block,
                                int& sVar, int& satCnt);
  virtual int32_t compPdRatio(PD_AREA_T& area, PD_AREA_T& block, unsigned short* R);
  virtual float interpRatio(int x, int y);
  virtual int32_t interpPD(unsigned short** outL, unsigned short** outR, int& width, int& height, PD_AREA_T& area,
                           PD_AREA_T& block, unsigned short* L, unsigned short* R, unsigned short* LPos,
                           unsigned short* RPos);
  virtual int32_t interpPDLine(unsigned short* out, int outLen, unsigned short* pos, unsigned short* val, int n,
                               int offset);
  // Turns the two interpolated sample planes into unsigned-int vectors, the element type calPD and
  // corrCoef consume.
  virtual int32_t projectPD2Vec(unsigned int** vecL, unsigned int** vecR, unsigned short* IL, unsigned short* IR,
                                int width, int height);
  // Returns the phase difference, correlation and correlation variance by reference;
  // calConfidenceLevel takes corr and corrVar alongside sVar and satCnt.
  virtual int32_t calPD(unsigned int* L, unsigned int* R, int n, float& pd, float& corr, float& corrVar);
  virtual float corrCoef(unsigned int* a, unsigned int* b, int n);
  // Maps the measured phase difference to a lens position relative to curLensPos, with interpSlope
  // supplying the block's slope.
  virtual int32_t calFocusLensPos(PD_AREA_T& block, float pd, int curLensPos);
  virtual float interpSlope(PD_AREA_T& block);
  virtual int32_t calConfidenceLevel(float corr, float corrVar, int sVar, int satCnt);
  virtual int32_t checkTuningParam();
  virtual int32_t interpVec(unsigned int* out, int outLen, unsigned int* in, int inLen);
  virtual int32_t sumPD(unsigned int** vecL, unsigned int** vecR, int& len, PD_AREA_T& area, PD_AREA_T& block,
                        unsigned short* L, unsigned short* R);

  // Block configuration steps.
  void ComputeBinningScale(PD_CONFIG_T const& cfg);
  void SetNonBinningRawSizeAndBlockNum(PD_CONFIG_T& cfg);
  // Both sizes are adjusted in place through the references.
  void ScaleMinBlockWidthAndHeight(int& w, int& h);
  void ComputePrerequisite();
  int32_t getRotatePosBuff(int* posL, int* posR, int n);
  int32_t rotatePDWin(PD_AREA_T& a);
  int32_t rotatePDPos(int step, int count, int pos, int index);

  // Extraction steps.
  void ScaleFocusWindowForBinning(PD_EXTRACT_INPUT_T& in);
  int32_t rotatePDInfo(PD_AREA_T& block, unsigned short** L, unsigned short** R, unsigned short** LPos,
                       unsigned short** RPos);

  // Two-dimensional search.
  int32_t countStrangePair(unsigned short* L, unsigned short* R, PD_AREA_T& area, PD_AREA_T& block, int& percent);
  int32_t sumPDData(int** sums, unsigned short* samples, PD_AREA_T& area, PD_AREA_T& block);
  int32_t calGrad(int* sums, PD_AREA_T& block, int& grad);
  int32_t sumItrpData(unsigned int** sums, unsigned short* data, int width, int height, int groupSize);
  int32_t applyGaussFilt(unsigned int* rows, PD_AREA_T& block);
  int32_t calSrchRng(PD_AREA_T& block, int curLensPos, int& start, int& end);
  int32_t calPD2D(unsigned int* L, unsigned int* R, PD_AREA_T& block, int start, int end, float& pd, float& corr,
                  float& corrVar, float& range);
  int32_t calConf(float corrVar, int grad, float range, int satCnt, PD_AREA_T& block, int& satPercent);

  // Both binning scales start at 1, so scaling by them changes nothing until a block configuration
  // sets them.
  int32_t m_i4BinScaleX = 1;
  int32_t m_i4BinScaleY = 1;
  // PD region bounds, block counts and per-block sample counts stay zero until a block
  // configuration fills them.
  int32_t m_i4PDStartX = 0;
  int32_t m_i4PDEndX = 0;
  int32_t m_i4PDStartY = 0;
  int32_t m_i4PDEndY = 0;
  int32_t m_i4PDBlkCntX = 0;
  int32_t m_i4PDBlkCntY = 0;
  int32_t m_i4BlkSmplX = 0;
  int32_t m_i4BlkSmplY = 0;
  // Value-initialised, so every field reads as zero before a configuration is copied in.
  PD_CONFIG_T m_rCaliConfig = {};

  // Statics shared by every instance; UpdatePdParam and SetPdOrientation read Algo::s_i4LogEn, so
  // the name must stay public and static in both classes.
  static int32_t s_i4LogEn;
  static int32_t s_i4DumpMode;
  static int32_t s_i4SumEn;
  static int32_t s_i4CaliVer;

 private:
  // runOneDim takes both sVar and satCnt; runTwoDim only satCnt, since calConf derives its own
  // saturation percentage.
  int32_t runOneDim(PD_AREA_T& area, PD_AREA_T& block, PD_INPUT_T& in, PD_OUTPUT_T& out, int sVar, int satCnt);
  int32_t runTwoDim(PD_AREA_T& area, PD_AREA_T& block, PD_INPUT_T& in, PD_OUTPUT_T& out, int satCnt);
  int32_t dumpBookkeeping(int curLensPos);
  // Accessors for debug storage, returning raw pointers into it.
  PD_DBG_EXIF_T* exifEntry() const;
  PD_DBG_DATA_T* ringRecord() const;
};

// Dual-pixel phase detection on the same interface and shared base. Blocks are scored by
// evalPDBlock with a gain, through pointer outputs, and calPD likewise writes through pointers. It
// keeps a ratio map pointer and per-capture lens positions, and its destructor is defined out of
// line, unlike PdAlgo's empty inline one.
class DualPdAlgo : public IPdAlgo, public pd::PdShared {
 public:
  explicit DualPdAlgo(NSIspTuning::ESensorDev_T dev);
  ~DualPdAlgo() override;

  static DualPdAlgo* getInstance(int sensorDev);

  int32_t destroyInstance() override;
  int32_t initPD(PD_INIT_T& a_rInit) override;
  int32_t extractPD(PD_EXTRACT_INPUT_T& a_rIn, PD_EXTRACT_DATA_T& a_rOut) override;
  int32_t handlePD(PD_INPUT_T& a_rIn, PD_OUTPUT_T& a_rOut) override;
  int32_t updatePDParam(PD_NVRAM_T& a_rNvram) override;
  int32_t setPDBlockInfo(PD_CONFIG_T& a_rCfg) override;
  int32_t getDebugInfo(AF_DEBUG_INFO_T& a_rDbg) override;
  int32_t getInfoForHybridAF(int* a_arrInfo) override;
  int32_t setPDOrientation(ePDWIN_ORIENTATION_T a_eOrientation) override;
  int32_t getVersion(PD_LIB_VERSION_T& a_rVersion) override;

  virtual int32_t parseLRDiff(unsigned char* p, int size);
  virtual int32_t parseSlope(unsigned char* p, int size);
  virtual int32_t parseCaliData(unsigned char* p, int size);
  virtual int32_t alignPDWin(PD_AREA_T& pdWin, PD_AREA_T& afWin);
  virtual int32_t getPDBlock(PD_AREA_T& pdWin, PD_AREA_T& block);
  // Unlike the pixel-pair variant, no position arrays or raw flag are taken.
  virtual int32_t extractPDPixel(void* src, PD_AREA_T& block, unsigned short** L, unsigned short** R);
  virtual int32_t evalPDBlock(PD_AREA_T& block, unsigned short* L, unsigned short* R, int gain, int* sVar,
                              int* satCnt);
  virtual int32_t compPdRatio(PD_AREA_T& area, PD_AREA_T& block, unsigned short* R);
  virtual float interpRatio(int x, int y);
  virtual int32_t interpVec(unsigned int* out, int outLen, unsigned int* in, int inLen);
  virtual int32_t sumPD(unsigned int** vecL, unsigned int** vecR, int* len, PD_AREA_T& block, unsigned short* L,
                        unsigned short* R);
  virtual int32_t calPD(unsigned int* L, unsigned int* R, int n, float* pd, float* corr, float* corrVar);
  virtual float corrCoef(unsigned int* a, unsigned int* b, int n);
  virtual int32_t calFocusLensPos(PD_AREA_T& block, float pd, int curLensPos);
  virtual float interpSlope(PD_AREA_T& block);
  virtual int32_t calConfidenceLevel(float corr, float corrVar, int sVar, int satCnt);
  virtual int32_t checkTuningParam();
  virtual int32_t genPdRatioFullMap();

  void StoreProperties();
  int32_t rotatePDWin(PD_AREA_T& a);
  int32_t rotatePDInfo(PD_AREA_T& block, unsigned short* L, unsigned short* R);
  // Takes a line count and an integer factor in addition to the input length.
  int32_t interpPDLineUpSample(unsigned int* out, int outLen, unsigned int* in, int n, unsigned lines, int factor);
  // Up-sampling helpers across by the PD-buffer binning factor; no path of
  // the per-frame processing calls them.
  int32_t interpPD(unsigned int** outL, unsigned int** outR, int& width, int& height, int w, int h, unsigned int* L,
                   unsigned int* R);
  // Overload on unsigned-short samples with the block as geometry, distinct from the unsigned-int
  // overload sized by w and h.
  int32_t interpPD(unsigned short** outL, unsigned short** outR, int& width, int& height, PD_AREA_T& block,
                   unsigned short* L, unsigned short* R);
  int32_t interpPDLine(unsigned short* out, int outLen, unsigned short* val, int n, unsigned short* pos);

  // Two-dimensional search.
  int32_t countStrangePair(unsigned short* L, unsigned short* R, PD_AREA_T& block, int gain, int* percent,
                           int* overCount);
  int32_t sumPDData(int** sums, unsigned short* samples, PD_AREA_T& block);
  int32_t calGrad(int* sums, PD_AREA_T& block, int& grad);
  int32_t sumItrpData(unsigned int** sums, unsigned short* data, int width, int height, int groupSize);
  int32_t applyGaussFilt(unsigned int* rows, PD_AREA_T& block);
  int32_t calSrchRng(PD_AREA_T& block, int curLensPos, int& start, int& end);
  int32_t calPD2D(unsigned int* L, unsigned int* R, PD_AREA_T& block, int start, int end, float& pd, float& corr,
                  float& corrVar, float& range);
  int32_t calConf(float corrVar, int grad, float range, int satCnt, PD_AREA_T& block, int& satPercent);

  // PD buffer dimensions, zero until configured; pdBufBytes is declared alongside to give the
  // buffer's byte size.
  int32_t m_i4PDBufWidth = 0;
  int32_t m_i4PDBufHeight = 0;
  // Starts null.
  int32_t* m_pi4RatioMap = nullptr;
  // Twenty zero-initialised slots.
  int32_t m_i4CapLensPos[20] = {};
  // Sensor binning factors default to 1, the identity.
  int32_t m_i4SensorBinX = 1;
  int32_t m_i4SensorBinY = 1;

  // Static per class, independent of PdAlgo's statics of the same name.
  static int32_t s_i4LogEn;
  static int32_t s_i4CaliDumpEn;
  static int32_t s_i4DumpStep;

 private:
  int32_t runTwoDim(PD_AREA_T& area, PD_AREA_T& block, PD_INPUT_T& in, PD_OUTPUT_T& out);
  void computeCentres();
  void dumpExtraction(const uint8_t* buf, PD_AREA_T& block, const uint16_t* L, const uint16_t* R);
  void dumpRatioGrid(const uint16_t* extra);
  void dumpSlopeGrid(const uint8_t* perCap);
  size_t pdBufBytes() const;
  PD_DBG_EXIF_T* exifEntry() const;
};

// Bodies the two implementations share: a re-tune with a size-checked
// calibration parse, and the window orientation.
template <class Algo>
int32_t UpdatePdParam(Algo& a, PD_NVRAM_T& nv) {
  // Calibration parse failure does not stop the re-tune: the tuning block is still copied and
  // checked, and only the return value reports the failure.
  PD_LOGD(Algo::s_i4LogEn, "[updatePDParam]\n");
  int32_t status;
  // Bounds are inclusive, so a size of exactly PD_CALI_DATA_SIZE is parsed while -1 or
  // PD_CALI_DATA_SIZE+1 is rejected.
  if (nv.i4CaliDataSize < 0 || nv.i4CaliDataSize > PD_CALI_DATA_SIZE) {
    PD_ERR("[updatePDParam] calibration size %d is out of range (0..%d)\n", nv.i4CaliDataSize, PD_CALI_DATA_SIZE);
    status = PD_E_FAIL;
  } else {
    status = a.parseCaliData(nv.u1CaliData, nv.i4CaliDataSize);
  }
  // The copy length is the destination's size, so the NVRAM tuning struct must be at least that
  // large.
  memcpy(&a.m_tuningData, &nv.rTuningData, sizeof(a.m_tuningData));
  // Runs after the copy so it inspects the new values; its return value is ignored.
  a.checkTuningParam();
  return status;
}

template <class Algo>
int32_t SetPdOrientation(Algo& a, ePDWIN_ORIENTATION_T o) {
  PD_LOGD(Algo::s_i4LogEn, "[setPDOrientation]\n");
  // The unsigned cast lets one comparison reject negatives too: -1 becomes 0xFFFFFFFF, which is
  // not below 4, so only 0 to 3 are accepted.
  if (static_cast<uint32_t>(o) < 4u) {
    // An out-of-range value leaves the previous orientation in place.
    a.m_eOrientation = o;
    return 0;
  }
  PD_ERR("[setPDOrientation]Wonrg PD Orientation: %d\n", static_cast<int>(o));
  return PD_E_FAIL;
}

// Debug ring and dump helpers (pixel pairs).
namespace pd {
// Writes the debug ring as CSV in the format of the current dump mode.
void PdDumpWriteCsv(FILE* fp);
// Writes `count` records of `ring` in the given mode.
void WriteDebugCsv(FILE* fp, const PD_DBG_DATA_T* ring, int32_t count, int32_t fullUsed, int32_t mode,
                   int32_t pitchX, int32_t densityX);
// Allocates the dump ring on first need; null when the memory is not there.
PD_DBG_DATA_T* EnsureDebugRing();
// Releases the dump ring and clears the counters.
void ReleaseDebugRing();
// Starts the detached free-run dump thread with a snapshot of the ring.
int32_t StartFreeRunDump(int logEn);
// Appends the nine EXIF groups and the ten single entries.
int32_t AppendDebugEntries(AF_DEBUG_INFO_T& d, int need, const PD_DBG_EXIF_T* ring, int32_t cnt,
                           const uint32_t* single);
// Writes the scan dump file and returns its device path in `name`.
void WriteScanDump(char* name, size_t size);
}  // namespace pd

// The void*(void*) signature matches a pthread start routine.
void* PdDumpThreadFunc(void* arg);

}  // namespace NS3A
