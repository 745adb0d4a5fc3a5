// Application object of the stabilization library.
#pragma once

#include <stdint.h>

#include "eis.h"
#include "eis11_core.h"
#include "eis12_core.h"

class AppEis : public QVNEis {
 public:
  // Null when a core cannot be allocated.
  static AppEis* Create();

  void destroyInstance() override;
  ~AppEis() override;
  QVN_ALGO_STATUS_ENUM EisInit(void* initRecord) override;
  QVN_ALGO_STATUS_ENUM EisMain(EIS_RESULT_INFO_STRUCT* result) override;
  QVN_ALGO_STATUS_ENUM EisReset() override;
  // In the benchmark, QVNEIS_FEATURE_GET_WORKBUF_SIZE writes a uint32_t into out,
  // QVNEIS_FEATURE_SET_WORKBUF reads an EIS_SET_LOG_BUFFER_STRUCT from in, and
  // QVNEIS_FEATURE_SET_PROC_INFO reads one frame's EIS_SET_PROC_INFO_STRUCT before each EisMain.
  QVN_ALGO_STATUS_ENUM EisFeatureCtrl(unsigned int featureId, void* in, void* out) override;

  // Repairs out-of-range tuning in place.
  static void EisCheckTuningParamRange(EIS_SET_ENV_INFO_STRUCT* env);

 private:
  // Private, so outside code gets instances only through Create.
  AppEis(Eis11Core* eis11, Eis12Core* eis12);

  QVN_ALGO_STATUS_ENUM SetProcInfo(const EIS_SET_PROC_INFO_STRUCT* proc);
  QVN_ALGO_STATUS_ENUM SetWorkBuf(const EIS_SET_LOG_BUFFER_STRUCT* buf);
  QVN_ALGO_STATUS_ENUM SaveLog();
  uint32_t RequiredWorkBufSize();
  void LogFrame(uint8_t* rec);

  EIS_SET_ENV_INFO_STRUCT m_rInit;
  Eis11Core* m_pEis11;
  Eis12Core* m_pEis12;
  uint8_t* m_pLogBuf;
  uint32_t m_u4WorkBufSize;
  uint32_t m_u4LogFileCnt;
  EIS_PLUS_CORE_SAVE_LOG_STRUCT m_rSaveLog;
  uint32_t m_u4FrameCnt;
  uint32_t m_u4RingIdx;
  char m_szLogName[100];
  char m_szLogName2[100];
};
