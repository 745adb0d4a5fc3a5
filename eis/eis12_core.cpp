/*
 * Runs an affine stabilization filter, one frame per Eis12CoreMain call, on transforms whose
 * entries 0-2 map x and 3-5 map y (x' = t0 + t1 x + t2 y). Each frame first updates per-axis
 * confidences from sum_x and sum_y, and still and handheld counters from the gyro. CameraFilter
 * then turns the measured motion into a correction for m_rCoef[0], and BoundaryProtect pulls that
 * correction back so the mapped corners stay in the image. The room left sets how fast the path
 * relaxes on the next frame, and HistoryShift then ages every coefficient set.
 */
#include "eis12_core.h"

#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "eis_util.h"
#include "qvn_platform_log.h"

namespace {

const char kTag[] = "Eis12Core";
const EisAffine kIdentity = {{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}};

// wa*a + wb*b, entry for entry.
EisAffine Mix(const EisAffine& a, float wa, const EisAffine& b, float wb) {
  EisAffine r;
  for (int i = 0; i < 6; ++i) r.t[i] = wa * a.t[i] + wb * b.t[i];
  return r;
}

float ClampF(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Nearest whole pixel of a mapped coordinate, with the sum formed in double.
int32_t MapCoord(const EisAffine& t, int base, int32_t x, int32_t y) {
  const double v = static_cast<double>(t.t[base]) + static_cast<double>(t.t[base + 1]) * x +
                   static_cast<double>(t.t[base + 2]) * y + 0.5;
  return eis::SaturatingTruncate<int32_t>(v);
}

// Maps corner (X, Y); true when it lands inside a W x H image.
bool MapCorner(const EisAffine& t, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t* x, int32_t* y) {
  *x = MapCoord(t, 0, X, Y);
  *y = MapCoord(t, 3, X, Y);
  // x and y are written even when the corner falls outside, and x == W counts as outside.
  return *x >= 0 && *x < W && *y >= 0 && *y < H;
}

}  // namespace

Eis12Core* Eis12Core::getInstance() { return new (std::nothrow) Eis12Core(); }

void Eis12Core::destroyInstance(Eis12Core* obj) { delete obj; }

Eis12Core::Eis12Core() : m_u4WorkBufSize(0), m_u4WorkBufAvail(0) {
  memset(&m_rProc, 0, sizeof(m_rProc));
  memset(&m_rTune, 0, sizeof(m_rTune));
  m_rLogBuf.pBuffer = nullptr;
  m_rLogBuf.u4Size = 0;
  // The default tuning must be set first, because the proc-info init reads it.
  Eis12CoreSetDefaultTuning(0.9f);
  Eis12CoreInitProcInfo();
}

void Eis12Core::Eis12CoreSetDefaultTuning(float strength) {
  static const int32_t kInts[36] = {2,  64, 64, 30, 20, 89, 250, 5,   4, 4, 3, 3, 4,  32, 5,  30, 64, 8,
                                    8,  48, 16, 64, 4,  100, 40, 76, 3, 2, 6, 4, 60, 12, 12, 86, 16, 400};
  static const float kFloats[4] = {2.5f, 0.2f, 0.08f, 0.08f};
  m_rTune.correction_mode = 3;
  memcpy(m_rTune.reserved_int, kInts, sizeof(kInts));
  memcpy(m_rTune.reserved_float, kFloats, sizeof(kFloats));
  // Read by smoothCurve: margin ratios at or above 0.7 keep the path weight at 1.0, and lower
  // ratios bring it down toward 0.7.
  m_rTune.smooth_ratio_th = 0.7f;
  m_rTune.smooth_hi = 1.0f;
  m_rTune.smooth_lo = 0.7f;
  m_rTune.stabilization_strength = strength;
  m_rTune.reserved_float2[0] = 40.0f;
  m_rTune.reserved_float2[1] = 15000.0f;
  m_rTune.smooth_order = 1;
  m_rTune.reserved_word48 = 0;
  m_rTune.conf_blend_enable = 1;
  m_rTune.conf_init = 0;
  m_rTune.conf_limit = 60;
  m_rTune.weight_offset_x = 0;
  m_rTune.weight_offset_y = 0;
  m_rTune.conf_ref_x = 20;
  m_rTune.conf_ref_y = 15;
  // With these counters, still_level reaches its maximum of 8 at count 14, while the handheld
  // level tops out at 15 - 8 = 7.
  m_rTune.counter_max = 15;
  m_rTune.counter_min = 0;
  m_rTune.still_level_offset = 6;
  m_rTune.handheld_level_offset = 8;
  m_rTune.motion_pull_th = 1000;
  m_rTune.still_th[0] = 0.006f;
  m_rTune.still_th[1] = 0.02f;
  m_rTune.still_th[2] = 0.02f;
  for (float& h : m_rTune.handheld_th) h = 0.03f;
}

void Eis12Core::Eis12CoreInitProcInfo() {
  for (EIS_PLUS_CORE_COEF_PARA_STRUCT& c : m_rCoef) {
    c.alpha = m_rTune.smooth_hi;
    c.cur = c.blend = c.blend1 = c.blend2 = c.comp = c.path = c.fixed0 = c.fixed1 = kIdentity;
    memset(&c.prev_blend, 0, sizeof(c.prev_blend));
    memset(&c.pred, 0, sizeof(c.pred));
    for (int p = 0; p < 6; ++p)
      for (int k = 0; k < 5; ++k) c.cur_hist[p][k] = kIdentity.t[p];
  }
  m_rProc.measured = m_rProc.smoothed = m_rProc.final_tf = kIdentity;
  m_rProc.conf_x = m_rProc.conf_y = m_rTune.conf_init;
  m_rProc.first_frame = 1;
  m_rProc.frame_count = 1;
  m_rProc.still_count = 0;
  m_rProc.handheld_count = 0;
  m_rProc.still_level = 0;
  m_rProc.motion_pull = 0;
  m_rProc.gyro_prev_valid = 0;
  m_rProc.ratio = 1.0f;
  m_rProc.border_hit = 0;
  m_rProc.out_of_border = 0;
}

void Eis12Core::Eis12CoreReset() {
  // Only the frame flags restart. Confidences, gyro counters and each coefficient set's path
  // survive, so the next frame rebuilds its blend from the measurement but still applies the
  // previous path.
  m_rProc.first_frame = 1;
  m_rProc.frame_count = 1;
}

uint32_t Eis12Core::Eis12CoreQueryWorkingBufSize() {
  // The value is remembered, and it caps m_rLogBuf.u4Size in Eis12CoreSetWorkingBuf, so setting
  // the buffer before any query reports a size of 0.
  m_u4WorkBufSize = m_rProc.log_enable == 1 ? kLogRecordSize * kLogRecordNum : 0;
  return m_u4WorkBufSize;
}

void Eis12Core::Eis12CoreSetWorkingBuf(void* buffer, uint32_t size) {
  m_rLogBuf.pBuffer = buffer;
  m_u4WorkBufAvail = buffer == nullptr ? 0 : size;
  m_rLogBuf.u4Size = m_u4WorkBufSize < m_u4WorkBufAvail ? m_u4WorkBufSize : m_u4WorkBufAvail;
}

// Gives out a pointer to the core's own descriptor, which stays valid while the core exists.
void Eis12Core::Eis12CoreSaveLog(EIS_PLUS_CORE_SAVE_LOG_STRUCT* out) { out->pLogBuf = &m_rLogBuf; }

EisAffine Eis12Core::CalAffineAcc(const EisAffine& a, const EisAffine& b) {
  EisAffine r;
  // Composition: the result maps a point first through b, then through a.
  r.t[0] = a.t[0] + a.t[1] * b.t[0] + a.t[2] * b.t[3];
  r.t[3] = a.t[3] + a.t[4] * b.t[0] + a.t[5] * b.t[3];
  r.t[1] = a.t[1] * b.t[1] + a.t[2] * b.t[4];
  r.t[2] = a.t[1] * b.t[2] + a.t[2] * b.t[5];
  r.t[4] = a.t[4] * b.t[1] + a.t[5] * b.t[4];
  r.t[5] = a.t[4] * b.t[2] + a.t[5] * b.t[5];
  return r;
}

bool Eis12Core::CalCompensation(const EisAffine& q, const EisAffine& p, EisAffine* out) {
  // Solves r ∘ p = q. The linear part is q's times the inverse of p's, and the translation makes
  // r(p(0)) equal q(0). A singular or non-finite determinant yields identity and false.
  const float det = p.t[1] * p.t[5] - p.t[2] * p.t[4];
  if (!std::isfinite(det) || std::fabs(det) < 1e-12f) {
    *out = kIdentity;
    return false;
  }
  EisAffine r;
  r.t[1] = (p.t[5] * q.t[1] - p.t[4] * q.t[2]) / det;
  r.t[2] = (p.t[1] * q.t[2] - p.t[2] * q.t[1]) / det;
  r.t[4] = (p.t[5] * q.t[4] - p.t[4] * q.t[5]) / det;
  r.t[5] = (p.t[1] * q.t[5] - p.t[2] * q.t[4]) / det;
  r.t[0] = q.t[0] - (r.t[1] * p.t[0] + r.t[2] * p.t[3]);
  r.t[3] = q.t[3] - (r.t[4] * p.t[0] + r.t[5] * p.t[3]);
  *out = r;
  return true;
}

void Eis12Core::GyroCheck() {
  EIS_PLUS_CORE_PROC_INFO_STRUCT& p = m_rProc;
  if (!p.gyro_prev_valid) {
    // The first valid sample is compared with itself.
    memcpy(p.gyro_prev, p.gyro, sizeof(p.gyro_prev));
    p.gyro_prev_valid = 1;
  }
  bool still = true, handheld = true;
  for (int a = 0; a < 3; ++a) {
    const float d = std::fabs(p.gyro[a] - p.gyro_prev[a]);
    if (!(d <= m_rTune.still_th[a])) still = false;
    if (!(d <= m_rTune.handheld_th[a])) handheld = false;
  }
  auto step = [this](int32_t c, bool within) {
    // A count inside the thresholds rises up to counter_max. Outside, it falls, and any value at
    // or below counter_min snaps to 0, so with counter_min 3 a count of 4 drops straight to 0.
    if (within) return c + 1 > m_rTune.counter_max ? m_rTune.counter_max : c + 1;
    c -= 1;
    return c <= m_rTune.counter_min ? 0 : c;
  };
  p.still_count = step(p.still_count, still);
  p.handheld_count = step(p.handheld_count, handheld);
  // With the default offset 6, a still count of 10 gives level 4, which later moves the correction
  // halfway to identity.
  p.still_level = eis::Clamp(p.still_count - m_rTune.still_level_offset, 0, 8);
}

void Eis12Core::CameraFilter(EIS_PLUS_CORE_COEF_PARA_STRUCT* c) {
  EIS_PLUS_CORE_PROC_INFO_STRUCT& p = m_rProc;
  const float k = m_rTune.stabilization_strength;
  const EisAffine& M = p.measured;
  EisAffine R;
  if (p.first_frame) {
    // The first frame has no history, so blend starts at k parts identity: with k 0.9, a measured
    // shift of 100 gives a blend shift of 10.
    c->cur = M;
    c->blend = Mix(kIdentity, k, c->cur, 1.0f - k);
  } else {
    c->prev_blend = c->blend1;
    for (int i = 0; i < 6; ++i) {
      // Linear extrapolation, 2 * last minus the one before, except the off-diagonal entries 2 and
      // 4, which are copied.
      c->pred.t[i] = (i == 2 || i == 4) ? c->blend1.t[i] : 2.0f * c->blend1.t[i] - c->blend2.t[i];
    }
    if (m_rTune.conf_blend_enable) {
      for (int row = 0; row < 2; ++row) {
        // For each row, conf clamped to 0..16 weighs the measurement against identity. The sum
        // less its offset, clamped to 0..8, weighs the measurement against the previous smoothed
        // transform. Conf 8 and sum 4 give half identity, a quarter measured and a quarter
        // smoothed.
        const int32_t conf = row == 0 ? p.conf_x : p.conf_y;
        const int64_t sum = static_cast<int64_t>(row == 0 ? p.sum_x : p.sum_y) -
                            (row == 0 ? m_rTune.weight_offset_x : m_rTune.weight_offset_y);
        const float u = static_cast<float>(eis::Clamp(conf, 0, 16));
        const float v = static_cast<float>(sum < 0 ? 0 : (sum > 8 ? 8 : sum));
        for (int i = 3 * row; i < 3 * row + 3; ++i) {
          c->cur.t[i] = ((16.0f - u) * kIdentity.t[i] + u * (v * M.t[i] + (8.0f - v) * p.smoothed.t[i]) / 8.0f) / 16.0f;
        }
      }
    } else {
      c->cur = M;
    }
    // Updated only after the blend above, which needs the previous frame's value.
    p.smoothed = Mix(p.smoothed, k, M, 1.0f - k);

    const float s = static_cast<float>(p.still_level);
    c->cur = Mix(kIdentity, s / 8.0f, c->cur, (8.0f - s) / 8.0f);

    // The pull toward identity is the translation past motion_pull_th (0..8) times the handheld
    // level (0..8), over 64. With the defaults, a translation of 1004 gives 4 and a full handheld
    // count gives 7, so the pull is 28/64 of the way to identity.
    const float m = std::fmax(std::fabs(c->cur.t[0]), std::fabs(c->cur.t[3]));
    const float q = ClampF(m - static_cast<float>(m_rTune.motion_pull_th), 0.0f, 8.0f);
    const float h = static_cast<float>(eis::Clamp(p.handheld_count - m_rTune.handheld_level_offset, 0, 8));
    const uint32_t w = static_cast<uint32_t>(q * h);
    p.motion_pull = static_cast<int32_t>(w);
    c->cur = Mix(kIdentity, static_cast<float>(w) / 64.0f, c->cur, static_cast<float>(64 - w) / 64.0f);

    // Exponential smoothing against the previous frame's blend, which HistoryShift stored in
    // blend1.
    c->blend = Mix(c->blend1, k, c->cur, 1.0f - k);
    // alpha comes from the previous frame's smoothCurve: 1 keeps the path, and lower values relax
    // it toward identity.
    c->path = Mix(c->path, c->alpha, kIdentity, 1.0f - c->alpha);
  }
  // The shake of this frame on top of the relaxed correction; a singular
  // path gives no shake correction.
  CalCompensation(c->cur, c->blend, &R);
  c->comp = CalAffineAcc(R, c->path);
}

float Eis12Core::BoundaryProtect(EisAffine* t) {
  EIS_PLUS_CORE_PROC_INFO_STRUCT& p = m_rProc;
  const int32_t W = p.geometry[0];
  const int32_t H = p.geometry[1];
  const int32_t mx = p.margin_x;
  const int32_t my = p.margin_y;
  p.border_hit = 0;
  p.out_of_border = 0;
  int64_t dx = 0, dy = 0;
  // Each corner mapped outside records its displacement plus 1, so dx and dy are at least 1
  // whenever border_hit is set, and the divisions below never divide by zero.
  for (int i = 0; i < 4; ++i) {
    const int32_t X = p.corner_x[i], Y = p.corner_y[i];
    int32_t x, y;
    if (!MapCorner(*t, X, Y, W, H, &x, &y)) {
      p.border_hit = 1;
      const int64_t ex = std::llabs(static_cast<int64_t>(x) - X) + 1;
      const int64_t ey = std::llabs(static_cast<int64_t>(y) - Y) + 1;
      if (ex > dx) dx = ex;
      if (ey > dy) dy = ey;
    }
  }
  if (p.border_hit) {
    const float sx = static_cast<float>(mx) * 256.0f / static_cast<float>(dx);
    const float sy = static_cast<float>(my) * 256.0f / static_cast<float>(dy);
    // The correction is scaled toward identity by n/256, with n = margin * 256 / displacement on
    // the tighter axis. A margin of 96 and a displacement of 129 give n = 190.
    const int32_t n = eis::Clamp(eis::SaturatingTruncate<int32_t>(std::fmin(sx, sy)), 0, 256);
    const float fn = static_cast<float>(n);
    for (int i = 0; i < 6; ++i) {
      const bool translation = (i == 0 || i == 3);
      const float id = translation ? 0.0f : kIdentity.t[i];
      t->t[i] = (t->t[i] * fn + id * (256.0f - fn)) / 256.0f;
    }
  }
  // The room left is the smallest corner distance to any edge, capped at the margin, so the ratio
  // is at most 1 and negative while a corner is outside. A margin of 96 and a closest corner 48
  // pixels from an edge give 0.5.
  int64_t rx = mx, ry = my;
  for (int i = 0; i < 4; ++i) {
    int32_t x, y;
    if (!MapCorner(*t, p.corner_x[i], p.corner_y[i], W, H, &x, &y)) {
      p.out_of_border = 1;
      platform_log_print('D', kTag, "Out of border! x = %d, y = %d,Please check!", x, y);
    }
    rx = std::min<int64_t>(rx, std::min<int64_t>(x, static_cast<int64_t>(W) - x));
    ry = std::min<int64_t>(ry, std::min<int64_t>(y, static_cast<int64_t>(H) - y));
  }
  // A zero margin leaves no room: the crop sits at the border.
  const float fx = mx > 0 ? static_cast<float>(rx) / static_cast<float>(mx) : 0.0f;
  const float fy = my > 0 ? static_cast<float>(ry) / static_cast<float>(my) : 0.0f;
  return std::fmin(fx, fy);
}

float Eis12Core::smoothCurve(float ratio) const {
  const float T = m_rTune.smooth_ratio_th;
  if (ratio >= T || T <= 0.0f) return m_rTune.smooth_hi;
  // Corners still past the border count as at the border.
  const float d = std::fmin(T - ratio, T);
  float num, den;
  if (m_rTune.smooth_order == 1) {
    // With the defaults (T 0.7, range 0.7 to 1.0) and a ratio of 0.35: d = 0.35, (0.49 - 0.1225) /
    // 0.49 = 0.75, so alpha is 0.925. Any order other than 1 uses cubes.
    num = T * T - d * d;
    den = T * T;
  } else {
    num = T * T * T - d * d * d;
    den = T * T * T;
  }
  return m_rTune.smooth_lo + (m_rTune.smooth_hi - m_rTune.smooth_lo) * num / den;
}

void Eis12Core::HistoryShift() {
  for (EIS_PLUS_CORE_COEF_PARA_STRUCT& c : m_rCoef) {
    c.blend2 = c.blend1;
    c.blend1 = c.blend;
    // The path takes this frame's final correction, which for set 0 is already boundary-protected.
    c.path = c.comp;
    for (int p = 0; p < 6; ++p) {
      for (int k = 4; k > 0; --k) c.cur_hist[p][k] = c.cur_hist[p][k - 1];
      c.cur_hist[p][0] = c.cur.t[p];
    }
  }
  // Without a valid sample, the previous one is kept for the next comparison.
  if (m_rProc.gyro_valid) {
    memcpy(m_rProc.gyro_prev, m_rProc.gyro, sizeof(m_rProc.gyro_prev));
    m_rProc.gyro_prev_valid = 1;
  }
}

void Eis12Core::Eis12CoreMain() {
  EIS_PLUS_CORE_PROC_INFO_STRUCT& p = m_rProc;
  const int64_t lim = m_rTune.conf_limit;
  // Confidence moves toward sum minus the reference by at most 10 per frame and stays within
  // ±conf_limit. With the default reference 20, a sum of 35 adds 10 and a sum of 12 subtracts 8.
  const int64_t gx = static_cast<int64_t>(p.sum_x) - m_rTune.conf_ref_x;
  const int64_t gy = static_cast<int64_t>(p.sum_y) - m_rTune.conf_ref_y;
  int64_t cx = static_cast<int64_t>(p.conf_x) + (gx < -10 ? -10 : (gx > 10 ? 10 : gx));
  int64_t cy = static_cast<int64_t>(p.conf_y) + (gy < -10 ? -10 : (gy > 10 ? 10 : gy));
  p.conf_x = static_cast<int32_t>(cx < -lim ? -lim : (cx > lim ? lim : cx));
  p.conf_y = static_cast<int32_t>(cy < -lim ? -lim : (cy > lim ? lim : cy));

  // Without a valid gyro sample, the still and handheld counters keep their values.
  if (p.gyro_valid) GyroCheck();

  EIS_PLUS_CORE_COEF_PARA_STRUCT& c = m_rCoef[0];
  CameraFilter(&c);
  p.ratio = BoundaryProtect(&c.comp);
  // Applied to the path in the next frame's CameraFilter.
  c.alpha = smoothCurve(p.ratio);
  p.final_tf = c.comp;
  p.first_frame = 0;
  HistoryShift();
  if (p.log_enable == 1) WriteLog();
  // The counter picks the log record (counter modulo the ring size).  It
  // restarts at 0 after the last value that fills the ring's last record,
  // so the records stay in frame order, and it never overflows.
  constexpr int32_t kLastFrame = INT32_MAX - INT32_MAX % static_cast<int32_t>(kLogRecordNum) - 1;
  p.frame_count = p.frame_count >= kLastFrame ? 0 : p.frame_count + 1;
}

void Eis12Core::WriteLog() {
  const uint32_t ring = kLogRecordSize * kLogRecordNum;
  // Needs room for the whole ring, not just the capped log size.
  if (m_rLogBuf.pBuffer == nullptr || m_u4WorkBufAvail < ring) return;
  const EIS_PLUS_CORE_PROC_INFO_STRUCT& p = m_rProc;
  uint8_t* rec = static_cast<uint8_t*>(m_rLogBuf.pBuffer) +
                 static_cast<size_t>(static_cast<uint32_t>(p.frame_count) % kLogRecordNum) * kLogRecordSize;
  memset(rec, 0, kLogRecordSize);
  eis::PutI32(rec, 0, p.frame_count);
  eis::PutI32(rec, 4, p.block_size);
  memcpy(rec + 8, p.geometry, sizeof(p.geometry));
  memcpy(rec + 56, &m_rCoef[0], sizeof(m_rCoef[0]));
  eis::PutF32(rec, 420, p.ratio);
  memcpy(rec + 424, &m_rCoef[1], sizeof(m_rCoef[1]));
  eis::PutI32(rec, 836, p.sum_x);
  eis::PutI32(rec, 840, p.sum_y);
  eis::PutF32(rec, 852, p.measured.t[0]);
  eis::PutF32(rec, 856, p.measured.t[3]);
  eis::PutI32(rec, 860, 48);
  eis::PutI32(rec, 880, p.border_hit);
  eis::PutI32(rec, 884, p.out_of_border);
}
