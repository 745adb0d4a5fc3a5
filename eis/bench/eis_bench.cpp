/*
 * Times one stabilizer frame. An instance is initialized with a fixed tuning and given a working
 * buffer of the size it reports. Each iteration then loads one of 64 synthetic frames with
 * EisFeatureCtrl and runs EisMain, cycling through the frames. Setup runs once outside the timed
 * loop, and the instance is destroyed afterwards.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "eis.h"

namespace {

EIS_SET_ENV_INFO_STRUCT Env(uint32_t adv) {
  EIS_SET_ENV_INFO_STRUCT env;
  memset(&env, 0, sizeof(env));
  EIS_TUNING_PARA_STRUCT& t = env.eis_tuning_data;
  t.adv_shake_ext = adv;
  t.stabilization_strength = 0.9f;
  t.new_tru_th = 30;
  t.vot_th = 3;
  t.min_s_th = 40;
  t.spring_th = 10;
  t.spring_k1 = 16;
  t.spring_k2 = 32;
  t.sensitivity = 2;
  // With sensitivity 2 and all four weights 1, the Eis11Core smoothing takes a plain mean of its
  // three history values and the new one.
  for (int i = 0; i < 4; ++i) t.gmv_pan_weight[i] = t.gmv_weight[i] = t.cmv_pan_weight[i] = t.cmv_weight[i] = 1;
  t.smooth_his_step = 3;
  return env;
}

// 64 frames of a shaking pan seen by 32 windows, with gyro samples.
std::vector<EIS_SET_PROC_INFO_STRUCT> Frames() {
  std::vector<EIS_SET_PROC_INFO_STRUCT> frames(64);
  for (size_t t = 0; t < frames.size(); ++t) {
    EIS_SET_PROC_INFO_STRUCT& p = frames[t];
    memset(&p, 0, sizeof(p));
    // d follows a cosine with an 8-frame period between -1 and 3. Frame 0 gives d = 3, so window
    // vectors near 768, and frame 4 gives d = -1.
    const double d = 1.0 + 2.0 * std::cos(2 * M_PI * t / 8.0);
    for (int w = 0; w < EIS_MAX_WIN_NUM; ++w) {
      p.eis_state.i4LMV_X[w] = static_cast<int32_t>(d * 256) + (w % 5) - 2;
      p.eis_state.i4LMV_Y[w] = static_cast<int32_t>(-d * 128) + (w % 3) - 1;
      // Equal to the vector shifted down by 8 bits, so every window passes the ±1 consistency
      // check in Eis11Core and gains one weight.
      p.eis_state.i4LMV_X2[w] = p.eis_state.i4LMV_X[w] >> 8;
      p.eis_state.i4LMV_Y2[w] = p.eis_state.i4LMV_Y[w] >> 8;
      p.eis_state.u4NewTrust_X[w] = 60 + w;
      p.eis_state.u4NewTrust_Y[w] = 60 + w;
      p.eis_state.u4SAD[w] = 10 + w;
    }
    p.image_width = 1920;
    p.image_height = 1080;
    p.crop_width = 1728;
    p.crop_height = 972;
    p.gyro_valid = 1;
    p.gyro[0] = 0.01f * static_cast<float>(t % 3);
    p.gyro[1] = 0.02f;
    p.gyro[2] = -0.01f;
    p.stat_scale_x = 1;
    p.stat_scale_y = 1;
    p.window_count = EIS_MAX_WIN_NUM;
  }
  return frames;
}

void BM_EisFrame(benchmark::State& state) {
  QVNEis* eis = QVNEis::createInstance();
  EIS_SET_ENV_INFO_STRUCT env = Env(static_cast<uint32_t>(state.range(0)));
  eis->EisInit(&env);
  uint32_t size = 0;
  eis->EisFeatureCtrl(QVNEIS_FEATURE_GET_WORKBUF_SIZE, nullptr, &size);
  std::vector<uint8_t> buf(size);
  EIS_SET_LOG_BUFFER_STRUCT b{buf.data(), size};
  eis->EisFeatureCtrl(QVNEIS_FEATURE_SET_WORKBUF, &b, nullptr);
  std::vector<EIS_SET_PROC_INFO_STRUCT> frames = Frames();
  size_t i = 0;
  EIS_RESULT_INFO_STRUCT r;
  for (auto _ : state) {
    eis->EisFeatureCtrl(QVNEIS_FEATURE_SET_PROC_INFO, &frames[i], nullptr);
    eis->EisMain(&r);
    benchmark::DoNotOptimize(r);
    i = (i + 1) % frames.size();
  }
  eis->destroyInstance();
}
// Argument: 1 with the gyro-aided stage, 0 without.
BENCHMARK(BM_EisFrame)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
