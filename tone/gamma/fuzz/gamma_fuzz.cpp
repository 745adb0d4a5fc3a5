// Gamma objects driven from the tests' valid tuning with fuzzer-chosen words
// changed to any value, through fuzzer-chosen scenes long enough for the
// smoothing to settle, then with arbitrary tuning, frames, configuration
// calls and call orders.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "../tests/gamma_test_env.h"
#include "camera_fuzz_input.h"
#include "gamma.h"

namespace {

constexpr int kTuningWords = static_cast<int>(sizeof(QVN_GMA_ENV_INFO_STRUCT) / sizeof(int32_t));

// A still tail this long brings any 32-bit distance within the smoothing's
// rounding at speed 1.
constexpr int kSettleFrames = 260;

QVN_GMA_RESULT_INFO_STRUCT Frame(QVNGma* gma, QVN_GMA_PROC_INFO_STRUCT* proc) {
  gma->GmaFeatureCtrl(QVNGMA_FEATURE_SET_PROC_INFO, proc, nullptr);
  gma->GmaMain();
  QVN_GMA_RESULT_INFO_STRUCT r;
  gma->GmaFeatureCtrl(QVNGMA_FEATURE_GET_RESULT, nullptr, &r);
  return r;
}

// A frame record from a few input bytes: the dark share, the pixel count,
// brightness, exposure ratio, flare, faces and the two flags.
void Look(camfuzz::Input& in, QVN_GMA_PROC_INFO_STRUCT* p) {
  *p = gmatest::Frame(in.I32());
  const uint32_t pixels = in.Take<uint32_t>();
  const uint32_t dark = in.Below(101);
  const uint32_t darkPixels = static_cast<uint32_t>(static_cast<uint64_t>(pixels) * dark / 100);
  p->rAEInfo.u4Histogram[in.Below(GMA_HIST_BINS)] = darkPixels / 2;
  p->rAEInfo.u4Histogram[in.Below(16)] += darkPixels - darkPixels / 2;
  p->rAEInfo.u4Histogram[64 + in.Below(64)] = pixels - darkPixels;
  p->rAEInfo.i4EVRatio = in.Take<uint8_t>() & 1 ? in.I32() : 1024;
  p->rAEInfo.i2FlareOffset = in.Take<int16_t>();
  p->rAEInfo.FaceNum = static_cast<int32_t>(in.Below(12));
  p->rAEInfo.FaceProb = in.I32();
  const uint8_t flags = in.U8();
  p->rAEInfo.bAEStable = flags & 1;
  p->rAEInfo.bGmaUpdate = (flags >> 1) & 1;
}

// The valid tuning with some words changed, then scenes of chosen lengths
// and, when asked, a still tail after which the curve must have settled.
void ValidTuningRun(QVNGma* gma, camfuzz::Input& in) {
  static QVN_GMA_ENV_INFO_STRUCT env;
  env = gmatest::AdaptiveEnv();
  env.GmaSmooth.Enable = 1;
  env.GmaSmooth.i4Speed = 3;
  int32_t words[kTuningWords];
  memcpy(words, &env, sizeof(words));
  const uint32_t edits = in.Below(17);
  for (uint32_t k = 0; k < edits; ++k) {
    const uint32_t at = in.Below(kTuningWords);
    words[at] = in.I32();
  }
  memcpy(&env, words, sizeof(words));
  // Feature 1 takes any mode; GmaInit refuses 2 and above.
  if (in.U8() & 1) {
    gma->GmaFeatureCtrl(QVNGMA_FEATURE_SET_ENV_INFO, &env, nullptr);
  } else if (gma->GmaInit(&env, nullptr) != S_QVN_OK) {
    return;
  }
  static QVN_GMA_PROC_INFO_STRUCT proc;
  const uint32_t looks = 1 + in.Below(3);
  for (uint32_t l = 0; l < looks; ++l) {
    Look(in, &proc);
    const uint32_t frames = 1 + in.Below(64);
    for (uint32_t f = 0; f < frames; ++f) Frame(gma, &proc);
  }
  if ((in.U8() & 3) != 0) return;
  // A still scene: the curve stops moving.
  QVN_GMA_RESULT_INFO_STRUCT last{};
  QVN_GMA_RESULT_INFO_STRUCT cur{};
  for (int f = 0; f < kSettleFrames; ++f) {
    cur = Frame(gma, &proc);
    if (f >= kSettleFrames - 20 && f > 0 && memcmp(&cur, &last, sizeof(cur)) != 0) __builtin_trap();
    last = cur;
  }
  // Fixed mode hands back the normal curve as tuned.
  if (env.eGMAMode != GMA_MODE_ADAPTIVE && memcmp(cur.i4Curve, env.NVRAMTbl0, sizeof(cur.i4Curve)) != 0) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  camfuzz::Input in(data, size);
  static const eGMASensorDev_T kDevs[4] = {GMA_SENSOR_DEV_MAIN, GMA_SENSOR_DEV_SUB, GMA_SENSOR_DEV_MAIN_2,
                                           GMA_SENSOR_DEV_SUB_2};
  QVNGma* gma = QVNGma::createInstance(kDevs[in.Below(4)]);
  if (gma == nullptr) return 0;
  // The objects live for the process: every input starts from reset curves,
  // so that it replays alone.
  gma->GmaReset();
  ValidTuningRun(gma, in);

  static QVN_GMA_ENV_INFO_STRUCT env;
  static QVN_GMA_PROC_INFO_STRUCT proc;
  QVN_GMA_RESULT_INFO_STRUCT result;
  QVN_GMA_EXIF_INFO_STRUCT exif;
  int32_t curve[GMA_CURVE_SIZE];
  for (int step = 0; step < 16 && in.Left() > 0; ++step) {
    switch (in.Below(10)) {
      case 0:
        in.Fill(&env);
        env.eGMAMode = static_cast<GMA_MODE_T>(in.Below(3));  // 2: an unsupported mode
        gma->GmaInit(&env, nullptr);
        break;
      case 1:
        in.Fill(&env);
        gma->GmaFeatureCtrl(QVNGMA_FEATURE_SET_ENV_INFO, &env, nullptr);
        break;
      case 2:
        in.Fill(&proc);
        gma->GmaFeatureCtrl(QVNGMA_FEATURE_SET_PROC_INFO, &proc, nullptr);
        break;
      case 3:
        gma->GmaMain();
        break;
      case 4: {
        int32_t v = in.Take<int32_t>();
        gma->GmaFeatureCtrl(QVNGMA_FEATURE_CONFIG_SMOOTH + in.Below(4), &v, nullptr);
        break;
      }
      case 5:
        gma->GmaFeatureCtrl(QVNGMA_FEATURE_GET_RESULT, nullptr, &result);
        gma->GmaFeatureCtrl(QVNGMA_FEATURE_GET_EXIF, nullptr, &exif);
        break;
      case 6:
        in.Fill(&curve);
        gma->GmaFeatureCtrl(in.Take<uint8_t>() & 1 ? QVNGMA_FEATURE_GET_DECODEDATA : QVNGMA_FEATURE_GET_ENCODEDATA,
                            curve, result.i4Curve);
        break;
      case 7:
        gma->GmaExit();
        break;
      case 8:
        gma->GmaReset();
        break;
      default:
        // Unknown features and null records are refused.
        gma->GmaFeatureCtrl(in.Take<uint32_t>(), nullptr, nullptr);
        break;
    }
  }
  gma->GmaExit();
  return 0;
}
