// IIR chroma engine: set-up, tables and the pass plan.
#include "iir2_core.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "nr_common.h"
#include "qvn_platform_log.h"

// Smooths the U and V chroma planes in place with a recursive filter whose per-pixel weights come
// from neighbour differences. Init checks the buffer size and format, carves the working buffer
// into planes, tables and per-column rows, and creates the pool. IIRMain rebuilds the tables,
// computes the weights and, when blending or neutral restoration needs it, a copy of the
// unfiltered chroma. It may also subsample luma, then runs forward rows, forward columns, backward
// rows and backward columns. Each stage is a batch of band jobs that tpq_exec waits for, so every
// stage sees the previous stage's complete output.
#define IIR_TAG "IIR2Core"
#define IIR_LOGD(fmt, ...) platform_log_print('D', IIR_TAG, fmt, IIR_TAG, ##__VA_ARGS__)
#define IIR_LOGE(fmt, ...) platform_log_print('E', IIR_TAG, fmt, IIR_TAG, ##__VA_ARGS__)

namespace {

constexpr int kMaxRowBands = 64;
constexpr int kMaxColumnBands = 8;

}  // namespace

IIR2Core::IIR2Core() {
  platform_log_print('D', IIR_TAG, "[%s] Multicore support is : %d, Version(%s,%s,%s)\n", IIR_TAG, 1, "1", "2", "5");
}

IIR2Core::~IIR2Core() {
  if (pool != nullptr) tpq_destroy(pool);
}

IIR2Core* IIR2Core::getInstance() { return new IIR2Core(); }

void IIR2Core::destroyInstance(IIR2Core* obj) { delete obj; }

// The layout holds seven w2 x h2 planes, 8 bytes per column for two 16-bit accumulators and a
// 32-bit seed, and 1280 table bytes; w2 = 960 with h2 = 540 needs 3637760 bytes.
uint64_t IIR2Core::LayoutSize(uint32_t w2, uint32_t h2) {
  const uint64_t q = static_cast<uint64_t>(w2) * h2;
  return 7 * q + 8ull * w2 + 1280;
}

QVN_ALGO_STATUS_ENUM IIR2Core::Init(NRInitInfo* info, NRImageInfo* image, NRBuffer* buffer) {
  uint8_t* base = buffer->address;
  planeY = image->planeY;
  planeU = image->planeU;
  planeV = image->planeV;
  width = static_cast<int32_t>(image->width);
  height = static_cast<int32_t>(image->height);
  format = image->format;
  coreNumber = info->coreNumber;
  // An odd size drops the last chroma column or row; a width of 1921 gives 960.
  halfWidth = width >> 1;
  halfHeight = height >> 1;
  tuning = *info->iirTuning;
  // A first luma threshold of 255 turns neutral restoration off.
  neutralOn = tuning.ANR_FASTSWNR_NTRL_TH_1_Y != 255;

  if (UtlTrcTagInit() < 0) {
    IIR_LOGE("[%s] Error:Cannot init trctag libs\n");
    return E_QVN_RESOURCE_FAIL;
  }

  // Both checks run before returning, so each failure is logged.
  QVN_ALGO_STATUS_ENUM result = S_QVN_OK;
  const uint64_t used = LayoutSize(static_cast<uint32_t>(halfWidth), static_cast<uint32_t>(halfHeight));
  if (used > buffer->size) {
    IIR_LOGE("[%s] excess working buffer size (used: %d, allocate: %d)\n", static_cast<int>(used),
             static_cast<int>(buffer->size));
    result = E_QVN_WORKBUF_OR_FORMAT;
  }
  if (format != 2 && format != 4) {
    IIR_LOGE("[%s] Illegal image format\n");
    result = E_QVN_WORKBUF_OR_FORMAT;
  }
  if (result != S_QVN_OK) return result;

  const size_t q = static_cast<size_t>(halfWidth) * static_cast<size_t>(halfHeight);
  const size_t w2 = static_cast<size_t>(halfWidth);
  // The views follow the same order and sizes that LayoutSize sums, so a change to one needs the
  // matching change in the other.
  uint8_t* p = base;
  origU = p;
  origV = (p += q);
  blendTable = (p += q);
  diffTable = (p += 512);
  weightHU = (p += 256);
  weightHV = (p += q);
  weightVU = (p += q);
  weightVV = (p += q);
  accU = (p += q);
  accV = (p += 2 * w2);
  seedRow = (p += 2 * w2);
  downY = (p += 4 * w2);
  maxYTable = (p += q);
  neutralUVTable = (p += 256);

  // Destroying any earlier pool first lets Init run again without leaving that pool behind.
  Uninit();  // a pool left from an earlier frame
  pool = tpq_create(coreNumber, "");
  if (pool == nullptr) {
    IIR_LOGE("[%s] Cannot create worker pool\n");
    return E_QVN_RESOURCE_FAIL;
  }
  rowBands = kMaxRowBands;
  columnBands = kMaxColumnBands;
  IIR_LOGD("[%s] Process core number = %d, partition = %d, partition_V = %d\n", coreNumber, rowBands, columnBands);
  return S_QVN_OK;
}

QVN_ALGO_STATUS_ENUM IIR2Core::Uninit() {
  if (pool != nullptr) {
    tpq_destroy(pool);
    pool = nullptr;
  }
  return S_QVN_OK;
}

void IIR2Core::BuildDiffTable() {
  const double s = tuning.ANR_FASTSWNR_STRENGTH / 10.0;
  const int32_t k_tuning = tuning.ANR_FASTSWNR_K;
  // K below 1 leaves the scale at 65536; otherwise the scale is a rounded 16.16 fraction that gets
  // smaller as K falls.
  const double k = k_tuning < 1 ? 65536.0 : std::trunc(std::pow(2.0, -7.843848638152472 / k_tuning) * 65536.0 + 0.5);
  const double b = std::exp(-1.4142135623730951 / s);
  diffSegments = 0;
  for (int i = 0; i < 256; ++i) {
    // Each entry is the scale times b^i in 8.8 fixed point, counted in whole units of 65536. With
    // K below 1 at i = 0, the product 65536 * 256 = 2^24 fails the bound, so the entry is 255.
    const double v = std::trunc(std::pow(b, i) * 256.0 + 0.5);
    const double product = k * v;  // exact for every valid strength
    uint8_t entry;
    if (!(product < 16777216.0)) {
      entry = 255;
    } else if (product < 0.0) {
      entry = 0;
    } else {
      entry = static_cast<uint8_t>(static_cast<int32_t>(product) / 65536);
    }
    diffTable[i] = entry;
    // The count ends after the 16-entry run that holds the last non-zero entry; a last non-zero
    // entry at i = 37 gives 3.
    if (entry != 0) diffSegments = i / 16 + 1;
  }
}

void IIR2Core::BuildBlendTable() {
  const int32_t w = tuning.ANR_FASTSWNR_BLEND_W;
  const int32_t t = tuning.ANR_FASTSWNR_BLEND_TH;
  // A weight of 64 means no blending, and the table is cleared.
  if (w == 64) {
    vmemset(blendTable, 0, 512);
    return;
  }
  const uint32_t full = static_cast<uint32_t>(64 - static_cast<int64_t>(w)) & 0xFFu;  // stored as a byte
  for (int32_t i = 0; i < 512; ++i) {
    // Differences 0 and 1 share entry 1.
    const int32_t d = i >= 2 ? i : 1;
    uint32_t entry;
    // Entries rise from 0 at d = t to full at d = 2t; w = 32 and t = 10 give full = 32, and d = 15
    // gives 32 * 2 * 5 / 15 = 21.
    if (d < t) {
      entry = 0;
    } else if (d >= 2 * static_cast<int64_t>(t)) {
      entry = full;
    } else {
      entry = full * 2u * static_cast<uint32_t>(d - t) / static_cast<uint32_t>(d);
    }
    blendTable[i] = static_cast<uint8_t>(entry);
  }
}

void IIR2Core::BuildNeutralTables() {
  const int64_t t1 = tuning.ANR_FASTSWNR_NTRL_TH_1_Y, t2 = tuning.ANR_FASTSWNR_NTRL_TH_2_Y;
  const int64_t u1 = tuning.ANR_FASTSWNR_NTRL_TH_1_UV, u2 = tuning.ANR_FASTSWNR_NTRL_TH_2_UV;
  // maxY ramps from 0 to 8 across (t1, t2], and neutral UV falls from 8 to 0 across (u1, u2]. A
  // ramp divides only once i is past its lower bound, so the divisor is never zero; t1 = 16, t2 =
  // 48 and i = 32 give 4.
  for (int64_t i = 0; i < 256; ++i) {
    int64_t y = 8, uv = 0;
    if (i <= t1) {
      y = 0;
    } else if (i <= t2) {
      y = 8 * (i - t1) / (t2 - t1);
    }
    if (i <= u1) {
      uv = 8;
    } else if (i <= u2) {
      uv = 8 * (u2 - i) / (u2 - u1);
    }
    maxYTable[i] = static_cast<uint8_t>(y);
    neutralUVTable[i] = static_cast<uint8_t>(uv);
  }
}

// The diff jobs cover rows 0..h2-2 and columns 0..w2-2. This step fills the rest: the last row's
// horizontal weights, the last column's vertical weights and the last row's original copy. No pass
// reads the weights of column 0 or row 0.
void IIR2Core::CompleteEdges() {
  const int32_t w2 = halfWidth, h2 = halfHeight;
  const uint8_t* d = diffTable;
  const int32_t last = (h2 - 1) * w2;
  for (int32_t c = 1; c < w2; ++c) {
    weightHU[last + c] = d[std::abs(planeU[last + c] - planeU[last + c - 1])];
    weightHV[last + c] = d[std::abs(planeV[last + c] - planeV[last + c - 1])];
  }
  if (KeepOriginal()) {
    vmemcpy(origU + last, planeU + last, static_cast<unsigned>(w2));
    vmemcpy(origV + last, planeV + last, static_cast<unsigned>(w2));
  }
  const int32_t c = w2 - 1;
  for (int32_t r = 1; r < h2; ++r) {
    const int32_t i = r * w2 + c;
    weightVU[i] = d[std::abs(planeU[i] - planeU[i - w2])];
    weightVV[i] = d[std::abs(planeV[i] - planeV[i - w2])];
  }
}

// Each record's offset is the first pixel of its band; records must outlive tpq_exec, because the
// queued jobs point to them.
void IIR2Core::RunRowPass(tpq_job_fn fn, int32_t rows) {
  RowJob jobs[kMaxRowBands];
  for (int32_t p = 0; p < rowBands; ++p) {
    const int32_t i = NRQueuedBand(p, rowBands, 1);
    const NRBand band = NRBandOf(i, rowBands, rows);
    jobs[i] = {this, band.first * halfWidth, band.count};
    NRQueueOrRun(pool, fn, &jobs[i]);
  }
  tpq_exec(pool, 0);
}

void IIR2Core::RunColumnPass(tpq_job_fn fn) {
  ColumnJob jobs[kMaxColumnBands];
  for (int32_t p = 0; p < columnBands; ++p) {
    const int32_t i = NRQueuedBand(p, columnBands, 2);
    const NRBand band = NRBandOf(i, columnBands, halfWidth);
    jobs[i] = {this, band.first, band.count};
    NRQueueOrRun(pool, fn, &jobs[i]);
  }
  tpq_exec(pool, 0);
}

QVN_ALGO_STATUS_ENUM IIR2Core::IIRMain(NRImageInfo* image) {
  // U and V are taken again from each call's image, while the luma plane stays the one set by
  // Init.
  planeU = image->planeU;
  planeV = image->planeV;
  IIR_LOGD("[%s] IIR + \n");
  if (pool == nullptr || halfWidth < 1 || halfHeight < 1) {
    // No chroma sample to filter (or no pool from Init).
    IIR_LOGD("[%s] IIR - \n");
    return S_QVN_OK;
  }
  const int32_t w2 = halfWidth, h2 = halfHeight;

  BuildDiffTable();
  IIR_LOGD("[%s] Difference table done \n");
  BuildBlendTable();
  IIR_LOGD("[%s] Blending table done \n");
  // The seed row is loaded only for a non-zero dither strength, which is the only case in which
  // the last pass reads it.
  if (tuning.ANR_FASTSWNR_DITHER_S != 0) {
    const uint32_t seed = tuning.ANR_FASTSWNR_SEED == 0 ? 55553u : static_cast<uint32_t>(tuning.ANR_FASTSWNR_SEED) + 55552u;
    const uint32_t start = NRSeedStart(seed, static_cast<uint32_t>(w2));
    vmemcpy(seedRow, const_cast<uint32_t*>(&NRSeedTable[start]), static_cast<unsigned>(w2) * 4u);
  }
  IIR_LOGD("[%s] Seed table done \n");

  {
    DiffJob jobs[kMaxRowBands];
    for (int32_t p = 0; p < rowBands; ++p) {
      const int32_t i = NRQueuedBand(p, rowBands, 1);
      // Only h2 - 1 rows and w2 - 1 columns are covered, so that every pixel has a right and a
      // lower neighbour; the last row and column go to CompleteEdges.
      const NRBand band = NRBandOf(i, rowBands, h2 - 1);
      jobs[i] = {this, band.first * w2, w2 - 1, band.count};
      NRQueueOrRun(pool, PixelDiff, &jobs[i]);
    }
    tpq_exec(pool, 0);
  }
  // This step must follow the diff jobs and come before pass 1, because pass 1 changes U and V in
  // place.
  CompleteEdges();
  IIR_LOGD("[%s] Pixel W table done \n");

  // Downsampled luma is read only by neutral restoration, so it is skipped when that is off.
  if (neutralOn) {
    BuildNeutralTables();
    IIR_LOGD("[%s] Max Y and Neutral UV Table done \n");
    DownJob jobs[kMaxRowBands];
    for (int32_t p = 0; p < rowBands; ++p) {
      const int32_t i = NRQueuedBand(p, rowBands, 1);
      const NRBand band = NRBandOf(i, rowBands, h2);
      jobs[i] = {planeY, downY, band.first, w2, band.count};
      NRQueueOrRun(pool, IIR_DOWN, &jobs[i]);
    }
    tpq_exec(pool, 0);
    IIR_LOGD("[%s] Downsample Y done \n");
  }

  // Each pass reads the previous pass's in-place output, so this order is part of the result.
  RunRowPass(IIR_PASS1, h2);
  IIR_LOGD("[%s] Pass1 done \n");
  RunColumnPass(IIR_PASS2);
  IIR_LOGD("[%s] Pass2 done \n");
  RunRowPass(IIR_PASS3, h2);
  IIR_LOGD("[%s] Pass3 done \n");
  RunColumnPass(IIR_PASS4);
  IIR_LOGD("[%s] Pass4 done \n");
  IIR_LOGD("[%s] IIR - \n");
  return S_QVN_OK;
}
