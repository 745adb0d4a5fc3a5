// Frames from a valid tuning whose words the input changes to any value, on a
// scene, focus mode and frame count the input chooses, long enough for the
// loop to settle; commands, faces, windows and dual-camera calls between them.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "af_algo.h"
#include "camera_fuzz_input.h"
#include "tests/af_tuning_space.h"

namespace {

// The valid tuning with up to 32 words changed: mostly words the loop reads,
// sometimes any word of the record.
void DrawTuning(camfuzz::Input& r, AF_NVRAM_T& nv) {
  nv = aftune::ValidTuning();
  int32_t* words = reinterpret_cast<int32_t*>(&nv);
  const int32_t total = aftune::WordCount();
  for (uint32_t n = r.Below(33); n > 0; --n) {
    uint32_t at = r.U32();
    if ((at & 3) != 0) {
      int32_t k = static_cast<int32_t>((at >> 2) % static_cast<uint32_t>(total));
      for (const aftune::TuningWord& w : aftune::kWords) {
        if (k < w.n) {
          at = static_cast<uint32_t>(w.at + k);
          break;
        }
        k -= w.n;
      }
    } else {
      at = (at >> 2) % (sizeof(nv) / sizeof(int32_t));
    }
    words[at] = r.I32();
  }
}

// One of the tests' scenes, or one whose subject, move and light the input sets.
aftune::Scene DrawScene(camfuzz::Input& r) {
  aftune::Scene s = aftune::kScenes[r.Below(aftune::kSceneCount)];
  if ((r.U8() & 1) != 0) {
    s.peak0 = r.Range(-100, 1200);
    s.peak1 = r.Range(-100, 1200);
    s.from = r.Range(0, 400);
    s.to = s.from + r.Range(0, 200);
    s.bright0 = r.Range(0, 100000);
    s.bright1 = r.Range(0, 100000);
    s.lv = r.Range(-100, 500);
    s.iso = r.Range(0, 25600);
    s.sat = r.U16();
  }
  return s;
}

void Command(camfuzz::Input& r, NS3A::IAfAlgo* af) {
  switch (r.Below(9)) {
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
      af->setFDWin(faces);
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
    default: {
      static AF_DEBUG_INFO_T info;
      af->getDebugInfo(info);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  camfuzz::Input r(data, size);
  NS3A::IAfAlgo* af = NS3A::IAfAlgo::createInstance<NS3A::EAAAOpt_Default>(r.I32() & 7);

  static AF_NVRAM_T nv;
  DrawTuning(r, nv);
  AF_PARAM_T param{};
  param.i4PLStepSwitch = r.I32();
  static AF_CONFIG_T cfg;
  memset(&cfg, 0, sizeof(cfg));
  cfg.i4BlkModeH = r.I32();
  cfg.i4BlkModeV = r.I32();
  cfg.i4AFExtMode = r.I32();
  DUALCAM_NVRAM_T dual{};
  af->setAFParam(param, cfg, nv, dual);

  const aftune::Scene scene = DrawScene(r);
  aftune::Road road = aftune::kRoads[r.Below(aftune::kRoadCount)];
  if (r.Below(8) == 0) road.mode = static_cast<LIBSOL_AF_MODE_T>(r.I32() % 14);
  if (r.Below(4) == 0) road.pdConf = r.U16();
  AF_INPUT_T in;
  aftune::BaseInput(in, road);
  // Mostly the tests' geometry, lens range and sensors; sometimes any.
  const bool wild = r.Below(4) == 0;
  if (wild) {
    in.u4StatBlkNumX = r.U32() % 160;
    in.u4StatBlkNumY = r.U32() % 160;
    in.u4StatStride = r.U32() % 160;
    in.u4StatBlkW = r.U32() % 64;
    in.u4StatBlkH = r.U32() % 64;
    in.i4TgW = r.I32();
    in.i4TgH = r.I32();
    in.i4HwW = r.I32();
    in.i4HwH = r.I32();
    in.i4DeltaBV = r.I32();
    in.i4CurPos = r.I32();
    in.i4LensUpper = r.I32();
    in.i4LensLower = r.I32();
    in.sAFArea.sRect = {r.I32(), r.I32(), r.I32(), r.I32(), 0};
    for (int i = 0; i < 5; ++i) in.i4ZoomWin[i] = r.I32();
    int32_t acc[3] = {r.I32(), r.I32(), r.I32()};
    af->setAcceSensorInfo(acc, r.U32());
  }
  // The buffer holds what the geometry claims.
  std::vector<AF_BLOCK_STAT_T> stats(static_cast<size_t>(in.u4StatBlkNumY) * in.u4StatStride + 1);
  camfuzz::Xorshift gen(r.U32());

  const int frames = 30 + static_cast<int>(r.Below(371));
  // Commands between frames: up to eight, each at a frame the input names.
  int32_t at[8];
  const uint32_t commands = r.Below(9);
  for (uint32_t i = 0; i < commands; ++i)
    at[i] = static_cast<int32_t>(r.Below(static_cast<uint32_t>(frames)));
  const bool reportAny = r.Below(8) == 0;  // a lens that reports any position, not the one it was sent

  AF_OUTPUT_T out{};
  af->updateAFtableBoundary(r.I32(), r.I32());
  if (!wild) aftune::FillFrame(scene, 0, in.i4CurPos, stats, in);
  af->initAF(in, out);
  af->setAFMode(road.mode);
  af->setMFPos(r.I32());
  af->trigger();
  in.i4StatCfgNum = out.sAFStatConfig.i4ConfigNum;
  for (int f = 0; f < frames; ++f) {
    if (wild) {
      for (auto& b : stats) {
        b.u4Fv0 = gen.Next();
        b.u4Fv2 = gen.Next();
        b.u4GSum = gen.Next();
        b.u2Aux0 = static_cast<uint16_t>(gen.Next());
      }
      in.pStat = stats.data();
    } else {
      aftune::FillFrame(scene, f, in.i4CurPos, stats, in);
    }
    if (road.pdConf > 0) aftune::OfferPd(in, aftune::PeakAt(scene, f), road.pdConf);
    af->handleAF(in, out);
    in.i4CurPos = reportAny ? static_cast<int32_t>(gen.Next()) : out.i4LensTarget;
    in.i4StatCfgNum = out.sAFStatConfig.i4ConfigNum;
    for (uint32_t i = 0; i < commands; ++i) {
      if (at[i] == f) Command(r, af);
    }
  }
  return 0;
}
