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

 private:
  IIR2Core();
  void BuildDiffTable();
  void BuildBlendTable();
  void BuildNeutralTables();
  void CompleteEdges();
  void RunRowPass(tpq_job_fn fn, int32_t rows);
  void RunColumnPass(tpq_job_fn fn);
  // Columns handled together by a vertical pass, their state kept locally.
  static constexpr int32_t kColumnChunk = 256;
  // Pass 4 work on one column band, by chunks.
  void BackwardColumns(int32_t first, int32_t count);
  template <bool kBlend, bool kDither, bool kNeutral>
  void BackwardChunk(int32_t first, int32_t count);
  void StoreAccumulators(int32_t first, int32_t count, const int32_t* au, const int32_t* av);
  void NeutralStep(int32_t idx, int32_t ou, int32_t ov);
};
