// Feeds tuning words, calibration data, OTP tables, shading tables, frame
// words, the table's start words, the sensor crop and statistics, each a
// working set patched by the input, through every entry of the temporal
// engine's interface: set-up, frames in batch or step by step, results, the
// table conversions, the luma merge, smoothing and the queries.  Frames run in closed loop: a scene the input
// chooses (grey card, sky, landscape, or a change of light half-way) is seen through a shading lens and the
// engine's last table, for as many frames as the input asks (up to 64, enough for the smoothing and the loop
// to settle).  Small statistics windows keep most inputs cheap; the whole 40 x 30 window is one shape among
// eight.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "camera_fuzz_input.h"
#include "shading.h"
#include "tsf_scenes.h"

namespace {

constexpr int kGridX = 9, kGridY = 7;
constexpr size_t kTblWords = 24 * (kGridX - 1) * (kGridY - 1);
constexpr size_t kLumaWords = 2 * kGridX * kGridY;

// A statistics window: the statistics size and the sensor crop or 16:9 mode
// that cut the 40 x 30 grid down to it.
struct Shape {
  uint16_t stat_w, stat_h;
  uint32_t raw16_9;
  uint32_t crop_x, crop_y, crop_w, crop_h;  // of a 1600 x 1200 image
};
const Shape kShapes[8] = {
    {8, 6, 2, 0, 0, 320, 240},        // 8 x 6 cells at the grid's origin
    {8, 6, 2, 1280, 960, 320, 240},   // 8 x 6 cells at its far corner
    {4, 4, 2, 800, 600, 160, 160},    // 4 x 4 cells in the middle
    {24, 20, 2, 560, 400, 480, 400},  // 12 x 10 cells, 2 x 2 blocks each
    {6, 4, 2, 1400, 1100, 200, 100},  // a window rounded past the grid's edge
    {40, 22, 1, 0, 0, 1600, 1200},    // 16:9 mode: 40 x 22 cells
    {20, 15, 0, 0, 0, 1600, 1200},    // whole grid, statistics smaller than it
    {40, 30, 0, 0, 0, 1600, 1200},    // whole grid, one block per cell
};

// Caller words of the process record and of the table configuration.
enum { kAwbR, kAwbG, kAwbB, kLv, kCct, kFluo, kDayFluo, kXStart, kYStart, kFrameWords };

// Patches of the statistics, applied to every captured frame.
constexpr int kMaxStatPatches = 64;

// Everything the engine reads, in a working configuration; restored into the
// same storage before every input.
struct Inputs {
  int32_t tuning[TSF_TUNING_WORDS];
  uint16_t tsf_data[28800];
  uint32_t golden[2 * 17 * 17];
  uint32_t unit[2 * 17 * 17];
  uint32_t base[kTblWords];
  uint32_t frame[kTblWords];
  uint32_t luma[kLumaWords];
  int32_t frame_words[kFrameWords];
  // Sensor crop words the input sets (bit i of crop_set: word i), the
  // shape's otherwise.
  uint32_t crop[8];
  unsigned crop_set;
  int stat_patches;
  uint32_t stat_patch_at[kMaxStatPatches];
  uint16_t stat_patch_value[kMaxStatPatches];

  // The tests' valid tuning (with two refinement passes and the OTP mode
  // word), their shading basis, a flat table in effect and neutral frame words.
  void SetDefaults() {
    std::memset(this, 0, sizeof(*this));
    int32_t* w = tuning;
    w[0] = 25;
    w[50] = w[51] = 100;
    w[52] = (63 << 4) | 12;
    w[53] = (2 << 8) | 2;
    w[55] = 50;
    w[56] = 10;
    for (int i = 0; i < 16; ++i) w[153 + 17 * i] = 256;
    for (int i = 0; i < 8; ++i) {
      w[105 + i] = w[121 + i] = 30000;
      w[113 + i] = w[129 + i] = -30000;
    }
    w[96] = 2;  // CR_DEF[7]: OTP mode
    w[430] = 3;
    w[431] = w[432] = 96;
    w[440] = 2;
    w[441] = w[442] = w[443] = 400;
    const std::vector<uint8_t> basis = tsftest::PackTsfData(tsftest::Basis());
    std::memcpy(tsf_data, basis.data(), sizeof(tsf_data));
    for (size_t p = 0; p < 17 * 17; ++p) {
      golden[2 * p] = golden[2 * p + 1] = 8192u | (8192u << 16);
      unit[2 * p] = unit[2 * p + 1] = (8000u + 10 * (p % 17)) | (8192u << 16);
    }
    for (size_t b = 0; b < kTblWords / 24; ++b)
      for (int ch = 0; ch < 4; ++ch) base[24 * b + 6 * ch + 5] = frame[24 * b + 6 * ch + 5] = 4096u << 16;
    for (size_t p = 0; p < kLumaWords / 2; ++p)
      luma[2 * p] = luma[2 * p + 1] = (9000u - 40 * (p % 9)) * 0x10001u;
    const int32_t fw[kFrameWords] = {600, 512, 700, 100, 5000, 0, 0, 0, 0};
    std::memcpy(frame_words, fw, sizeof(fw));
  }

  // A patch: target, 16-bit offset, 32-bit value.
  void Patch(const uint8_t* p) {
    const unsigned off = p[1] | (p[2] << 8);
    uint32_t v;
    std::memcpy(&v, p + 3, 4);
    switch (p[0] % 8) {
      case 0:
        tuning[off % TSF_TUNING_WORDS] = static_cast<int32_t>(v);
        break;
      case 1:
        tsf_data[(off * 7) % 28800] = static_cast<uint16_t>(v);
        break;
      case 2:
        (p[0] & 8 ? unit : golden)[off % (2 * 17 * 17)] = v;
        break;
      case 3:
        base[off % kTblWords] = v;
        break;
      case 4:
        frame[off % kTblWords] = v;
        break;
      case 5:
        luma[off % kLumaWords] = v;
        break;
      case 6:
        if (p[0] & 8) {
          crop[off % 8] = v;
          crop_set |= 1u << (off % 8);
        } else {
          frame_words[off % kFrameWords] = static_cast<int32_t>(v);
        }
        break;
      default:
        if (stat_patches < kMaxStatPatches) {
          stat_patch_at[stat_patches] = off;
          stat_patch_value[stat_patches++] = static_cast<uint16_t>(v);
        }
        break;
    }
  }
};

// Scenes of the closed loop; the last changes the light half-way.
enum { kGrey, kSky, kLandscape, kLightChange };

// Statistics of `scene` through `lens` and the applied table, w x h blocks,
// then the input's statistics patches.
void Capture(const tsftest::Scene& scene, const tsftest::Lens& lens, const uint32_t* applied,
             const LSC_PARAM_T& p, int w, int h, const Inputs& in, std::vector<uint16_t>* stats) {
  *stats = tsftest::CaptureScene(lens, applied, p, scene, 2200.0, w, h);
  for (int i = 0; i < in.stat_patches; ++i)
    (*stats)[in.stat_patch_at[i] % stats->size()] = in.stat_patch_value[i];
}

Inputs g_defaults;
Inputs g_in;
std::vector<uint16_t> g_stats;
std::vector<uint8_t> g_work(TSF_WORKING_BUFFER_SIZE);
std::vector<uint8_t> g_debug(TSF_DEBUG_BUFFER_SIZE);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  static const bool ready = (g_defaults.SetDefaults(), true);
  (void)ready;
  // Seven header bytes (zeros past the input's end), then 7-byte patches.
  constexpr size_t kHeader = 7;
  camfuzz::Input header(data, size);
  const uint8_t flags = header.U8();
  const uint8_t otp_dims = header.U8();
  const uint8_t ra = header.U8();
  // run: frames only when bits 0 and 1 are both set (the set-up with the
  // table features alone is an input's cheap majority), bit 2 a reset after
  // the first frame, bits 3-5 the window shape, bit 6 step by step instead
  // of batch, bit 7 the table features with an empty configuration.
  const uint8_t run = header.U8();
  const Shape& shape = kShapes[(run >> 3) & 7];
  const bool stepwise = (run & 64) != 0;
  const bool empty_config = (run & 128) != 0;
  // more: bits 0-1 TsfMode, bit 2 OR correction (with OR_LV2 set), bits 3-4
  // smoothing flag (2 and 3 are refused), bit 5 a second set-up, bits 6-7
  // the table features.
  const uint8_t more = header.U8();
  const int table_features = more >> 6;
  // pre: bits 0-1 the statistics filter (OR_DS[20]: smart_opt, box, smart,
  // none with the small average), bit 2 no refinement pass.
  const uint8_t pre = header.U8();
  const int kFilters[4] = {2, 0, 1, 3};
  // scene: bits 0-1 the scene, bits 2-7 the frames less one.
  const uint8_t scene_byte = header.U8();
  const int frames = (run & 3) == 3 ? 1 + (scene_byte >> 2) : 0;
  const int scene = scene_byte & 3;

  Inputs& in = g_in;
  std::memcpy(&in, &g_defaults, sizeof(in));
  in.tuning[440] = kFilters[pre & 3];
  if (pre & 4) in.tuning[430] = 0;
  if (more & 4) in.tuning[411] = 1;  // OR_LV2
  for (size_t at = kHeader; at + 7 <= size; at += 7) in.Patch(data + at);

  QVN_TSF_LSC_CONFIG_STRUCT lsc{
      1600, 1200, 100, 100, 100, 100, kGridX, kGridY, in.frame_words[kXStart], in.frame_words[kYStart]};
  const uint32_t gx = 1 + (otp_dims & 15), gy = 1 + (otp_dims >> 4);
  QVN_TSF_INIT_INFO_STRUCT init{};
  init.ImgWidth = shape.stat_w;
  init.ImgHeight = shape.stat_h;
  init.StatStrideSize = shape.stat_w * 8u;
  init.StatFullSize = shape.stat_w * 8u * shape.stat_h;
  init.BayerOrder = flags & 3;
  init.pLscConfig = &lsc;
  init.WithOTP = (flags >> 2) & (flags >> 7) & 1;  // the projection is a set-up's dearest part
  init.OtpGolden = {{}, static_cast<uint32_t>((flags >> 3) & 3), gx, gy, in.golden};
  init.OtpUnit = {{}, static_cast<uint32_t>((flags >> 6) & 3), gx, gy, in.unit};
  init.pBaseTbl = in.base;
  init.pTsfData = reinterpret_cast<uint32_t*>(in.tsf_data);
  init.pTuningPara = in.tuning;
  init.WorkingBufAddr = g_work.data();
  init.TS_TS = (flags >> 5) & 1;
  init.MA_NUM = 3 + (ra & 7);
  init.Raw16_9Mode = shape.raw16_9;
  init.DebugFlag = (flags >> 3) & 1;
  init.DebugAddr = g_debug.data();
  init.EnableSL2 = (ra >> 3) % 3;
  for (int c = 0; c < 3; ++c) init.UnitGain[c] = init.GoldenGain[c] = init.D65Gain[c] = 512 + c;
  init.SensorCrop = {1600, 1200, 1600, 1200, shape.crop_x, shape.crop_y, shape.crop_w, shape.crop_h};
  uint32_t* crop = &init.SensorCrop.full_width;
  for (int i = 0; i < 8; ++i)
    if (in.crop_set & (1u << i)) crop[i] = in.crop[i];
  init.TsfMode = more & 3;
  init.EnableORCorrection = (more >> 2) & 1;

  QVNTsf* tsf = QVNTsf::createInstance();
  if (tsf == nullptr) return 0;
  uint32_t sizes[2] = {0, 0};
  tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_BUF_SIZE, nullptr, sizes);
  tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_STATE, nullptr, sizes);
  tsf->TsfFeatureCtrl(14, nullptr, nullptr);
  // Not set up: refused.
  tsf->TsfMain();
  tsf->TsfReset();
  QVN_TSF_TBL_INFO_STRUCT early{&lsc, in.frame};
  tsf->TsfFeatureCtrl(QVNTSF_FEATURE_FORWARD_CONVERT, &early, nullptr);
  if (tsf->TsfInit(&init, nullptr) == S_QVN_OK) {
    if (more & 32) tsf->TsfInit(&init, nullptr);  // refused: already set up
    QVN_TSF_PROC_INFO_STRUCT proc{};
    proc.AwbGainR = in.frame_words[kAwbR];
    proc.AwbGainG = in.frame_words[kAwbG];
    proc.AwbGainB = in.frame_words[kAwbB];
    proc.LV = in.frame_words[kLv];
    proc.CCT = in.frame_words[kCct];
    proc.FluoIdx = in.frame_words[kFluo];
    proc.DayFluoIdx = in.frame_words[kDayFluo];
    proc.LscRa = ra >> 2;
    uint32_t out[kTblWords];
    QVN_TSF_RESULT_INFO_STRUCT res{};
    res.pDstTbl = out;
    res.TblSize = sizeof(out);
    const LSC_PARAM_T param = shadingtest::Geometry(lsc.raw_width, lsc.raw_height, lsc.grid_x, lsc.grid_y);
    const tsftest::Scene scenes[4] = {tsftest::GreyCard(), tsftest::Sky(), tsftest::Landscape(),
                                      tsftest::GreyCard()};
    // The patched table, then the engine's own result applied to the next frame.
    uint32_t applied[kTblWords];
    std::memcpy(applied, in.frame, sizeof(applied));
    for (int f = 0; f < frames; ++f) {
      const bool changed = scene == kLightChange && f >= frames / 2;
      if (changed) proc.CCT = 2850;
      Capture(scenes[scene], changed ? tsftest::WarmLens() : tsftest::UnitLens(), applied, param,
              shape.stat_w, shape.stat_h, in, &g_stats);
      proc.ImgAddr = reinterpret_cast<uint8_t*>(g_stats.data());
      proc.ShadingTbl = applied;
      bool done = false;
      if (stepwise) {
        tsf->TsfFeatureCtrl(QVNTSF_FEATURE_SET_PROC_INFO, &proc, nullptr);
        uint32_t state = 0;
        for (int step = 0; step < 6 && state != 3; ++step) {
          if (tsf->TsfMain() != S_QVN_OK) break;
          tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_STATE, nullptr, &state);
        }
        done = tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_RESULT, nullptr, &res) == S_QVN_OK;
      } else {
        done = tsf->TsfFeatureCtrl(QVNTSF_FEATURE_BATCH, &proc, &res) == S_QVN_OK;
      }
      if (done) std::memcpy(applied, out, sizeof(applied));
      if (f == 0 && (run & 4)) tsf->TsfReset();
    }
    QVN_TSF_LOG_INFO_STRUCT log{};
    tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_LOG, nullptr, &log);
    tsf->TsfFeatureCtrl(QVNTSF_FEATURE_CONFIG_SMOOTH,
                        reinterpret_cast<void*>(static_cast<uintptr_t>((more >> 3) & 3)), nullptr);
    QVN_TSF_LSC_CONFIG_STRUCT empty{};
    QVN_TSF_TBL_INFO_STRUCT tbl{empty_config ? &empty : &lsc, in.frame};
    if (table_features & 1) {
      tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GEN_CAP_TBL, &tbl, &res);
      QVN_TSF_MERGE_INFO_STRUCT merge{reinterpret_cast<int*>(in.luma), reinterpret_cast<int*>(out)};
      tsf->TsfFeatureCtrl(QVNTSF_FEATURE_MERGE_LUMA, &merge, nullptr);
    }
    if (table_features & 2) {
      tsf->TsfFeatureCtrl(QVNTSF_FEATURE_FORWARD_CONVERT, &tbl, nullptr);
      tsf->TsfFeatureCtrl(QVNTSF_FEATURE_RECONVERT_TBL, &tbl, nullptr);
      tsf->TsfFeatureCtrl(QVNTSF_FEATURE_BACKWARD_CONVERT, &tbl, nullptr);
    }
    tsf->TsfExit();
  }
  tsf->destroyInstance(tsf);
  return 0;
}
