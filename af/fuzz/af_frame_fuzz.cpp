// Frames with arbitrary statistics geometry, tuning tables and commands.

#include <algorithm>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "af_algo.h"
#include "camera_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  camfuzz::Input r(data, size);
  NS3A::IAfAlgo* af = NS3A::IAfAlgo::createInstance<NS3A::EAAAOpt_Default>(r.I32() & 7);

  static AF_NVRAM_T nv;
  memset(&nv, 0, sizeof(nv));
  nv.sAF_Coef.sTABLE.i4NormalNum = r.I32();
  nv.sAF_Coef.i4Offset = r.I32();
  nv.sAF_Coef.sTABLE.i4Pos[0] = r.I32();
  nv.sAF_Coef.sTABLE.i4Pos[29] = r.I32();
  nv.i4PostureComp = r.I32();
  nv.i4FrameTime = r.I32();
  nv.i4StatGain = r.I32();
  nv.sAF_TH.i4ISONum = r.I32();
  for (int i = 0; i < 8; ++i) nv.sAF_TH.i4ISO[i] = r.I32();
  for (int i = 0; i < 8; ++i) nv.sAF_TH.i4HwThFv1[i] = r.I32();
  for (int i = 0; i < 8; ++i) nv.sAF_TH.i4GMR[0][i] = r.I32();
  nv.i4PLTune[7] = r.I32();
  nv.i4PdParam[1] = r.I32() & 1;
  nv.i4HybridParam[3] = r.I32();
  nv.i4ZEEnable = r.I32();
  nv.i4ZEScaleNum = r.I32();
  nv.i4MZParam[28] = r.I32();
  // A few more tuning words anywhere in the record.
  int32_t* words = reinterpret_cast<int32_t*>(&nv);
  const uint32_t extra = r.U32() % 32;
  for (uint32_t i = 0; i < extra; ++i) {
    const uint32_t at = r.U32() % (sizeof(nv) / sizeof(int32_t));
    words[at] = r.I32();
  }
  AF_PARAM_T param{};
  static AF_CONFIG_T cfg;
  cfg.i4BlkModeH = r.I32();
  cfg.i4BlkModeV = r.I32();
  DUALCAM_NVRAM_T dual{};
  af->setAFParam(param, cfg, nv, dual);

  AF_INPUT_T in{};
  in.u4StatBlkNumX = r.U32() % 160;
  in.u4StatBlkNumY = r.U32() % 160;
  in.u4StatStride = r.U32() % 160;
  in.u4StatBlkW = r.U32() % 64;
  in.u4StatBlkH = r.U32() % 64;
  in.i4TgW = r.I32();
  in.i4TgH = r.I32();
  in.i4HwW = r.I32();
  in.i4HwH = r.I32();
  in.i4ISO = r.I32();
  in.i4DeltaBV = r.I32();
  in.i4CurBV = r.I32();
  int32_t acc[3] = {r.I32(), r.I32(), r.I32()};
  af->setAcceSensorInfo(acc, r.U32());
  in.i4CurPos = r.I32();
  in.i4LensUpper = r.I32();
  in.i4LensLower = r.I32();
  in.i4MultiZoneEnable = r.I32() & 1;
  in.sAFArea.sRect = {r.I32(), r.I32(), r.I32(), r.I32(), 0};
  for (int i = 0; i < 5; ++i) in.i4ZoomWin[i] = r.I32();
  const int32_t mode = r.I32() % 14;

  // The buffer holds what the geometry claims.
  std::vector<AF_BLOCK_STAT_T> stats(static_cast<size_t>(in.u4StatBlkNumY) * in.u4StatStride + 1);
  for (auto& b : stats) {
    b.u4Fv0 = r.U32();
    b.u4Fv2 = r.U32();
    b.u4GSum = r.U32();
    b.u2Aux0 = static_cast<uint16_t>(r.U32());
  }
  in.pStat = stats.data();

  AF_OUTPUT_T out{};
  af->updateAFtableBoundary(r.I32(), r.I32());
  af->initAF(in, out);
  af->setAFMode(static_cast<LIBSOL_AF_MODE_T>(mode));
  af->setMFPos(r.I32());
  for (int f = 0; f < 6; ++f) {
    af->handleAF(in, out);
    in.i4CurPos = out.i4LensTarget;
    switch (r.U32() % 10) {
      case 0: af->trigger(); break;
      case 1: af->cancel(); break;
      case 2: af->lock(); break;
      case 3: af->unlock(); break;
      case 4: {
        AF_AREA_T faces{};
        faces.i4Count = r.I32() & 1;
        faces.i4Kind = r.I32();
        faces.sRect = {r.I32(), r.I32(), r.I32(), r.I32(), 1};
        faces.i4Rip = r.I32();
        faces.i4Cv = r.I32();
        faces.i4FaceWord[0] = r.I32();
        faces.i4FaceWord[1] = r.I32();
        af->extendFDWin(faces);
        break;
      }
      case 5: {
        AFPD_BLOCK_ROI_t regions[4];
        for (auto& g : regions) g = {r.I32() & 7, r.I32(), r.I32(), r.I32(), r.I32(), r.I32()};
        AFPD_BLOCK_ROI_t wins[16];
        int32_t n = 0;
        // The region count is the caller's promise about its own array.
        const int32_t count = std::min<int32_t>(r.I32(), 4);
        af->getFocusWindows(regions, count, static_cast<int32_t>(r.U32() % 17), wins, &n);
        break;
      }
      case 6: {
        AF_SyncInfo_T s{};
        for (int i = 0; i < 84; ++i) s.i4Word[i] = r.I32();
        af->SetSyncMode(r.I32());
        af->MotorRange(s);
        af->GetSyncInfo(s);
        af->GetMain2CalibPos(s);
        af->CalibAFPos(s);
        af->SetSyncInfo(r.I32(), s);
        break;
      }
      case 7: {
        int64_t cell = 0;
        int32_t rows = 0;
        int32_t cols = 0;
        af->getCaliDataSize(r.I32(), &rows, &cols);
        af->getCaliData(r.I32(), &cell, r.I32(), r.I32());
        break;
      }
      case 8: {
        static AF_DEBUG_INFO_T info;
        af->getDebugInfo(info);
        break;
      }
      default:
        break;
    }
  }
  return 0;
}
