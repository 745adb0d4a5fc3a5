// Gyro-aided stage: keeps the per-frame motion as an affine transform,
// separates the smooth camera path from the shake and accumulates the shake
// into a correction that stays inside the crop margin.
#pragma once

#include <stdint.h>

#include "eis.h"

// Affine transform (t0..t5): (x, y) -> (t0 + t1*x + t2*y, t3 + t4*x + t5*y).
struct EisAffine {
  float t[6];
};

struct EIS_PLUS_CORE_COEF_PARA_STRUCT {
  float alpha;         // relaxation factor of the correction path
  EisAffine cur;       // motion estimate of this frame
  EisAffine prev_blend;
  EisAffine pred;      // extrapolated path, logged only
  EisAffine fixed0;    // identity
  EisAffine fixed1;    // identity
  EisAffine blend;     // low-pass camera path
  EisAffine blend1;    // blend of the previous frame
  EisAffine blend2;    // blend of the frame before
  EisAffine comp;      // correction output
  float cur_hist[6][5];  // last five estimates per parameter, newest first
  EisAffine path;        // relaxed correction of the previous frame
};
static_assert(sizeof(EIS_PLUS_CORE_COEF_PARA_STRUCT) == 364, "coefficient set layout");

// Built-in tuning of the stage (67 words).
struct EIS_PLUS_CORE_TUNING_PARA_STRUCT {
  int32_t correction_mode;
  int32_t reserved_int[36];      // words 1..36
  float reserved_float[4];       // words 37..40
  float smooth_ratio_th;
  float smooth_hi;
  float smooth_lo;
  float stabilization_strength;
  float reserved_float2[2];      // words 45, 46
  int32_t smooth_order;
  int32_t reserved_word48;
  int32_t conf_blend_enable;
  int32_t conf_init;
  int32_t conf_limit;
  int32_t weight_offset_x;
  int32_t weight_offset_y;
  int32_t conf_ref_x;
  int32_t conf_ref_y;
  int32_t counter_max;
  int32_t counter_min;
  int32_t still_level_offset;
  int32_t handheld_level_offset;
  int32_t motion_pull_th;
  float still_th[3];
  float handheld_th[3];
};
static_assert(sizeof(EIS_PLUS_CORE_TUNING_PARA_STRUCT) == 67 * 4, "tuning record layout");

// Frame geometry, gyro sample, measured motion and state of the stage.
struct EIS_PLUS_CORE_PROC_INFO_STRUCT {
  int32_t geometry[12];  // W, H, W, H, crop w, h, W, H, crop w, h, 0, 0
  int32_t block_size;
  int32_t block_num;
  int32_t margin_x;
  int32_t margin_y;
  int32_t corner_x[4];  // top-left, top-right, bottom-left, bottom-right
  int32_t corner_y[4];
  int32_t gyro_valid;
  float gyro[3];
  float gyro_prev[3];
  int32_t gyro_prev_valid;
  float scale[3];
  int32_t sum_x;
  int32_t sum_y;
  EisAffine measured;  // M
  int32_t log_enable;
  int32_t frame_count;
  int32_t first_frame;
  int32_t conf_x;
  int32_t conf_y;
  int32_t still_count;
  int32_t handheld_count;
  int32_t still_level;
  int32_t motion_pull;
  EisAffine smoothed;  // S
  int32_t border_hit;
  int32_t out_of_border;
  float ratio;
  EisAffine final_tf;  // F
};

class Eis12Core {
 public:
  static constexpr uint32_t kLogRecordSize = 896;
  static constexpr uint32_t kLogRecordNum = 600;

  static Eis12Core* getInstance();
  virtual void destroyInstance(Eis12Core* obj);
  virtual ~Eis12Core() {}

  void Eis12CoreInitProcInfo();
  void Eis12CoreReset();
  void Eis12CoreMain();
  uint32_t Eis12CoreQueryWorkingBufSize();
  // `size` is what the caller's buffer holds from `buffer` on.
  void Eis12CoreSetWorkingBuf(void* buffer, uint32_t size);
  void Eis12CoreSaveLog(EIS_PLUS_CORE_SAVE_LOG_STRUCT* out);
  EIS_PLUS_CORE_PROC_INFO_STRUCT* Eis12CoreGetProcInfoAddr() { return &m_rProc; }
  EIS_PLUS_CORE_TUNING_PARA_STRUCT* Eis12CoreGetTuningParaAddr() { return &m_rTune; }
  // Built-in tuning with the given low-pass strength.
  void Eis12CoreSetDefaultTuning(float strength);

  const EIS_PLUS_CORE_COEF_PARA_STRUCT& Coef(int i) const { return m_rCoef[i]; }

  // Composition a o b (apply b, then a).
  static EisAffine CalAffineAcc(const EisAffine& a, const EisAffine& b);
  // q o p^-1; false (and identity) when p is singular.
  static bool CalCompensation(const EisAffine& q, const EisAffine& p, EisAffine* out);

 private:
  Eis12Core();

  void GyroCheck();
  void CameraFilter(EIS_PLUS_CORE_COEF_PARA_STRUCT* c);
  float BoundaryProtect(EisAffine* t);
  float smoothCurve(float ratio) const;
  void HistoryShift();
  void WriteLog();

  EIS_PLUS_CORE_PROC_INFO_STRUCT m_rProc;
  EIS_PLUS_CORE_TUNING_PARA_STRUCT m_rTune;
  EIS_PLUS_CORE_COEF_PARA_STRUCT m_rCoef[2];
  EIS_PLUS_CORE_LOG_BUF_STRUCT m_rLogBuf;
  uint32_t m_u4WorkBufSize;
  uint32_t m_u4WorkBufAvail;
};
