// White-balance objects driven by fuzzer-chosen tuning, statistics
// configurations, statistics buffers, face reports and call orders.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "awb_algo_obj.h"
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

// Tuning with the fields that initialisation checks in range, then
// fuzzer-chosen words anywhere in the record.
void MakeInit(camfuzz::Input& r, AWB_INIT_INPUT_S& in, int numX, int numY) {
  memset(&in, 0, sizeof(in));
  auto put = [&](size_t off, int32_t v) { in.i4Tuning[off / 4] = v; };
  for (size_t off : {awb_tuning::kD65Gain, awb_tuning::kSpatialL, awb_tuning::kSpatialH, awb_tuning::kTemporal}) {
    put(off, 512);
    put(off + 4, 512);
    put(off + 8, 512);
  }
  put(awb_tuning::kSlopeNumerator, 1);
  put(awb_tuning::kSlopeDenominator, 1);
  put(awb_tuning::kRotationMatrixUnit, 256);
  put(awb_tuning::kNormGainTarget, 512);
  put(awb_tuning::kGainMax, 8191);
  for (int l = 0; l < 8; ++l) {
    const size_t a = awb_tuning::kLightArea + 16 * static_cast<size_t>(l);
    put(a, -600 + 150 * l + 150);
    put(a + 4, -600 + 150 * l);
    put(a + 8, 300);
    put(a + 12, -300);
  }
  in.i4InitWords[0] = numX;
  in.i4InitWords[1] = numY;
  in.i4InitAWBMode = static_cast<int32_t>(r.Below(12));
  in.i4GainSetNum = static_cast<int32_t>(r.Below(5));
  in.i4RcCnv = static_cast<int32_t>(r.Below(3));
  int32_t* words = reinterpret_cast<int32_t*>(&in);
  const uint32_t n = r.Below(64);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = r.Below(sizeof(in) / 4);
    words[at] = r.I32();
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
