// Statistics core: votes the global motion out of the window motion vectors
// and turns it into a smoothed, spring-bounded camera path.
#pragma once

#include <stdint.h>

#include "eis.h"

class Eis11Core {
 public:
  static Eis11Core* getInstance();
  // Deletes obj, which need not be this.
  virtual void destroyInstance(Eis11Core* obj);
  virtual ~Eis11Core() {}

  void Eis11CoreInit(const EIS_SET_ENV_INFO_STRUCT* env);
  void Eis11CoreSetEisInfo(const EIS_SET_PROC_INFO_STRUCT* proc);
  void Eis11CoreSetDebugInfo(const EIS_SET_LOG_BUFFER_STRUCT* buf);
  void Eis11CoreMain(EIS_RESULT_INFO_STRUCT* result);
  void Eis11CoreReset();
  void Eis11CoreGetOriGMV(EIS_GMV_INFO_STRUCT* out) const;
  void Eis11CoreGetPlusInfo(EIS_GET_PLUS_INFO_STRUCT* out) const;

  // Each row is an inclusive [lo, hi] motion range in 1/256 pixel.
  static const int32_t gAbsoluteVoteZone[33][2];
  static const int32_t gSmoothVoteZone[34][2];

 private:
  // Private: instances come from getInstance, which returns null when allocation fails.
  Eis11Core();

  void ClearPath();
  void EisAdjustVoteBox();
  void runGMV();
  void runCMV();
  void LMV_Cluster();
  void LMV_Center();
  void PanDetect(int32_t zoneX, int32_t zoneY);
  int32_t SelectZone(const uint32_t* votes) const;
  void MaskWindows(int32_t zone, const int32_t* lmv, uint32_t* weight) const;
  int32_t SmoothGmv(int32_t g, int32_t* hist, int32_t pan) const;
  int32_t SmoothCmv(int32_t c, int32_t* hist, int32_t pan) const;
  int32_t VirtualSpring(int32_t c, int32_t margin) const;
  uint8_t* CurrentRecord() const;

  EIS_TUNING_PARA_STRUCT m_rTune;
  uint32_t m_u4DebugLogEnable;
  uint32_t m_u4Reserved;
  uint32_t m_u4PanWeightGmv[4];
  uint32_t m_u4WeightGmv[4];
  uint32_t m_u4PanWeightCmv[4];
  uint32_t m_u4WeightCmv[4];
  uint8_t* m_pLogRing;
  EIS_STATISTIC_STRUCT m_rStat;
  uint32_t m_u4ImgW, m_u4ImgH, m_u4CropW, m_u4CropH;
  uint32_t m_u4WinNum;
  int32_t m_i4StatScaleX, m_i4StatScaleY;
  int32_t m_i4MarginX, m_i4MarginY;
  // Has room for either table, but only the first m_i4ZoneNum rows are used.
  int32_t m_i4Zone[34][2];
  int32_t m_i4ZoneNum;
  uint32_t m_u4WeightX[EIS_MAX_WIN_NUM];
  uint32_t m_u4WeightY[EIS_MAX_WIN_NUM];
  uint32_t m_u4SumWeightX, m_u4SumWeightY;
  // Motion after smoothing in runGMV. m_i4OriGmvX and m_i4OriGmvY keep the value before smoothing.
  int32_t m_i4GmvX, m_i4GmvY;
  int32_t m_i4OriGmvX, m_i4OriGmvY;
  // Camera path, held within ±margin at the end of each frame.
  int32_t m_i4CmvX, m_i4CmvY;
  int32_t m_i4PanX, m_i4PanY;
  // The three past smoothed outputs per axis, newest at index 2.
  int32_t m_i4GmvHistX[3], m_i4GmvHistY[3];
  int32_t m_i4CmvHistX[3], m_i4CmvHistY[3];
  // The last five selected zones per axis, newest at index 4, read only by pan detection.
  int32_t m_i4VoteHistX[5], m_i4VoteHistY[5];
  // Record written this frame. It advances with m_u4FrameCnt only while logging is enabled.
  uint32_t m_u4RingIdx;
  uint32_t m_u4FrameCnt;
};
