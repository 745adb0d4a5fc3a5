// Gamma objects driven with arbitrary tuning, frames, configuration calls
// and call orders.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "camera_fuzz_input.h"
#include "gamma.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  camfuzz::Input in(data, size);
  static const eGMASensorDev_T kDevs[4] = {GMA_SENSOR_DEV_MAIN, GMA_SENSOR_DEV_SUB, GMA_SENSOR_DEV_MAIN_2,
                                           GMA_SENSOR_DEV_SUB_2};
  QVNGma* gma = QVNGma::createInstance(kDevs[in.Below(4)]);
  if (gma == nullptr) return 0;
  // The objects live for the process: every input starts from a zero tuning
  // and reset curves, so that it replays alone.
  static QVN_GMA_ENV_INFO_STRUCT env;
  memset(&env, 0, sizeof(env));
  gma->GmaInit(&env, nullptr);
  gma->GmaReset();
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
