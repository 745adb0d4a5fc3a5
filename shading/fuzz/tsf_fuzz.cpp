// Feeds tuning words, calibration data, OTP tables, shading tables and
// statistics, each a working set patched by the input, through the temporal
// engine's initialisation and frames.
#include <stddef.h>
#include <stdint.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "camera_fuzz_input.h"
#include "shading.h"

namespace {

constexpr int kStatW = 40, kStatH = 30;
constexpr int kGridX = 9, kGridY = 7;
constexpr size_t kTblWords = 24 * (kGridX - 1) * (kGridY - 1);

// Everything the engine reads, first in a working configuration.
struct Inputs {
  std::vector<int32_t> tuning = std::vector<int32_t>(TSF_TUNING_WORDS, 0);
  std::vector<uint16_t> tsf_data = std::vector<uint16_t>(28800);
  std::vector<uint32_t> golden = std::vector<uint32_t>(2 * 17 * 17);
  std::vector<uint32_t> unit = std::vector<uint32_t>(2 * 17 * 17);
  std::vector<uint32_t> base = std::vector<uint32_t>(kTblWords, 0);
  std::vector<uint32_t> frame = std::vector<uint32_t>(kTblWords, 0);
  std::vector<uint16_t> stats = std::vector<uint16_t>(4 * kStatW * kStatH);

  Inputs() {
    int32_t* w = tuning.data();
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
    for (size_t i = 0; i < tsf_data.size(); ++i) {
      tsf_data[i] = static_cast<uint16_t>(static_cast<int16_t>(300 * std::sin(0.013 * static_cast<double>(i))));
    }
    for (size_t p = 0; p < golden.size() / 2; ++p) {
      golden[2 * p] = golden[2 * p + 1] = 8192u | (8192u << 16);
      unit[2 * p] = unit[2 * p + 1] = (8000u + 10 * (p % 17)) | (8192u << 16);
    }
    for (size_t b = 0; b < kTblWords / 24; ++b)
      for (int ch = 0; ch < 4; ++ch) base[24 * b + 6 * ch + 5] = frame[24 * b + 6 * ch + 5] = 4096u << 16;
    for (int i = 0; i < kStatW * kStatH; ++i) {
      stats[4 * i] = static_cast<uint16_t>(1800 + (i % kStatW) * 4);
      stats[4 * i + 1] = 2000;
      stats[4 * i + 2] = static_cast<uint16_t>(2100 - (i / kStatW) * 3);
    }
  }

  // A patch: target, 16-bit offset, 32-bit value.
  void Patch(const uint8_t* p) {
    const unsigned off = p[1] | (p[2] << 8);
    uint32_t v;
    std::memcpy(&v, p + 3, 4);
    switch (p[0] % 6) {
      case 0:
        tuning[off % tuning.size()] = static_cast<int32_t>(v);
        break;
      case 1:
        tsf_data[(off * 7) % tsf_data.size()] = static_cast<uint16_t>(v);
        break;
      case 2:
        (p[0] & 8 ? unit : golden)[off % golden.size()] = v;
        break;
      case 3:
        base[off % base.size()] = v;
        break;
      case 4:
        frame[off % frame.size()] = v;
        break;
      default:
        stats[off % stats.size()] = static_cast<uint16_t>(v);
        break;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  static std::vector<uint8_t> work(TSF_WORKING_BUFFER_SIZE);
  static std::vector<uint8_t> debug(TSF_DEBUG_BUFFER_SIZE);
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const uint8_t otp_dims = data[1];
  const uint8_t ra = data[2];
  Inputs in;
  for (size_t at = 3; at + 7 <= size; at += 7) in.Patch(data + at);

  QVN_TSF_LSC_CONFIG_STRUCT lsc{1600, 1200, 100, 100, 100, 100, kGridX, kGridY, 0, 0};
  const uint32_t gx = 1 + (otp_dims & 15), gy = 1 + (otp_dims >> 4);
  QVN_TSF_INIT_INFO_STRUCT init{};
  init.ImgWidth = kStatW;
  init.ImgHeight = kStatH;
  init.StatStrideSize = kStatW * 8;
  init.StatFullSize = kStatW * 8 * kStatH;
  init.BayerOrder = flags & 3;
  init.pLscConfig = &lsc;
  init.WithOTP = (flags >> 2) & 1;
  init.OtpGolden = {{}, static_cast<uint32_t>((flags >> 3) & 3), gx, gy, in.golden.data()};
  init.OtpUnit = {{}, 0, gx, gy, in.unit.data()};
  init.pBaseTbl = in.base.data();
  init.pTsfData = reinterpret_cast<uint32_t*>(in.tsf_data.data());
  init.pTuningPara = in.tuning.data();
  init.WorkingBufAddr = work.data();
  init.TS_TS = (flags >> 5) & 1;
  init.MA_NUM = 3 + (ra & 7);
  init.Raw16_9Mode = (flags >> 6) % 3;
  init.DebugFlag = (flags >> 3) & 1;
  init.DebugAddr = debug.data();
  init.EnableSL2 = (ra >> 3) % 3;
  for (int c = 0; c < 3; ++c) init.UnitGain[c] = init.GoldenGain[c] = init.D65Gain[c] = 512 + c;
  init.SensorCrop = {1600, 1200, 1600, 1200, 0, 0, 1600, 1200};
  if (flags & 0x80) init.SensorCrop = {1600, 1200, 1600, 1200, 200, 100, 1000, 900};
  init.TsfMode = flags & 3;

  QVNTsf* tsf = QVNTsf::createInstance();
  if (tsf != nullptr && tsf->TsfInit(&init, nullptr) == S_QVN_OK) {
    QVN_TSF_PROC_INFO_STRUCT proc{};
    proc.ImgAddr = reinterpret_cast<uint8_t*>(in.stats.data());
    proc.AwbGainR = 600;
    proc.AwbGainG = 512;
    proc.AwbGainB = 700;
    proc.LV = in.tuning[10];
    proc.CCT = in.tuning[11];
    proc.LscRa = ra >> 2;
    std::vector<uint32_t> out(kTblWords);
    QVN_TSF_RESULT_INFO_STRUCT res{};
    res.pDstTbl = out.data();
    res.TblSize = 4 * kTblWords;
    // The patched table, then the engine's own result applied to the next frame.
    std::vector<uint32_t> applied = in.frame;
    for (int f = 0; f < 2; ++f) {
      proc.ShadingTbl = applied.data();
      if (tsf->TsfFeatureCtrl(QVNTSF_FEATURE_BATCH, &proc, &res) == S_QVN_OK) applied = out;
      tsf->TsfReset();
    }
    tsf->TsfFeatureCtrl(QVNTSF_FEATURE_CONFIG_SMOOTH, reinterpret_cast<void*>(1), nullptr);
    QVN_TSF_TBL_INFO_STRUCT tbl{&lsc, in.frame.data()};
    tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GEN_CAP_TBL, &tbl, &res);
    tsf->TsfExit();
  }
  if (tsf != nullptr) tsf->destroyInstance(tsf);
  return 0;
}
