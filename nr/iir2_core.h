// Recursive edge-preserving smoothing of the chroma planes.
#pragma once

#include <cstdint>

#include "nuvor_utility.h"
#include "swnr.h"

class IIR2Core {
 public:
  static IIR2Core* getInstance();
  virtual void destroyInstance(IIR2Core* obj);
  virtual ~IIR2Core();

  QVN_ALGO_STATUS_ENUM Init(NRInitInfo* info, NRImageInfo* image, NRBuffer* buffer);
  QVN_ALGO_STATUS_ENUM IIRMain(NRImageInfo* image);
  QVN_ALGO_STATUS_ENUM Uninit();

  // Bytes of working buffer needed for a chroma plane of w2 x h2.
  static uint64_t LayoutSize(uint32_t w2, uint32_t h2);

  // Job functions.
  static void* PixelDiff(void* record, rtinfo* info);
  static void* IIR_DOWN(void* record, rtinfo* info);
  static void* IIR_PASS1(void* record, rtinfo* info);
  static void* IIR_PASS2(void* record, rtinfo* info);
  static void* IIR_PASS3(void* record, rtinfo* info);
  static void* IIR_PASS4(void* record, rtinfo* info);

  NRIirTuning tuning{};
  tpq_* pool = nullptr;
  int32_t rowBands = 64;
  int32_t columnBands = 8;
  int32_t width = 0, height = 0, halfWidth = 0, halfHeight = 0;
  int32_t coreNumber = 0;
  uint32_t format = 0;
  bool neutralOn = false;
  uint8_t* planeY = nullptr;
  uint8_t* planeU = nullptr;
  uint8_t* planeV = nullptr;

  // Views into the working buffer.
  uint8_t* origU = nullptr;
  uint8_t* origV = nullptr;
  uint8_t* blendTable = nullptr;  // 512 entries
  uint8_t* diffTable = nullptr;   // 256 entries
  int32_t diffSegments = 0;       // 16-entry runs of diffTable up to its last non-zero entry
  uint8_t* weightHU = nullptr;
  uint8_t* weightHV = nullptr;
  uint8_t* weightVU = nullptr;
  uint8_t* weightVV = nullptr;
  uint8_t* accU = nullptr;  // W2 signed 16-bit values
  uint8_t* accV = nullptr;
  uint8_t* seedRow = nullptr;  // W2 unsigned 32-bit states
  uint8_t* downY = nullptr;
  uint8_t* maxYTable = nullptr;
  uint8_t* neutralUVTable = nullptr;

  bool BlendMode() const { return tuning.ANR_FASTSWNR_BLEND_W != 64; }
  bool KeepOriginal() const { return BlendMode() || neutralOn; }

 // Job records (one per band, owned by IIRMain for the run).
  struct DiffJob {
    IIR2Core* engine;
    int32_t offset;  // first pixel of the band
    int32_t columns;
    int32_t rows;
  };
  struct DownJob {
    const uint8_t* planeY;
    uint8_t* downY;
    int32_t firstRow;
    int32_t halfWidth;
    int32_t rows;
  };
  struct RowJob {
    IIR2Core* engine;
    int32_t offset;
    int32_t rows;
  };
  struct ColumnJob {
    IIR2Core* engine;
    int32_t firstColumn;
    int32_t columns;
  };

 private:
  IIR2Core();
  void BuildDiffTable();
  void BuildBlendTable();
  void BuildNeutralTables();
  void CompleteEdges();
  void RunRowPass(tpq_job_fn fn, int32_t rows);
  void RunColumnPass(tpq_job_fn fn);
};
