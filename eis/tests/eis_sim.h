// Synthetic motion statistics for the stabilization tests.
#pragma once

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "eis.h"

namespace eistest {

inline EIS_SET_ENV_INFO_STRUCT DefaultEnv() {
  EIS_SET_ENV_INFO_STRUCT env;
  memset(&env, 0, sizeof(env));
  EIS_TUNING_PARA_STRUCT& t = env.eis_tuning_data;
  t.sensitivity = 0;
  t.filter_small_motion = 0;
  t.adv_shake_ext = 0;
  t.stabilization_strength = 0.9f;
  t.new_tru_th = 30;
  t.vot_th = 3;
  t.votb_enlarge_size = 0;
  t.min_s_th = 40;
  t.vec_th = 0;
  t.spring_th = 10;
  t.spring_k1 = 16;
  t.spring_k2 = 32;
  for (int i = 0; i < 4; ++i) {
    t.gmv_pan_weight[i] = 1;
    t.gmv_weight[i] = 1;
    t.cmv_pan_weight[i] = 1;
    t.cmv_weight[i] = 1;
  }
  t.vot_his_method = 0;
  t.smooth_his_step = 3;
  return env;
}

// A frame whose windows all see the motion (dx, dy) pixels, each window's
// measurement off by noise() / 256 pixel.
template <class Noise>
EIS_SET_PROC_INFO_STRUCT MotionFrameWith(double dx, double dy, uint32_t windows, Noise noise) {
  EIS_SET_PROC_INFO_STRUCT p;
  memset(&p, 0, sizeof(p));
  for (uint32_t w = 0; w < windows; ++w) {
    const int nx = noise();
    const int ny = noise();
    p.eis_state.i4LMV_X[w] = static_cast<int32_t>(std::lround(dx * 256.0)) + nx;
    p.eis_state.i4LMV_Y[w] = static_cast<int32_t>(std::lround(dy * 256.0)) + ny;
    p.eis_state.i4LMV_X2[w] = p.eis_state.i4LMV_X[w] >> 8;
    p.eis_state.i4LMV_Y2[w] = p.eis_state.i4LMV_Y[w] >> 8;
    p.eis_state.u4NewTrust_X[w] = 100;
    p.eis_state.u4NewTrust_Y[w] = 100;
    p.eis_state.u4SAD[w] = 20;
  }
  p.image_width = 1920;
  p.image_height = 1080;
  p.crop_width = 1728;
  p.crop_height = 972;
  p.stat_scale_x = 1;
  p.stat_scale_y = 1;
  p.window_count = windows;
  return p;
}

// Every window measures the motion exactly.
inline EIS_SET_PROC_INFO_STRUCT MotionFrame(double dx, double dy, uint32_t windows) {
  return MotionFrameWith(dx, dy, windows, [] { return 0; });
}

// Every window's measurement is off by up to `noise` / 256 pixel, drawn from
// `rng`. (One overload per case: a null generator passed to a single
// function draws a false -Wnonnull from GCC 12 at -O3.)
inline EIS_SET_PROC_INFO_STRUCT MotionFrame(double dx, double dy, uint32_t windows, std::mt19937& rng, int noise) {
  std::uniform_int_distribution<int> jitter(-noise, noise);
  return MotionFrameWith(dx, dy, windows, [&] { return noise > 0 ? jitter(rng) : 0; });
}

// Least-squares line through (i, v[i]).
inline void LineFit(const std::vector<double>& v, double* slope, double* icpt) {
  const double n = static_cast<double>(v.size());
  double st = 0, sv = 0, stt = 0, stv = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    st += i;
    sv += v[i];
    stt += static_cast<double>(i) * i;
    stv += i * v[i];
  }
  *slope = (n * stv - st * sv) / (n * stt - st * st);
  *icpt = (sv - *slope * st) / n;
}

// Standard deviation of v after removing its least-squares line.
inline double DetrendedStd(const std::vector<double>& v) {
  double slope, icpt;
  LineFit(v, &slope, &icpt);
  double ss = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double e = v[i] - (icpt + slope * i);
    ss += e * e;
  }
  return std::sqrt(ss / v.size());
}

inline double Slope(const std::vector<double>& v) {
  double slope, icpt;
  LineFit(v, &slope, &icpt);
  return slope;
}

}  // namespace eistest
