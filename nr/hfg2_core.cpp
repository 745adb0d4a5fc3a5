// Grain engine: luma grain with a luma-dependent amplitude.
#include "hfg2_core.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "checked_math.h"
#include "nr_common.h"
#include "qvn_platform_log.h"

// Adds pseudo-random grain to the luma plane in place, with an amplitude chosen per pixel from
// that pixel's own luma value. Init carves a 256-byte gain table and three rows of per-column
// generator states out of the caller's buffer, then creates the worker pool. HFGMain fills the
// gain and amplitude tables, loads the three state rows from the shared seed table, and queues one
// job per column band. Each job advances its columns' three generators once per row, so bands
// share no generator state. The tables and state rows must be ready before the jobs are queued.
#define HFG_TAG "HFG2Core"
// Each log format starts with "[%s]", which is filled by the tag passed ahead of the caller's
// arguments.
#define HFG_LOGD(fmt, ...) platform_log_print('D', HFG_TAG, fmt, HFG_TAG, ##__VA_ARGS__)
#define HFG_LOGE(fmt, ...) platform_log_print('E', HFG_TAG, fmt, HFG_TAG, ##__VA_ARGS__)

namespace {

constexpr int kMaxColumnBands = 64;

struct ColumnJob {
  HFG2Core* engine;
  int32_t firstColumn;
  int32_t columns;
};

}  // namespace

HFG2Core::HFG2Core() = default;

HFG2Core::~HFG2Core() { Uninit(); }

HFG2Core* HFG2Core::getInstance() {
  HFG2Core* e = new HFG2Core();
  HFG_LOGD("[%s] HFG Multicore support is : %d, Version(%s,%s,%s)\n", 1, "1", "0", "1");
  return e;
}

// Deleting runs the destructor, which destroys any pool through Uninit.
void HFG2Core::destroyInstance(HFG2Core* obj) { delete obj; }

QVN_ALGO_STATUS_ENUM HFG2Core::Init(NRInitInfo* info, NRImageInfo* image, NRBuffer* buffer) {
  width = static_cast<int32_t>(image->width);
  height = static_cast<int32_t>(image->height);
  planeY = image->planeY;
  coreNumber = info->coreNumber;
  // The tuning is copied by value, so later changes to the caller's struct take effect only at the
  // next Init.
  tuning = *info->hfgTuning;

  if (UtlTrcTagInit() < 0) {
    std::printf("Error:Cannot init trctag libs\n");
    return E_QVN_RESOURCE_FAIL;
  }
  // The buffer must hold 256 table bytes plus three rows of 4-byte states per column; width 1920
  // needs 256 + 12 * 1920 = 23296 bytes.
  const uint64_t need = LayoutSize(static_cast<uint32_t>(width));
  if (need > buffer->size) {
    HFG_LOGE("[%s] excess working buffer size (used: %d, allocate: %d)\n", static_cast<int>(need),
             static_cast<int>(buffer->size));
    return E_QVN_WORKBUF_OR_FORMAT;
  }
  if (static_cast<uint32_t>(width) > kNRMaxWidth) {
    HFG_LOGE("[%s] width %d above %d\n", width, static_cast<int>(kNRMaxWidth));
    return E_QVN_INVALID_PARAM;
  }
  // These views point into the caller's buffer, which the engine never frees; the state rows
  // follow the 256-byte gain table back to back.
  lumaGainLut = buffer->address;
  seedRow0 = lumaGainLut + 256;
  seedRow1 = seedRow0 + 4 * static_cast<size_t>(width);
  seedRow2 = seedRow1 + 4 * static_cast<size_t>(width);

  // Destroying any earlier pool first lets Init run again on the same engine without leaving that
  // pool behind.
  Uninit();  // a pool left from an earlier frame
  pool = tpq_create(coreNumber, "MultiHFG_Thread");
  if (pool == nullptr) {
    HFG_LOGE("[%s] Cannot create worker pool\n");
    return E_QVN_RESOURCE_FAIL;
  }
  // The band count stays 64 whatever coreNumber is.
  columnBands = kMaxColumnBands;
  HFG_LOGD("[%s] Process core number = %d, partition = %d\n", coreNumber, columnBands);
  return S_QVN_OK;
}

QVN_ALGO_STATUS_ENUM HFG2Core::Uninit() {
  if (pool != nullptr) {
    tpq_destroy(pool);
    pool = nullptr;
  }
  return S_QVN_OK;
}

namespace {

// Four linear pieces joined at X1, X2 and X3, each measured from its own start with slopes in
// 64ths. For example, X1 = 64, Y0 = 0 and S0 = 64 map x = 32 to 64 * 32 / 64 = 32. The 64-bit
// terms keep these products of int inputs from overflowing.
int64_t LutSlope64(int64_t x, int64_t X1, int64_t X2, int64_t X3, int64_t Y0, int64_t Y1, int64_t Y2, int64_t Y3,
                   int64_t S0, int64_t S1, int64_t S2, int64_t S3) {
  if (x < X1) return Y0 + S0 * x / 64;
  if (x < X2) return Y1 + S1 * (x - X1) / 64;
  if (x < X3) return Y2 + S2 * (x - X2) / 64;
  return Y3 + S3 * (x - X3) / 64;
}

}  // namespace

int HFG2Core::HFG_LUT_SLOPE_64(int x, int X1, int X2, int X3, int Y0, int Y1, int Y2, int Y3, int S0, int S1,
                               int S2, int S3) {
  return camera_math::SaturatingCast<int32_t>(LutSlope64(x, X1, X2, X3, Y0, Y1, Y2, Y3, S0, S1, S2, S3));
}

int HFG2Core::HFG_GetLumaGain_LUT(int y) const {
  const NRHfgTuning& t = tuning;
  return HFG_LUT_SLOPE_64(y, t.HFG_LUMA_CPX1, t.HFG_LUMA_CPX2, t.HFG_LUMA_CPX3, t.HFG_LUMA_CPY0, t.HFG_LUMA_CPY1,
                          t.HFG_LUMA_CPY2, t.HFG_LUMA_CPY3, t.HFG_LUMA_SP0, t.HFG_LUMA_SP1, t.HFG_LUMA_SP2,
                          t.HFG_LUMA_SP3);
}

void HFG2Core::HFG_init_seed(uint32_t& s0, uint32_t& s1, uint32_t& s2, unsigned int frame) const {
  // Unsigned sums wrap, so any tuning values, negative ones included, give defined states; frame
  // shifts all three states by the same amount.
  const uint32_t g = static_cast<uint32_t>(tuning.HFG_NOISE_GSEED) + frame;
  s0 = g + static_cast<uint32_t>(tuning.HFG_NOISE_SEED0);
  s1 = g + static_cast<uint32_t>(tuning.HFG_NOISE_SEED1);
  s2 = g + static_cast<uint32_t>(tuning.HFG_NOISE_SEED2);
}

// Each call advances all three generators once and then combines the new states with HfgGrain.
int HFG2Core::HFG_GetGaussianRandomNumber(uint32_t& s0, uint32_t& s1, uint32_t& s2) {
  s0 = NRMwcStep(s0);
  s1 = NRMwcStep(s1);
  s2 = NRMwcStep(s2);
  return HfgGrain(s0, s1, s2);
}

HfgGrain4 HFG2Core::HFG_GetGaussianRandomNumber4(uint32_t* s0, uint32_t* s1, uint32_t* s2) {
  HfgGrain4 out{};
  // HfgGrain clamps its result to -127..127, so narrowing to int16 never loses a value.
  for (int i = 0; i < 4; ++i) out.v[i] = static_cast<int16_t>(HFG_GetGaussianRandomNumber(s0[i], s1[i], s2[i]));
  return out;
}

void HFG2Core::HFG_print_reg() const {
  const NRHfgTuning& t = tuning;
  platform_log_print('D', HFG_TAG, "HFG regs:\n");
  const struct {
    const char* format;
    int32_t value;
  } lines[] = {
      {"HFG_GSD                   = %d\n", t.HFG_NOISE_GSEED}, {"HFG_SD0                   = %d\n", t.HFG_NOISE_SEED0},
      {"HFG_SD1                   = %d\n", t.HFG_NOISE_SEED1}, {"HFG_SD2                   = %d\n", t.HFG_NOISE_SEED2},
      {"HFG_TX_S                  = %d\n", t.HFG_NOISE_STD},   {"HFG_LUMA_CPX1             = %d\n", t.HFG_LUMA_CPX1},
      {"HFG_LUMA_CPX2             = %d\n", t.HFG_LUMA_CPX2},   {"HFG_LUMA_CPX3             = %d\n", t.HFG_LUMA_CPX3},
      {"HFG_LUMA_CPY0             = %d\n", t.HFG_LUMA_CPY0},   {"HFG_LUMA_CPY1             = %d\n", t.HFG_LUMA_CPY1},
      {"HFG_LUMA_CPY2             = %d\n", t.HFG_LUMA_CPY2},   {"HFG_LUMA_CPY3             = %d\n", t.HFG_LUMA_CPY3},
      {"HFG_LUMA_SP0              = %d\n", t.HFG_LUMA_SP0},    {"HFG_LUMA_SP1              = %d\n", t.HFG_LUMA_SP1},
      {"HFG_LUMA_SP2              = %d\n", t.HFG_LUMA_SP2},    {"HFG_LUMA_SP3              = %d\n", t.HFG_LUMA_SP3},
  };
  for (const auto& l : lines) platform_log_print('D', HFG_TAG, l.format, l.value);
}

QVN_ALGO_STATUS_ENUM HFG2Core::HFGMain() {
  HFG_LOGD("[%s] HFG + \n");
  // For every luma value, the gain curve is clamped to 0..63 and then scaled by the noise strength
  // in 16ths; HFG_NOISE_STD = 32 with gain 40 gives m = 1280 and an amplitude of 80.
  for (int i = 0; i < 256; ++i) {
    const int g = HFG_GetLumaGain_LUT(i);
    lumaGainLut[i] = static_cast<uint8_t>(g < 0 ? 0 : (g > 63 ? 63 : g));
    const int64_t m = static_cast<int64_t>(tuning.HFG_NOISE_STD) * lumaGainLut[i];
    // Products of 4080 or more cap at 255, which is 4080 / 16. The floor below also keeps grain *
    // amplitude within int32 in the grain loop, since 127 * 2^24 = 2130706432.
    const int64_t a = m >= 4080 ? 255 : m / 16;
    // Below -2^24 every non-zero grain already drives the pixel to 0 or 255.
    amplitude[i] = static_cast<int32_t>(a < -(1 << 24) ? -(1 << 24) : a);
  }
  const uint32_t w = static_cast<uint32_t>(width);
  const int32_t seeds[3] = {tuning.HFG_NOISE_SEED0, tuning.HFG_NOISE_SEED1, tuning.HFG_NOISE_SEED2};
  uint8_t* rows[3] = {seedRow0, seedRow1, seedRow2};
  // Each state row starts at its own position in the shared seed table, chosen from its seed plus
  // the global seed, and it is reloaded on every call.
  for (int k = 0; k < 3; ++k) {
    const uint32_t seed = static_cast<uint32_t>(seeds[k]) + static_cast<uint32_t>(tuning.HFG_NOISE_GSEED);
    vmemcpy(rows[k], const_cast<uint32_t*>(&NRSeedTable[NRSeedStart(seed, w)]), w * 4u);
  }
  // Without a pool, no job runs and the plane is left unchanged, though the tables are still
  // rebuilt.
  if (pool != nullptr) {
    // The records must outlive tpq_exec, because the queued jobs hold pointers to them.
    ColumnJob jobs[kMaxColumnBands];
    for (int32_t p = 0; p < columnBands; ++p) {
      // Each record is stored at its band index i, not at the queue position p.
      const int32_t i = NRQueuedBand(p, columnBands, 8);
      const NRBand band = NRBandOf(i, columnBands, width);
      jobs[i] = {this, band.first, band.count};
      NRQueueOrRun(pool, Process_Y, &jobs[i]);
    }
    tpq_exec(pool, 0);
  }
  HFG_LOGD("[%s] HFG - \n");
  return S_QVN_OK;
}

namespace {

// Copies a run of n bytes in 16-byte moves (the last one overlapping), so
// that a short run costs no library call.
CPU_INLINE void CopyRun(uint8_t* __restrict d, const uint8_t* __restrict s, int32_t n) {
  // Runs under 16 bytes go byte by byte, because a 16-byte move would reach past the run.
  if (n < 16) {
    for (int32_t i = 0; i < n; ++i) d[i] = s[i];
    return;
  }
  for (int32_t i = 0; i + 16 <= n; i += 16) std::memcpy(d + i, s + i, 16);
  // The last move ends exactly at n and may overlap the one before it; n = 40 moves bytes 0..15,
  // then 16..31, then 24..39.
  std::memcpy(d + n - 16, s + n - 16, 16);
}

// Columns [c0, c0 + n) of the luma plane over all rows, the generator
// states kept in local arrays; each column's generators are independent.
CPU_INLINE void GrainColumnsBody(uint8_t* planeY, int32_t width, int32_t height, const int32_t* amplitude,
                                 uint8_t* seedRow0, uint8_t* seedRow1, uint8_t* seedRow2, int32_t first,
                                 int32_t count) {
  constexpr int32_t kChunk = 128;
  constexpr int32_t kAhead = 8;  // rows fetched ahead of the one worked on
  alignas(32) uint32_t s0[kChunk];
  alignas(32) uint32_t s1[kChunk];
  alignas(32) uint32_t s2[kChunk];
  alignas(32) int32_t grain[kChunk];
  alignas(32) int32_t amp[kChunk];
  alignas(32) uint8_t y[kChunk];
  const int32_t* __restrict lut = amplitude;
  // Zeroing once gives the lanes past n defined values in the first chunk; those lanes are never
  // written back.
  std::memset(s0, 0, sizeof(s0));
  std::memset(s1, 0, sizeof(s1));
  std::memset(s2, 0, sizeof(s2));
  for (int32_t c0 = first; c0 < first + count; c0 += kChunk) {
    const int32_t n = std::min(kChunk, first + count - c0);
    // Each column's states are loaded here, stepped once per row down the whole plane, and stored
    // back after the last row.
    std::memcpy(s0, seedRow0 + 4 * c0, 4 * static_cast<size_t>(n));
    std::memcpy(s1, seedRow1 + 4 * c0, 4 * static_cast<size_t>(n));
    std::memcpy(s2, seedRow2 + 4 * c0, 4 * static_cast<size_t>(n));
    // Whole vectors over a padded copy of the row piece: lanes past n work
    // on zeros and are never stored.
    const int32_t padded = (n + 15) & ~15;
    std::memset(y, 0, sizeof(y));
    for (int32_t r = 0; r < height; ++r) {
      uint8_t* row = planeY + static_cast<size_t>(r) * static_cast<size_t>(width) + c0;
      // The row kAhead below is requested early; the last kAhead rows have no row below to fetch.
      if (r + kAhead < height) NRPrefetchRun<1>(row + kAhead * static_cast<size_t>(width), n);
      CopyRun(y, row, n);
      for (int32_t c = 0; c < padded; ++c) {
        s0[c] = NRMwcStep(s0[c]);
        s1[c] = NRMwcStep(s1[c]);
        s2[c] = NRMwcStep(s2[c]);
        grain[c] = HfgGrain(s0[c], s1[c], s2[c]);
      }
      // y holds bytes, so every look-up index stays within the 256-entry table.
      for (int32_t c = 0; c < padded; ++c) amp[c] = lut[y[c]];
      for (int32_t c = 0; c < padded; ++c) {
        // The grain is rounded in two steps to about grain * amplitude / 256; grain 64 with
        // amplitude 80 gives 5124 >> 3 = 640, then 656 >> 5 = 20, which is added to the pixel
        // before NRClampByte.
        y[c] = NRClampByte(y[c] + ((((grain[c] * amp[c] + 4) >> 3) + 16) >> 5));
      }
      CopyRun(row, y, n);
    }
    // Each band writes back only its own columns' states, so concurrent bands never share a state
    // word.
    std::memcpy(seedRow0 + 4 * c0, s0, 4 * static_cast<size_t>(n));
    std::memcpy(seedRow1 + 4 * c0, s1, 4 * static_cast<size_t>(n));
    std::memcpy(seedRow2 + 4 * c0, s2, 4 * static_cast<size_t>(n));
  }
}
NR_DISPATCH(GrainColumns, GrainColumnsBody,
            (uint8_t * planeY, int32_t width, int32_t height, const int32_t* amplitude, uint8_t* seedRow0,
             uint8_t* seedRow1, uint8_t* seedRow2, int32_t first, int32_t count),
            (planeY, width, height, amplitude, seedRow0, seedRow1, seedRow2, first, count))

}  // namespace

// Runs one column band over the whole plane height, using the engine's shared amplitude table and
// state rows.
void* HFG2Core::Process_Y(void* record, rtinfo*) {
  const ColumnJob* job = static_cast<const ColumnJob*>(record);
  HFG2Core* e = job->engine;
  GrainColumns(e->planeY, e->width, e->height, e->amplitude, e->seedRow0, e->seedRow1, e->seedRow2, job->firstColumn,
               job->columns);
  return nullptr;
}
