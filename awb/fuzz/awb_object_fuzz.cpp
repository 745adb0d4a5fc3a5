// White-balance objects from a valid tuning with fuzzer-chosen words, run on
// synthetic scenes until the loop settles, then driven by fuzzer-chosen
// configurations, statistics buffers, face reports and call orders.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "awb_algo_obj.h"
#include "awb_fixture.h"
#include "camera_fuzz_input.h"

namespace {

// Buffer contents from a seed: any bytes, or block records whose flags and
// pixel counts take every value.
void Fill(std::vector<uint8_t>& b, uint32_t seed) {
  camfuzz::Xorshift g(seed);
  for (uint8_t& v : b) {
    const uint32_t x = g.Next();
    v = static_cast<uint8_t>((seed & 1) ? x : (x & 0x0F) + ((x >> 8) & 0x10));
  }
}

// One of the tests' valid tunings (the fixture's, or the fixture's with the
// optional stages on), then fuzzer-chosen words of the tuning block and of
// the words that follow it set to any value.
void MakeInit(camfuzz::Input& r, AWB_INIT_INPUT_S& in, int numX, int numY) {
  in = *(r.U8() & 1 ? awbtest::MakeFeatureInit() : awbtest::MakeInit());
  in.i4InitWords[0] = numX;
  in.i4InitWords[1] = numY;
  in.i4InitAWBMode = r.Below(4) == 0 ? static_cast<int32_t>(r.Below(12)) : LIBSOL_AWB_MODE_AUTO;
  in.i4GainSetNum = static_cast<int32_t>(r.Below(5));
  in.i4RcCnv = static_cast<int32_t>(r.Below(3));
  int32_t* words = reinterpret_cast<int32_t*>(&in);
  const uint32_t n = r.Below(64);
  for (uint32_t i = 0; i < n; ++i) {
    // Mostly the tuning block; now and then the words after it.
    const uint32_t at = r.Below(8) ? r.Below(AWB_TUNING_BLOCK_SIZE / 4) : r.Below(sizeof(in) / 4);
    words[at] = r.I32();
  }
}

// Grey of an illuminant (R/G, B/G in 1/256) from the input: one of the
// tests' lights or any ratio the statistics can hold.
void Light(camfuzz::Input& r, double& rg, double& bg) {
  static const double kLights[][2] = {{1.05, 0.95}, {1.6, 0.6}, {0.8, 1.3}, {1.0, 0.8}, {1.2, 0.5}};
  if (r.Below(4)) {
    const double* l = kLights[r.Below(5)];
    rg = l[0];
    bg = l[1];
  } else {
    rg = (1 + r.Below(1024)) / 256.0;
    bg = (1 + r.Below(1024)) / 256.0;
  }
}

// The closed loop on a synthetic scene of the fixture's grid: a first light
// for some frames, then a second one (or the same) for more, at a chosen
// LV, speed mode, state, strobe and face report, long enough to settle.
void RunScene(camfuzz::Input& r, AwbAlgo& awb, AWB_OUTPUT_T& out) {
  double rg0, bg0, rg1, bg1;
  Light(r, rg0, bg0);
  Light(r, rg1, bg1);
  const int coloured = static_cast<int>(r.Below(11));
  const bool face = r.U8() & 1;
  const bool alternate = r.Below(4) == 0;
  const int frames0 = 1 + static_cast<int>(r.Below(64));
  const int frames1 = static_cast<int>(r.Below(64));
  const int lv = static_cast<int>(r.Below(4)) == 0 ? r.I32() % 400 : static_cast<int>(r.Below(181));
  const int speed0 = static_cast<int>(r.Below(2)), speed1 = static_cast<int>(r.Below(2));
  const int state = static_cast<int>(r.Below(4));
  const int strobe = r.Below(4) == 0;
  if (r.Below(4) == 0) awb.setAWBMode(static_cast<LIBSOL_AWB_MODE_T>(r.Below(11)));
  AWB_FD_INFO_T fd = awbtest::SkinFace();
  awbtest::Scene first, second;
  first.Fill(rg0, bg0, coloured);
  second.Fill(rg1, bg1, coloured);
  if (face) {
    first.AddSkin();
    awb.setAWBFDArea(&fd);
  }
  for (int f = 0; f < frames0 + frames1; ++f) {
    const bool late = f >= frames0;
    awbtest::Scene& s = late && (!alternate || (f - frames0) % 2 == 0) ? second : first;
    AWB_INPUT_T in = s.Input(lv, state, late ? speed1 : speed0, strobe && late);
    awb.handleAWB(in, out);
    if (face && late && f == frames0) awb.setAWBFDArea(nullptr);
  }
}

AWB_STAT_CONFIG_T MakeConfig(camfuzz::Input& r, int numX, int numY) {
  AWB_STAT_CONFIG_T c{};
  c.i4WindowSizeX = r.I32() % 64;
  c.i4WindowSizeY = r.I32() % 64;
  c.i4NumX = numX;
  c.i4NumY = numY;
  c.i4PixelCountShift = r.I32() % 40;
  c.i4RotationCos = r.Below(4) == 0 ? r.I32() : 256;
  c.i4RotationSin = r.Below(4) == 0 ? r.I32() : 0;
  for (int k = 0; k < 10; ++k) {
    c.i4LightAreaLeft[k] = -600 + 150 * k;
    c.i4LightAreaRight[k] = -450 + 150 * k;
    c.i4LightAreaLower[k] = -300;
    c.i4LightAreaUpper[k] = 300;
  }
  const uint32_t n = r.Below(16);
  int32_t* words = reinterpret_cast<int32_t*>(&c);
  for (uint32_t i = 0; i < n; ++i) words[r.Below(sizeof(c) / 4)] = r.I32();
  // The grid describes the caller's statistics buffer, which the harness
  // allocates for it.
  c.i4NumX = numX;
  c.i4NumY = numY;
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  camfuzz::Input r(data, size);
  // A statistics grid for the configuration and for the initialisation
  // input; the two may disagree.
  int numX = 1 + static_cast<int>(r.Below(160));
  int numY = 1 + static_cast<int>(r.Below(120));
  const int initX = r.Below(4) == 0 ? static_cast<int>(r.Below(200)) : numX;
  const int initY = r.Below(4) == 0 ? static_cast<int>(r.Below(200)) : numY;

  auto awb = std::make_unique<AwbAlgo>(1 << r.Below(4));
  auto init = std::make_unique<AWB_INIT_INPUT_S>();
  MakeInit(r, *init, initX, initY);
  AWB_STAT_CONFIG_T cfg = MakeConfig(r, numX, numY);
  awb->setAWBStatConfig(cfg, static_cast<int>(r.Below(8192)), static_cast<int>(r.Below(8192)));
  AWB_OUTPUT_T out{};
  AWB_GAIN_T g1{}, g2{}, g3{};
  if (r.U8() & 7) awb->initAWB(*init, out, g1, g2, g3);
  // The settled loop first, on the fixture's grid and configuration.
  if (r.U8() & 3) {
    awb->setAWBStatConfig(awbtest::MakeConfig(), 1920, 1080);
    init->i4InitWords[0] = awbtest::kNumX;
    init->i4InitWords[1] = awbtest::kNumY;
    awb->initAWB(*init, out, g1, g2, g3);
    RunScene(r, *awb, out);
    awb->setAWBStatConfig(cfg, static_cast<int>(r.Below(8192)), static_cast<int>(r.Below(8192)));
  }

  // The caller's statistics buffer holds numY rows of the line size it
  // reports (at least 20 bytes per block unless the test is a short line).
  std::vector<uint8_t> stat;
  std::vector<uint8_t> exported;
  auto fd = std::make_unique<AWB_FD_INFO_T>();
  AWB_DEBUG_INFO_T* info = new AWB_DEBUG_INFO_T;
  AWB_DEBUG_DATA_T* dbg = new AWB_DEBUG_DATA_T;
  std::unique_ptr<AWB_DEBUG_INFO_T> infoOwner(info);
  std::unique_ptr<AWB_DEBUG_DATA_T> dbgOwner(dbg);
  std::vector<AWB_PARENT_BLK_STAT_T> parent(AWB_PARENT_BLK_GRID * AWB_PARENT_BLK_GRID);

  for (int step = 0; step < 24 && !r.Empty(); ++step) {
    const uint32_t op = r.Below(12);
    switch (op) {
      case 0:
      case 1:
      case 2: {
        int line;
        switch (r.Below(4)) {
          case 0: line = -static_cast<int>(r.Below(1 << 20)); break;  // negative
          case 1: line = static_cast<int>(r.Below(20 * static_cast<uint32_t>(numX))); break;  // short
          default: line = 20 * numX + static_cast<int>(r.Below(64)); break;
        }
        const size_t bytes = line > 0 ? static_cast<size_t>(line) * static_cast<size_t>(numY) : 64;
        stat.assign(bytes, 0);
        Fill(stat, r.U32());
        AWB_INPUT_T in{};
        in.pAwbStatBuf = r.Below(16) == 0 ? nullptr : stat.data();
        in.i4StatLineSize = line;
        in.eAWBSpeedMode = r.I32();
        in.i4SceneLV = r.I32() % 400;
        in.i4AWBState = static_cast<int32_t>(r.Below(6)) - 1;
        in.bIsStrobeFired = r.U8() & 1;
        in.i4DebugWord = r.I32();
        awb->handleAWB(in, out);
        if (r.U8() & 1) {
          exported.assign(static_cast<size_t>(numX) * static_cast<size_t>(numY) * 8, 0);
          in.pAwbStatBuf = stat.data();
          awb->getAWBStat(in, r.U8() & 1, r.U8() & 1, exported.data());
        }
        break;
      }
      case 3:
        MakeInit(r, *init, initX, initY);
        awb->initAWB(*init, out, g1, g2, g3);
        break;
      case 4:
        MakeInit(r, *init, initX, initY);
        awb->updateAWBParam(*init);
        break;
      case 5:
        cfg = MakeConfig(r, numX, numY);
        awb->setAWBStatConfig(cfg, r.I32(), r.I32());
        break;
      case 6:
        // Any mode number the enumeration can hold (0..15), and both HDR modes.
        awb->setAWBMode(static_cast<LIBSOL_AWB_MODE_T>(r.Below(16)));
        awb->setAWBHdrMode(static_cast<AWB_HDR_MODE_T>(r.Below(2)));
        break;
      case 7: {
        std::vector<uint8_t> b(sizeof(AWB_FD_INFO_T));
        Fill(b, r.U32());
        memcpy(fd.get(), b.data(), b.size());
        fd->i4FaceNum = static_cast<int32_t>(r.Below(12)) - 1;
        for (AWB_FD_FACE_T& f : fd->face) {
          f.i4Left = r.I32() % 2000;
          f.i4Right = r.I32() % 2000;
          f.i4Top = r.I32() % 2000;
          f.i4Bottom = r.I32() % 2000;
        }
        fd->fPortraitScore1 = static_cast<float>(r.I32());
        fd->fPortraitScore2 = static_cast<float>(r.I32());
        awb->setAWBFDArea(r.Below(8) == 0 ? nullptr : fd.get());
        break;
      }
      case 8: {
        AWB_GAIN_T cust{r.I32(), r.I32(), r.I32()};
        awb->updateAWBCustGain(cust, out);
        break;
      }
      case 9: {
        LIGHT_AREA_T area;
        awb->getMWBLightArea(r.I32(), area);
        FLASH_AWB_CAL_GAIN_INPUT_T fin;
        std::vector<uint8_t> b(sizeof(fin));
        Fill(b, r.U32());
        memcpy(&fin, b.data(), sizeof(fin));
        FLASH_AWB_OUTPUT_T fout;
        awb->Flash_Awb_calResultGain(fin, fout);
        break;
      }
      case 10: {
        awb->getDebugInfo(*info, *dbg);
        AWB_ASD_INFO_T asd;
        awb->getASDInfo(asd);
        int px = 0, py = 0;
        awb->getAWBParentStat(parent.data(), &px, &py);
        AWB_CUST_INFO_OUT_T co;
        awb->getAWBOutInfo(co);
        AWB_CUST_INFO_T ci;
        awb->getAWBInfo(ci);
        AWB_CUST_INFO_FRAME_T cf;
        awb->getAWBFrameInfo(cf);
        AWB_LIGHT_PROBABILITY_T lp;
        awb->getLightProb(lp);
        awb->InvCompensatedGainRGB(r.I32(), r.I32(), r.I32(), r.I32(), 0, 0, 0);
        break;
      }
      default: {
        // A new grid for the next frames; the initialisation input keeps its own.
        numX = 1 + static_cast<int>(r.Below(160));
        numY = 1 + static_cast<int>(r.Below(120));
        cfg.i4NumX = numX;
        cfg.i4NumY = numY;
        awb->setAWBStatConfig(cfg, r.I32(), r.I32());
        break;
      }
    }
  }
  return 0;
}
